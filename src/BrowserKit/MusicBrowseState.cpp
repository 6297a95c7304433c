/*
 * Each setter compares the new value with the held one, returns if they are equal, and otherwise
 * stores it and emits that value's own signal, which carries no argument, so listeners read the
 * value back through the getter.
 */
#include "BrowserKit/MusicBrowseState.h"

void MusicBrowseState::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    // Stored before the signal goes out: a slot that calls query() already gets the new text, and
    // one that sets the same text again stops at the test above.
    m_query = query;
    emit queryChanged();
}

void MusicBrowseState::setSelectingMusic(bool selecting)
{
    if (m_selecting == selecting)
        return;
    m_selecting = selecting;
    emit selectingMusicChanged();
}

void MusicBrowseState::setSelectedMusicIDs(const QSet<QString> &ids)
{
    if (m_selected == ids)
        return;
    m_selected = ids;
    emit selectedMusicIDsChanged();
}

void MusicBrowseState::setCatalogQuery(const QString &query)
{
    if (m_catalogQuery == query)
        return;
    m_catalogQuery = query;
    emit catalogQueryChanged();
}

void MusicBrowseState::setCatalogFilter(AppleCatalogFilter filter)
{
    if (m_catalogFilter == filter)
        return;
    m_catalogFilter = filter;
    emit catalogFilterChanged();
}

void MusicBrowseState::setLibraryQuery(const QString &query)
{
    if (m_libraryQuery == query)
        return;
    m_libraryQuery = query;
    emit libraryQueryChanged();
}

void MusicBrowseState::setLibrarySection(AppleLibrarySection section)
{
    if (m_librarySection == section)
        return;
    m_librarySection = section;
    emit librarySectionChanged();
}
