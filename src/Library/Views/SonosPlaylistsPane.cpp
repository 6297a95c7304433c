/*
 * Shows saved playlists grouped by service, other saved music behind a disclosure, and the house's
 * Sonos playlists with play and queue buttons. A change to the favourites or playlists makes
 * rebuild() throw away the whole content widget and build it again from the session, while a
 * change of the busy state only runs refreshBusy() over the play buttons. The only view state
 * carried across a rebuild is whether the disclosure is open. Playback commands go from the
 * buttons and menus straight to the session.
 */
#include "Library/Views/SonosPlaylistsPane.h"

#include "BrowserKit/LazyColumn.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "Library/SonosBrowseModel.h"
#include "Library/Views/SonosFavoriteRow.h"
#include "LookKit/Accessibility.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/DisclosureButton.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "Platform/Collation.h"
#include "Platform/Icons.h"
#include "Platform/RefreshCoalescer.h"
#include "Session/HouseSession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Favourites with no service, or with one that has no name, fall into a group called "Sonos". The
// same text serves as group key and heading, so services with equal names share a group.
QString serviceLabel(const SonosFavorite &favorite)
{
    if (favorite.service && favorite.service->name)
        return *favorite.service->name;
    return QStringLiteral("Sonos");
}

} // namespace

SonosPlaylistsPane::SonosPlaylistsPane(MusicEnvironment environment, QWidget *parent)
    : QWidget(parent), m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("sonosPlaylistsPane"));
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_rebuild = new RefreshCoalescer([this] { rebuild(); }, this);
    // Kept apart from m_rebuild so that a busy change, which can come with each command, does not
    // recreate the rows. The parent owns it, so no member is needed.
    auto *busy = new RefreshCoalescer([this] { refreshBusy(); }, this);
    if (HouseSession *session = m_environment.session) {
        m_rebuild->watch(session, &HouseSession::favoritesChanged);
        m_rebuild->watch(session, &HouseSession::sonosPlaylistsChanged);
        busy->watch(session, &HouseSession::musicQueueBusyChanged);
    }
    rebuild();
}

