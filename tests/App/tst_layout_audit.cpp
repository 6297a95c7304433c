// Every screen the preview house reaches, built by the application's own
// panel at the size it gives them (on a 1440 × 900 screen, offscreen) and
// looked at the way a user sees it. A screen fails on
// - a label whose text does not fit its rectangle (clamped labels by their
//   own line limit, which cuts on purpose);
// - text that does not show: drawing it or not leaves the same pixels;
// - a control with an accessible name that draws nothing at all;
// - a control that looks the same with and without the keyboard focus;
// - a visible child outside its window, or wider than a scroll view that
//   does not scroll sideways.
#include "App/AppDelegate.h"
#include "App/ControllerPanel.h"
#include "AppleMusic/AppleCatalogItem.h"
#include "AppleMusic/AppleMusicFixtureFramework.h"
#include "AppleMusic/Views/AppleMusicPages.h"
#include "AppleMusic/Views/AppleMusicSearchPages.h"
#include "AppleMusic/Views/AppleSonosMoreMenu.h"
#include "BrowserKit/MusicNavigationStack.h"
#include "Controller/ControllerView.h"
#include "Library/Views/SonosFavoriteRow.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/SheetHost.h"
#include "MusicBrowser/MusicBrowserView.h"
#include "Platform/ReduceMotion.h"
#include "Session/HouseSession.h"
#include "TrackNotes/TrackNotes.h"
#include "Widget/RoomWidgetView.h"
#include "support/AsyncTest.h"
#include "support/RecordingTransport.h"
#include "support/SessionRig.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

void settle()
{
    for (int i = 0; i < 6; ++i)
        QCoreApplication::processEvents();
}

// ---------------------------------------------------------------- looking

// "roomControlPane › applyRoomGroup › QLabel "Apply"": where a widget sits.
QString describe(const QWidget *widget)
{
    QStringList path;
    for (const QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            path.prepend(w->objectName());
    }
    QString self = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        self = widget->objectName();
    if (!path.isEmpty() && path.last() == widget->objectName())
        path.removeLast();
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text();
    else if (auto *clamped = qobject_cast<const ClampedLabel *>(widget))
        text = clamped->text();
    else if (auto *plain = qobject_cast<const PlainButton *>(widget))
        text = plain->labelText();
    else if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    if (text.isEmpty())
        text = widget->accessibleName();
    path.append(text.isEmpty() ? self : self + QStringLiteral(" \"") + text.left(60) + QLatin1Char('"'));
    return path.join(QStringLiteral(" › "));
}

QImage shot(QWidget *window, const QRect &area)
{
    return window->grab(area).toImage().convertToFormat(QImage::Format_ARGB32);
}

// How many pixels differ by more than `threshold` in some channel.
int differing(const QImage &a, const QImage &b, int threshold = 40)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
            count += d > threshold;
        }
    }
    return count;
}

// Whether every pixel is within `threshold` of the one in the middle.
bool flat(const QImage &image, int threshold = 40)
{
    if (image.isNull())
        return true;
    QImage same(image.size(), image.format());
    same.fill(image.pixel(image.width() / 2, image.height() / 2));
    return differing(image, same, threshold) == 0;
}

QRect inWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// The viewport of a scroll view that `widget` scrolls in, if any.
const QWidget *scrollViewport(const QWidget *widget)
{
    for (const QWidget *w = widget->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        auto *area = qobject_cast<const QAbstractScrollArea *>(w->parentWidget());
        if (area && area->viewport() == w)
            return w;
    }
    return nullptr;
}

