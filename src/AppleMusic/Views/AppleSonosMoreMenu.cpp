/*
 * Opens a newly built menu at each click and carries out what is chosen from it. The items depend
 * on the identity, the session and its favourites as they are at that moment. Queue items go to
 * startAppleMusicAction(), unlinking goes to the session's bridge, and the items that make or
 * change a link lead to presentLinkSheet(), which puts an AppleSonosLinkSheet on a SheetHost.
 * m_linking is set from there until the host runs the callback given to present(), and keeps a
 * second sheet from opening meanwhile.
 */
#include "AppleMusic/Views/AppleSonosMoreMenu.h"

#include "AppleMusic/AppleMusicSonosBridge.h"
#include "AppleMusic/Views/AppleSonosLinkSheet.h"
#include "AppleMusic/Views/AppleSonosPlayButton.h"
#include "LookKit/Accessibility.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/SheetHost.h"
#include "Platform/Icons.h"
#include "Session/HouseSession.h"

#include <QMenu>

AppleSonosMoreMenu::AppleSonosMoreMenu(MusicEnvironment environment, AppleSonosIdentity identity,
    bool allowsShuffle, QWidget *parent)
    : PlainButton(parent), m_environment(std::move(environment)), m_identity(std::move(identity)),
      m_allowsShuffle(allowsShuffle)
{
    setSymbol(QStringLiteral("ellipsis"), LookKit::symbolSize(13));
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
    setAction([this] { showMenu(); });
    Accessibility::setLabel(this, QStringLiteral("More options for ") + m_identity.title);
    followMusicQueueBusy(this, m_environment.session);
}

bool AppleSonosMoreMenu::station() const
{
    const HouseSession *session = m_environment.session;
    return session ? session->isAppleMusicStation(m_identity) : m_identity.kind == QLatin1String("station");
}

QMenu *AppleSonosMoreMenu::buildMenu()
{
    auto *menu = new QMenu;
    menu->setObjectName(QStringLiteral("appleSonosMoreMenu"));
    HouseSession *session = m_environment.session;
    // Without a session the result is an empty menu, not null, so showMenu() can use it unchecked.
    if (!session)
        return menu;
    const QColor tint = Hardware::ink();
    auto add = [&](const QString &title, const QString &symbol) {
        return symbol.isEmpty() ? menu->addAction(title) : menu->addAction(Icons::symbol(symbol, tint), title);
    };
    // The queue actions hold the session and the identity, never this view.
    const QPointer<HouseSession> guard(session);
    const AppleSonosIdentity identity = m_identity;
    auto perform = [guard, identity](AppleMusicAction action) {
        return [guard, identity, action] { startAppleMusicAction(guard, identity, action); };
    };
    if (!station()) {
        if (m_allowsShuffle)
            connect(add(QStringLiteral("Shuffle"), QStringLiteral("shuffle")), &QAction::triggered, menu,
                perform(AppleMusicAction::shuffle));
        connect(add(QStringLiteral("Play Next"), QStringLiteral("text.line.first.and.arrowtriangle.forward")),
            &QAction::triggered, menu, perform(AppleMusicAction::next));
        connect(add(QStringLiteral("Add to Queue"), QStringLiteral("text.append")), &QAction::triggered, menu,
            perform(AppleMusicAction::append));
    }
    const bool linked = session->appleMusicBridge()->favorite(m_identity, session->favorites()).has_value();
    if (linked) {
        // The link items use this view as receiver, so Qt drops them if the button is destroyed
        // while the parentless menu is open. The queue items have the menu as context and go on
        // working then.
        connect(add(QStringLiteral("Change Sonos link"), QString()), &QAction::triggered, this,
            &AppleSonosMoreMenu::presentLinkSheet);
        QAction *remove = add(QStringLiteral("Remove Sonos link"), QString());
        connect(remove, &QAction::triggered, menu, [guard, identity] {
            if (guard)
                guard->appleMusicBridge()->unlink(identity);
        });
    } else {
        connect(add(QStringLiteral("Link to Sonos Favorite"), QStringLiteral("link")), &QAction::triggered, this,
            &AppleSonosMoreMenu::presentLinkSheet);
    }
    return menu;
}

void AppleSonosMoreMenu::showMenu()
{
    QMenu *menu = buildMenu();
    // popup() returns at once, so the menu must outlive this call; with no parent to delete it,
    // closing it does.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The point is the button's bottom left corner, 44 below its top, so the menu opens under the
    // button.
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void AppleSonosMoreMenu::presentLinkSheet()
{
    SheetHost *host = m_environment.sheetHost;
    for (QWidget *ancestor = parentWidget(); ancestor && !host; ancestor = ancestor->parentWidget())
        host = qobject_cast<SheetHost *>(ancestor);
    if (!host || m_linking)
        return;
    m_linking = true;
    const QPointer<SheetHost> presenter(host);
    auto *sheet = new AppleSonosLinkSheet(m_environment.session, m_identity);
    const QPointer<AppleSonosLinkSheet> shown(sheet);
    // dismiss() takes no sheet to close, so it is called only while this sheet is the top one;
    // otherwise it could close another presented over it.
    connect(sheet, &AppleSonosLinkSheet::dismissRequested, host, [presenter, shown] {
        if (presenter && shown && presenter->topSheet() == shown)
            presenter->dismiss();
    });
    // The callback may run after this button is gone, for instance when a shelf has dropped its
    // card, hence the guarded pointer.
    host->present(sheet, [self = QPointer(this)] {
        if (self)
            self->m_linking = false;
    });
}
