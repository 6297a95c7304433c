/*
 * Stores each new value before emitting its signal, so slots read the new state, while the
 * equality check keeps two-way connections from looping.
 */
#include "Library/Views/MusicBrowseState.h"

void MusicBrowseState::setQuery(const QString &query)
{
    if (m_query == query)
        return;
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