// Shown whole (nothing cuts it: no ancestor, no scroll view) and on top
// (no overlay over it).
bool wholeOnTop(const QWidget *widget)
{
    const QWidget *window = widget->window();
    const QRect full = inWindow(widget);
    if (full.isEmpty())
        return false;
    QRect shown = full & window->rect();
    for (const QWidget *w = widget->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        shown &= inWindow(w);
    if (shown != full)
        return false;
    const QWidget *top = window->childAt(full.center());
    return !top || top == widget || widget->isAncestorOf(top) || top->isAncestorOf(widget);
}

// The text a widget draws and the way to take it away and put it back.
struct Text {
    QString text;
    std::function<void(const QString &)> set;
};

std::optional<Text> textOf(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        if (label->text().trimmed().isEmpty() || !label->pixmap().isNull())
            return std::nullopt;
        return Text{label->text(), [label](const QString &t) { label->setText(t); }};
    }
    if (auto *clamped = qobject_cast<ClampedLabel *>(widget)) {
        if (clamped->text().trimmed().isEmpty())
            return std::nullopt;
        return Text{clamped->text(), [clamped](const QString &t) { clamped->setText(t); }};
    }
    if (auto *plain = qobject_cast<PlainButton *>(widget)) {
        if (plain->labelText().trimmed().isEmpty())
            return std::nullopt;
        return Text{plain->labelText(), [plain](const QString &t) { plain->setLabelText(t); }};
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        if (button->text().trimmed().isEmpty())
            return std::nullopt;
        return Text{button->text(), [button](const QString &t) { button->setText(t); }};
    }
    return std::nullopt;
}

bool hasTextInside(QWidget *widget)
{
    for (QWidget *child : widget->findChildren<QWidget *>()) {
        if (child->isVisibleTo(widget) && textOf(child))
            return true;
    }
    return false;
}

// Whether the text of `widget` fits the rectangle it has; empty when it
// does, else what is missing.
QString fitProblem(QWidget *widget)
{
    constexpr int slack = 2;
    if (auto *clamped = qobject_cast<ClampedLabel *>(widget)) {
        const int wanted = clamped->heightForWidth(clamped->width());
        if (wanted > clamped->height() + slack)
            return QStringLiteral("needs %1 px of height for its lines, has %2").arg(wanted).arg(clamped->height());
        return {};
    }
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        const QString text = label->text();
        if (text.isEmpty() || !label->pixmap().isNull())
            return {};
        if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            return {};
        const int margin = label->margin();
        const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        const QFontMetrics metrics(label->font());
        QRect needed;
        if (label->wordWrap()) {
            needed = metrics.boundingRect(QRect(0, 0, room.width(), 100000),
                Qt::TextWordWrap | (label->alignment() & Qt::AlignHorizontal_Mask), text);
        } else {
            needed = metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text);
        }
        if (needed.width() > room.width() + slack || needed.height() > room.height() + slack)
            return QStringLiteral("needs %1 × %2, has %3 × %4")
                .arg(needed.width()).arg(needed.height()).arg(room.width()).arg(room.height());
        return {};
    }
    if (auto *plain = qobject_cast<PlainButton *>(widget)) {
        if (plain->labelText().isEmpty())
            return {};
        const QSize wanted = plain->sizeHint();
        if (wanted.width() > plain->width() + slack || QFontMetrics(plain->font()).height() > plain->height() + slack)
            return QStringLiteral("needs %1 × %2, has %3 × %4")
                .arg(wanted.width()).arg(wanted.height()).arg(plain->width()).arg(plain->height());
        return {};
    }
    if (qobject_cast<QPushButton *>(widget) || qobject_cast<QToolButton *>(widget) || qobject_cast<QCheckBox *>(widget)
        || qobject_cast<QRadioButton *>(widget)) {
        auto *button = static_cast<QAbstractButton *>(widget);
        if (button->text().isEmpty())
            return {};
        // Stock buttons pad their text; a few points less still show it.
        const QSize wanted = button->sizeHint();
        if (wanted.width() > button->width() + 8)
            return QStringLiteral("needs %1 px of width, has %2").arg(wanted.width()).arg(button->width());
    }
    return {};
}

bool isControl(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QAbstractSlider *>(widget)
        || (widget->focusPolicy() & Qt::TabFocus);
}

