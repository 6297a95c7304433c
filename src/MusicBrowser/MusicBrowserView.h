#pragma once

#include "BrowserKit/MusicDestination.h"
#include "Platform/ViewTask.h"
#include "Sonos/SonosModels.h"

#include <QWidget>

#include <functional>
#include <optional>

class MusicBrowseState;
class CapsuleButton;
class MusicNavigationStack;
class PlainButton;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class RefreshCoalescer;

// The music screen: a navigation stack whose root page shows the header
// (Music, Refresh, Close), the four source tabs, the Sonos collection
// picker, the chosen source's content, the selection bar for ordered play
// and the playback bar. Only the shown tab's pane is built; it is built anew
// each time its tab is shown, while the search texts, the filters and the
// selection live in the browser.
//
// The reload started when the browser opens ends with it; the reloads of
// Refresh and of the application becoming active, and Play, hold only the
// session and run to their end.
class MusicBrowserView : public QWidget {
    Q_OBJECT
public:
    using BrowseSource = MusicBrowseSource;
    enum class Section { browse, playlists };

    static QList<BrowseSource> allSources();
    static QString rawValue(BrowseSource source);
    static QString tabLabel(BrowseSource source);
    static std::optional<BrowseSource> browseSource(const QString &rawValue);
    static QString rawValue(Section section);
    static std::optional<Section> section(const QString &rawValue);

    // `environment` brings the session, the dismiss action and the sheet
    // host; the browser sets the two navigation actions itself.
    MusicBrowserView(MusicEnvironment environment, std::function<void()> onClose = {},
        bool usesControllerSurface = true, Section section = Section::browse, QWidget *parent = nullptr);
    ~MusicBrowserView() override;

    BrowseSource source() const { return m_source; }
    void setSource(BrowseSource source);
    Section section() const { return m_section; }
    void setSection(Section section);
    int libraryRevision() const { return m_libraryRevision; }
    MusicBrowseState *state() const { return m_state; }
    MusicNavigationStack *navigation() const { return m_navigation; }
    // The picked favourites that the favourites pane shows, in its order.
    QList<SonosFavorite> selectedMusic() const;

    // The application became active (the panel was shown again).
    void applicationBecameActive();
    void refreshLibrary();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildBrowserPage();
    void rebuildContent();
    void refreshChrome();
    void close();
    QWidget *disclosure(const QString &title, const QString &identifier, std::function<QWidget *()> content);

    MusicEnvironment m_environment;
    std::function<void()> m_onClose;
    bool m_usesSurface;
    BrowseSource m_source;
    Section m_section;
    int m_libraryRevision = 0;
    MusicBrowseState *m_state;
    MusicNavigationStack *m_navigation;
    ViewTask m_showReload;
    RefreshCoalescer *m_chrome;

    PlainButton *m_refresh = nullptr;
    QList<QAbstractButton *> m_tabs;
    QWidget *m_collection = nullptr;
    QList<QAbstractButton *> m_segments;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QLabel *m_libraryNote = nullptr;
    QWidget *m_pinned = nullptr;
    QWidget *m_selectionBar = nullptr;
    QLabel *m_selectedCount = nullptr;
    CapsuleButton *m_play = nullptr;
};
