#pragma once

#include "AppleMusic/AppleCatalogItem.h"
#include "AppleMusic/AppleLibraryItem.h"

#include <QObject>
#include <QSet>
#include <QString>

// The music browser's own state that its panes edit: the search texts and
// filters of the tabs and the selection of favourites for ordered playback.
// Each setter notifies only on a real change.
class MusicBrowseState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The Sonos favourites search.
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    bool selectingMusic() const { return m_selecting; }
    void setSelectingMusic(bool selecting);
    QSet<QString> selectedMusicIDs() const { return m_selected; }
    void setSelectedMusicIDs(const QSet<QString> &ids);

    // The Search tab: its text, exactly as typed, and its category.
    QString catalogQuery() const { return m_catalogQuery; }
    void setCatalogQuery(const QString &query);
    AppleCatalogFilter catalogFilter() const { return m_catalogFilter; }
    void setCatalogFilter(AppleCatalogFilter filter);

    // The Library tab: its text, exactly as typed, and its category.
    QString libraryQuery() const { return m_libraryQuery; }
    void setLibraryQuery(const QString &query);
    AppleLibrarySection librarySection() const { return m_librarySection; }
    void setLibrarySection(AppleLibrarySection section);

signals:
    void queryChanged();
    void selectingMusicChanged();
    void selectedMusicIDsChanged();
    void catalogQueryChanged();
    void catalogFilterChanged();
    void libraryQueryChanged();
    void librarySectionChanged();
    // The application became active again (the panel was shown).
    void becameActive();

private:
    QString m_query;
    bool m_selecting = false;
    QSet<QString> m_selected;
    QString m_catalogQuery;
    AppleCatalogFilter m_catalogFilter = AppleCatalogFilter::all;
    QString m_libraryQuery;
    AppleLibrarySection m_librarySection = AppleLibrarySection::recent;
};