// With ROOMWRIGHT_AUDIT_PICTURES set to a folder, every control is saved
// there as it looks with the keyboard focus.
void keepFocusPicture(const QWidget *widget, const QImage &picture)
{
    const QString folder = qEnvironmentVariable("ROOMWRIGHT_AUDIT_PICTURES");
    if (folder.isEmpty())
        return;
    static int count = 0;
    QString name = describe(widget).section(QStringLiteral(" › "), -1);
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    picture.save(QStringLiteral("%1/focus-%2-%3.png").arg(folder).arg(++count, 3, 10, QLatin1Char('0')).arg(name));
}

// Everything wrong with what `window` shows now.
QStringList audit(QWidget *window, bool focus = true)
{
    QStringList problems;
    QList<QWidget *> widgets;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (widget->isVisible() && !widget->isWindow() && widget->window() == window)
            widgets.append(widget);
    }

    // Outside the window, or wider than a scroll view that does not scroll sideways.
    for (QWidget *widget : std::as_const(widgets)) {
        const QRect rect = inWindow(widget);
        if (rect.isEmpty())
            continue;
        if (const QWidget *viewport = scrollViewport(widget)) {
            auto *area = static_cast<const QAbstractScrollArea *>(viewport->parentWidget());
            const QRect port = inWindow(viewport);
            if (area->horizontalScrollBar()->maximum() == 0
                && (rect.left() < port.left() - 1 || rect.right() > port.right() + 1))
                problems << QStringLiteral("outside: %1 runs past the sides of its scroll view (%2…%3 in %4…%5)")
                                .arg(describe(widget)).arg(rect.left()).arg(rect.right()).arg(port.left()).arg(port.right());
            continue;
        }
        if (!window->rect().contains(rect))
            problems << QStringLiteral("outside: %1 at %2,%3 %4×%5 lies outside its %6×%7 window")
                            .arg(describe(widget)).arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())
                            .arg(window->width()).arg(window->height());
    }

    for (QWidget *widget : std::as_const(widgets)) {
        if (!wholeOnTop(widget))
            continue;
        // Cut-off text.
        if (const QString fit = fitProblem(widget); !fit.isEmpty())
            problems << QStringLiteral("clipped: %1 %2").arg(describe(widget), fit);
        // Text that does not show.
        const QRect area = inWindow(widget);
        if (const std::optional<Text> text = textOf(widget)) {
            const QImage with = shot(window, area);
            text->set(QString());
            const QImage without = shot(window, area);
            text->set(text->text);
            if (differing(with, without) < 3)
                problems << QStringLiteral("no text: %1 draws no visible text").arg(describe(widget));
        } else if (isControl(widget) && !widget->accessibleName().isEmpty() && !hasTextInside(widget)) {
            if (flat(shot(window, area)))
                problems << QStringLiteral("no text: %1 draws nothing").arg(describe(widget));
        }
    }
    settle();

    // Keyboard focus that does not show. The window is told the keyboard
    // moves the focus, as a Tab press tells it (the style draws some focus
    // frames only then).
    if (focus) {
        window->setAttribute(Qt::WA_KeyboardFocusChange);
        for (QWidget *widget : std::as_const(widgets)) {
            if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() || !widget->isEnabled()
                || !wholeOnTop(widget))
                continue;
            if (QWidget *focused = QApplication::focusWidget())
                focused->clearFocus();
            settle();
            const QRect area = inWindow(widget).adjusted(-4, -4, 4, 4) & window->rect();
            const QImage before = shot(window, area);
            widget->setFocus(Qt::TabFocusReason);
            settle();
            const bool took = widget->hasFocus();
            const QImage after = shot(window, area);
            keepFocusPicture(widget, after);
            widget->clearFocus();
            settle();
            if (took && differing(before, after) < 3)
                problems << QStringLiteral("focus: %1 looks the same with the keyboard focus").arg(describe(widget));
        }
    }
    return problems;
}