void SonosPlaylistsPane::rebuild()
{
    // Null on the first run, which delete accepts. The play buttons are children of this widget,
    // so their list must be emptied along with it, before refreshBusy() can walk over dangling
    // pointers.
    delete m_content;
    m_playButtons.clear();
    m_groupTitles.clear();
    // Has to be set before playlistRow() is called, which uses it as the parent of its rows.
    m_content = new QWidget(this);
    m_stack->addWidget(m_content);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);
    HouseSession *session = m_environment.session;
    if (!session)
        return;
    const QList<SonosFavorite> favorites = session->favorites();
    const QList<SonosPlaylist> playlists = session->sonosPlaylists();
    const QList<SonosFavorite> saved = SonosBrowseModel::savedPlaylists(favorites);
    const QList<SonosFavorite> other = SonosBrowseModel::otherSavedMusic(favorites);

    // Other saved music does not count here, so this message can stand above a filled "More saved
    // music" section.
    if (saved.isEmpty() && playlists.isEmpty()) {
        auto *empty = musicTextLabel(QStringLiteral("Save playlists to Sonos Favorites, then refresh."), LookKit::font(13),
            musicSecondaryInk(), m_content);
        empty->setObjectName(QStringLiteral("playlistsEmptyMessage"));
        stack->addWidget(empty);
    }

    // Collects each label once, then sorts by the locale's rules. Favourites labelled B, Sonos, B
    // and A give the groups A, B, Sonos. The sort is stable, so labels that the collator treats as
    // equal stay in the order they were found.
    QStringList labels;
    for (const SonosFavorite &favorite : saved)
        if (!labels.contains(serviceLabel(favorite)))
            labels.append(serviceLabel(favorite));
    const QCollator collator = Collation::localized();
    std::stable_sort(labels.begin(), labels.end(),
        [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    m_groupTitles = labels;
    SonosFavoriteRowOptions options; // no artist link, the rest at its default
    for (const QString &label : labels) {
        auto *group = new QWidget(m_content);
        auto *column = new QVBoxLayout(group);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        column->addWidget(musicTextLabel(label, ControllerType::label(), Hardware::ink(), group));
        // One pass over the saved playlists per label; within a group the rows keep the order of
        // the favourites.
        for (const SonosFavorite &favorite : saved)
            if (serviceLabel(favorite) == label)
                column->addWidget(new SonosFavoriteRow(m_environment, favorite, options, group));
        stack->addWidget(group);
    }

    if (!other.isEmpty()) {
        auto *disclosure = new QWidget(m_content);
        auto *column = new QVBoxLayout(disclosure);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto *toggle = new DisclosureButton(QStringLiteral("More saved music"), disclosure);
        // Restored before the signal is connected below, so this does not run the handler; the
        // content's visibility is set separately from the same flag.
        toggle->setChecked(m_otherOpen);
        Accessibility::setIdentifier(toggle, QStringLiteral("otherSavedPlaylistMusic"));
        column->addWidget(toggle, 0, Qt::AlignLeft);
        auto *content = new QWidget(disclosure);
        content->setObjectName(QStringLiteral("otherSavedPlaylistMusicContent"));
        auto *rows = new QVBoxLayout(content);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(12);
        rows->addWidget(musicTextLabel(QStringLiteral("Saved playlists without a playlist label may appear here."),
            ControllerType::caption(), musicSecondaryInk(), content));
        // Its rows are made only while it is open, as they come into view.
        auto *otherRows = new LazyColumn(12, content);
        QList<LazyColumn::Entry> entries;
        entries.reserve(other.size());
        // The entry id is the position in the list ("0", "1" and so on), because entries.size()
        // grows with each append. Ids are therefore unique even if two favourites share theirs,
        // and they need to hold only until the next rebuild, which makes a new column.
        for (const SonosFavorite &favorite : other)
            entries.append({QString::number(entries.size()),
                [favorite, options](int width) { return SonosFavoriteRow::estimatedHeight(favorite, options, width); },
                [this, favorite, options, otherRows] {
                    return new SonosFavoriteRow(m_environment, favorite, options, otherRows);
                },
                true});
        otherRows->setEntries(std::move(entries));
        rows->addWidget(otherRows);
        content->setVisible(m_otherOpen);
        column->addWidget(content);
        connect(toggle, &QAbstractButton::toggled, this, [this, content](bool open) {
            // Remembered in the pane because the toggle itself is deleted by the next rebuild.
            m_otherOpen = open;
            content->setVisible(open);
        });
        stack->addWidget(disclosure);
    }

    if (!playlists.isEmpty()) {
        stack->addWidget(musicTextLabel(QStringLiteral("Sonos playlists"), ControllerType::label(), Hardware::ink(), m_content));
        for (const SonosPlaylist &playlist : playlists)
            stack->addWidget(playlistRow(playlist));
    }
    // New buttons start out enabled, so a rebuild during a busy spell has to apply the busy state
    // again.
    refreshBusy();
}

QWidget *SonosPlaylistsPane::playlistRow(const SonosPlaylist &playlist)
{
    auto *row = new QWidget(m_content);
    row->setObjectName(QStringLiteral("sonosPlaylist-") + playlist.id);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *glyph = new MusicSymbolView(QStringLiteral("music.note.list"), 24, Hardware::ink(), row);
    glyph->setFixedWidth(44);
    layout->addWidget(glyph);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *name = new ClampedLabel(LookKit::font(14, QFont::Medium), Hardware::ink(), 2, row);
    name->setText(playlist.name);
    texts->addWidget(name);
    // The label is left out only when the count is unknown; a known count of zero still reads "0
    // tracks".
    if (playlist.trackCount) {
        auto *count = musicTextLabel(QStringLiteral("%1 tracks").arg(*playlist.trackCount), LookKit::font(11),
            musicSecondaryInk(), row);
        count->setObjectName(QStringLiteral("playlistTrackCount"));
        texts->addWidget(count);
    }
    layout->addLayout(texts, 1);

    // Guarded, since the session may be gone by the time of the click. The action holds its own
    // copy of the playlist and so does not depend on the list it came from.
    const QPointer<HouseSession> session(m_environment.session);
    auto *play = new PlainButton(row);
    play->setSymbol(QStringLiteral("play.fill"), LookKit::symbolSize(13));
    play->setFixedSize(28, 36);
    play->setObjectName(QStringLiteral("playSonosPlaylist"));
    Accessibility::setLabel(play, QStringLiteral("Play ") + playlist.name);
    play->setAction([session, playlist] {
        if (session)
            session->play(playlist, QStringLiteral("REPLACE"));
    });
    // Only the play button is registered for refreshBusy(); the options button stays enabled while
    // the session is busy.
    m_playButtons.append(play);
    layout->addWidget(play);

    auto *options = new PlainButton(row);
    options->setSymbol(QStringLiteral("ellipsis"), LookKit::symbolSize(13));
    options->setFixedSize(44, 44);
    options->setObjectName(QStringLiteral("sonosPlaylistOptions"));
    Accessibility::setLabel(options, QStringLiteral("Options for ") + playlist.name);
    // The menu is built anew for each click and deletes itself on closing, which settles the
    // ownership that buildPlaylistMenu() leaves to its caller.
    options->setAction([this, options, playlist] {
        QMenu *menu = buildPlaylistMenu(playlist);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(options->mapToGlobal(QPoint(0, options->height())));
    });
    layout->addWidget(options);
    return row;
}

// Both actions use the menu as the connection's context, so the connections end with it. They test
// the session again when chosen, as it may have gone while the menu was open.
QMenu *SonosPlaylistsPane::buildPlaylistMenu(const SonosPlaylist &playlist)
{
    auto *menu = new QMenu;
    const QPointer<HouseSession> session(m_environment.session);
    // Not disabled while the session is busy: the session drops the choice.
    connect(menu->addAction(QStringLiteral("Play next")), &QAction::triggered, menu, [session, playlist] {
        if (session)
            session->play(playlist, QStringLiteral("INSERT_NEXT"));
    });
    connect(menu->addAction(QStringLiteral("Add to queue")), &QAction::triggered, menu, [session, playlist] {
        if (session)
            session->play(playlist, QStringLiteral("APPEND"));
    });
    return menu;
}

void SonosPlaylistsPane::refreshBusy()
{
    const HouseSession *session = m_environment.session;
    // Without a session nothing counts as busy, so the buttons would be enabled.
    const bool busy = session && session->musicQueueBusy();
    for (PlainButton *button : std::as_const(m_playButtons))
        button->setEnabled(!busy);
}