// A menu shown on the screen: inside the screen, and every item's text fits.
QStringList auditMenu(QMenu *menu)
{
    QStringList problems;
    const QRect screen = menu->screen()->availableGeometry();
    if (!screen.contains(menu->geometry()))
        problems << QStringLiteral("outside: menu %1 runs off the screen").arg(menu->objectName());
    const QFontMetrics metrics(menu->font());
    for (QAction *action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QRect item = menu->actionGeometry(action);
        QString text = action->text();
        text.replace(QStringLiteral("&&"), QStringLiteral("&"));
        if (metrics.horizontalAdvance(text) > item.width())
            problems << QStringLiteral("clipped: menu item \"%1\" is wider than its menu").arg(text);
    }
    return problems;
}

// ---------------------------------------------------------------- the house

// The application as it starts: its delegate, panel and root view on a
// session of the preview house (or signed out, or looking for speakers),
// the Apple Music fixtures, notes that never reach the network.
struct House {
    enum class Kind { preview, signedOut, guest };

    SessionRig rig;
    MemoryStore viewDefaults;
    std::shared_ptr<Latch> discovery = std::make_shared<Latch>();
    QTemporaryDir folder;
    std::unique_ptr<AppDelegate> delegate;
    ControllerView *view = nullptr;
    QList<ControllerWidgetSnapshot> snapshots;

    explicit House(Kind kind)
    {
        AppEnvironment environment;
        environment.arguments = {QStringLiteral("roomwright")};
        if (kind == Kind::preview)
            environment.arguments << QStringLiteral("-RoomwrightDemo");
        if (kind == Kind::guest)
            rig.discoveryGate = discovery;
        if (kind == Kind::signedOut)
            rig.auth->restoreResult = false; // no stored login, no speakers
        environment.makeAppleMusic = [](bool) { return std::make_shared<AppleMusicFixtureFramework>(); };
        environment.makeSession = [this, kind](bool, QObject *) -> HouseSession * {
            SessionRig::Options options;
            options.preview = kind == Kind::preview;
            options.guest = kind == Kind::guest;
            options.adjust = [this](HouseSession::Dependencies &dependencies) {
                dependencies.appleMusic = delegate->appleMusic();
            };
            return &rig.make(options);
        };
        environment.makeRootView = [this](HouseSession &session, ControllerViewHooks hooks) -> QWidget * {
            ControllerViewFactories factories = delegate->rootViewFactories(session);
            factories.defaults = &viewDefaults;
            factories.makeNotes = [](QObject *owner) {
                return new TrackNotes(std::make_shared<RecordingTransport>(), Clock::system(), nullptr, QLocale::c(), owner);
            };
            view = new ControllerView(session, std::move(hooks), std::move(factories));
            return view;
        };
        environment.clock = &rig.clock;
        const QString file = folder.filePath(QStringLiteral("controller-widget.json"));
        environment.snapshotFile = [file] { return std::optional<QString>(file); };
        environment.reloadWidget = [] {};
        environment.reduceMotion = [] { return true; };
        environment.desktop = false;
        delegate = std::make_unique<AppDelegate>(environment);
        QObject::connect(delegate.get(), &AppDelegate::snapshotWritten,
            [this](const ControllerWidgetSnapshot &snapshot) { snapshots.append(snapshot); });
        delegate->applicationDidFinishLaunching();
        settle();
        if (kind == Kind::guest)
            QTRY_VERIFY(session().isBootstrapping() || session().isDiscovering());
        else
            rig.settle();
        settle();
        panel()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel()));
        settle();
    }
    ~House()
    {
        discovery->fire();
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        delegate.reset();
        settle();
    }

    HouseSession &session() { return *rig.session; }
    ControllerPanel *panel() { return delegate->panel(); }
    template <typename T = QWidget>
    T *find(const QString &name) { return panel()->findChild<T *>(name); }
    void click(const QString &name)
    {
        auto *button = find<QAbstractButton>(name);
        QVERIFY2(button, qPrintable(name));
        button->click();
        settle();
        rig.settle();
        settle();
    }
    MusicBrowserView *browser()
    {
        view->setShowingMusic(true);
        settle();
        rig.settle();
        settle();
        return panel()->findChild<MusicBrowserView *>();
    }
    // Lets loads finish (the fixtures answer on the event loop).
    void idle()
    {
        for (int i = 0; i < 5; ++i) {
            settle();
            rig.settle();
        }
    }
};

// What each row opens; returns the windows to look at.
struct Screen {
    House::Kind kind = House::Kind::preview;
    std::function<void(House &)> open;
};

QMenu *shownMenu()
{
    settle();
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

AppleCatalogItem fixtureAlbum()
{
    const AppleMusicItem album = AppleMusicFixtureFramework::resources(QStringLiteral("albums")).constFirst();
    AppleCatalogItem item;
    item.catalogID = album.id;
    item.name = album.name;
    item.artist = album.artistName.value_or(QString());
    item.kind = AppleCatalogItem::Kind::album;
    return item;
}

QMap<QString, Screen> screens()
{
    using Kind = House::Kind;
    QMap<QString, Screen> table;
    table[QStringLiteral("controller: playing")] = {Kind::preview, [](House &) {}};
    table[QStringLiteral("controller: lyrics shown")] = {Kind::preview, [](House &house) {
        house.view->setShowLyrics(true);
        house.idle();
    }};
    table[QStringLiteral("controller: rooms")] = {Kind::preview, [](House &house) {
        house.view->setShowingRooms(true);
        house.idle();
    }};
    table[QStringLiteral("controller: rooms, a change to apply")] = {Kind::preview, [](House &house) {
        house.view->setShowingRooms(true);
        house.idle();
        house.click(QStringLiteral("selectAllRooms"));
    }};
    table[QStringLiteral("controller: conversation")] = {Kind::preview, [](House &house) {
        house.click(QStringLiteral("conversationButton"));
        house.idle();
    }};
    const QList<std::pair<QString, QString>> tabs = {{QStringLiteral("For You"), QStringLiteral("musicTab-For You")},
        {QStringLiteral("Library"), QStringLiteral("musicTab-Your Library")},
        {QStringLiteral("Search"), QStringLiteral("musicTab-Apple Music Catalog")},
        {QStringLiteral("Sonos favorites"), QStringLiteral("musicTab-Sonos Favorites")}};
    for (const auto &[title, tab] : tabs) {
        table[QStringLiteral("music: ") + title] = {Kind::preview, [tab](House &house) {
            house.browser();
            house.click(tab);
            house.idle();
        }};
    }
    table[QStringLiteral("music: Sonos playlists")] = {Kind::preview, [](House &house) {
        house.browser();
        house.click(QStringLiteral("musicTab-Sonos Favorites"));
        house.click(QStringLiteral("sonosCollection-Playlists"));
        house.idle();
    }};
    table[QStringLiteral("music: a favourite's menu")] = {Kind::preview, [](House &house) {
        house.browser();
        house.click(QStringLiteral("musicTab-Sonos Favorites"));
        house.idle();
        auto *row = house.panel()->findChild<SonosFavoriteRow *>();
        QVERIFY(row);
        row->optionsButton()->click();
    }};
    table[QStringLiteral("music: album page")] = {Kind::preview, [](House &house) {
        house.browser()->navigation()->push(MusicDestination::catalog(fixtureAlbum()));
        house.idle();
    }};
    table[QStringLiteral("music: artist page")] = {Kind::preview, [](House &house) {
        const AppleMusicItem artist = AppleMusicFixtureFramework::resources(QStringLiteral("artists")).constFirst();
        house.browser()->navigation()->push(MusicDestination::artist(artist.name, artist.id));
        house.idle();
    }};
    table[QStringLiteral("music: link sheet")] = {Kind::preview, [](House &house) {
        house.browser()->navigation()->push(MusicDestination::catalog(fixtureAlbum()));
        house.idle();
        auto *more = house.panel()->findChild<AppleSonosMoreMenu *>();
        QVERIFY(more);
        more->click();
        QMenu *menu = shownMenu();
        QVERIFY(menu);
        QAction *link = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text().contains(QStringLiteral("Sonos")))
                link = action;
        }
        QVERIFY(link);
        menu->close();
        link->trigger();
        house.idle();
    }};
    table[QStringLiteral("news: list and editor")] = {Kind::preview, [](House &house) {
        house.view->setShowingNews(true);
        house.idle();
    }};
    table[QStringLiteral("signed out")] = {Kind::signedOut, [](House &house) { house.idle(); }};
    table[QStringLiteral("guest: finding rooms")] = {Kind::guest, [](House &) { settle(); }};
    return table;
}

// With ROOMWRIGHT_AUDIT_PICTURES set to a folder, each screen is saved
// there as it was looked at.
void keepPicture(const QString &name, QWidget *window)
{
    const QString folder = qEnvironmentVariable("ROOMWRIGHT_AUDIT_PICTURES");
    if (folder.isEmpty())
        return;
    QString file = name;
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    window->grab().save(folder + QLatin1Char('/') + file + QStringLiteral(".png"));
}

// The widget as the host shows it, from the record the application wrote.
QStringList auditWidget(const ControllerWidgetSnapshot &snapshot, RoomWidgetFamily family)
{
    RoomWidgetView view(RoomEntry{QDateTime::currentDateTimeUtc(), snapshot}, family);
    view.resize(RoomWidgetView::familySize(family));
    view.show();
    view.activateWindow();
    if (!QTest::qWaitForWindowActive(&view))
        return {QStringLiteral("the widget's window never became active")};
    settle();
    keepPicture(QStringLiteral("widget %1").arg(int(family)), &view);
    return audit(&view);
}

// A screen of 1440 × 900, as on the desktop the panel is tried on.
void useDesktopSizedScreen()
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("screen.json"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(path));
}

} // namespace

Q_DECLARE_METATYPE(RoomWidgetFamily)

class LayoutAuditTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        LookKit::apply();
        ReduceMotion::setOverride(true);
        AppleMusicPages::install(MusicPageFactory::standard());
        installAppleMusicSearchAndLibrary(MusicPageFactory::standard());
    }
    void cleanupTestCase() { ReduceMotion::setOverride(std::nullopt); }

    void screen_data()
    {
        QTest::addColumn<QString>("name");
        const QMap<QString, Screen> table = screens();
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key();
        QTest::newRow("widget: small") << QStringLiteral("widget: small");
        QTest::newRow("widget: medium") << QStringLiteral("widget: medium");
    }
    void screen()
    {
        QFETCH(QString, name);
        QStringList problems;
        if (name.startsWith(QLatin1String("widget: "))) {
            House house(House::Kind::preview);
            house.rig.clock.advance(std::chrono::milliseconds(AppDelegate::snapshotDelayMs));
            QTRY_VERIFY(!house.snapshots.isEmpty());
            const auto family = name.endsWith(QLatin1String("small")) ? RoomWidgetFamily::Small : RoomWidgetFamily::Medium;
            problems = auditWidget(house.snapshots.last(), family);
        } else {
            const Screen screen = screens().value(name);
            House house(screen.kind);
            if (QTest::currentTestFailed())
                return;
            screen.open(house);
            if (QTest::currentTestFailed())
                return;
            keepPicture(name, house.panel());
            if (QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                keepPicture(name + QStringLiteral(" (menu)"), menu);
                problems = auditMenu(menu);
                problems += audit(menu, false);
                menu->close();
                settle();
            } else {
                problems = audit(house.panel());
            }
            qInfo("%s: the panel is %d × %d", qPrintable(name), house.panel()->width(), house.panel()->height());
        }
        for (const QString &problem : std::as_const(problems))
            qWarning("%s", qPrintable(problem));
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 problems, listed above").arg(problems.size())));
    }
};

int main(int argc, char *argv[])
{
    useDesktopSizedScreen();
    QApplication app(argc, argv);
    LayoutAuditTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_layout_audit.moc"
