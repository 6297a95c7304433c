#include "App/PanelVisibilityRule.h"

#include "support/VirtualClock.h"

#include <QCoreApplication>
#include <QTest>

using Change = PanelVisibilityRule::Change;

namespace {
constexpr int doubleClickMs = 400;
constexpr int slack = PanelVisibilityRule::trayPlaceSlackPx;

// Where a press or a tray's call is, in the X server's pixels: the icon on
// the tray, a pointer that moved a little from it, one that moved a little
// more, and a place elsewhere on the screen.
std::optional<QPoint> placeNamed(const QString &name)
{
    const QPoint icon(1421, 14);
    if (name == "icon")
        return icon;
    if (name == "near")
        return icon + QPoint(slack, -slack);
    if (name == "off")
        return icon + QPoint(slack + 1, 0);
    if (name == "away")
        return QPoint(300, 600);
    if (!name.isEmpty())
        qFatal("no such place: %s", qPrintable(name));
    return std::nullopt;
}

// The rule with a panel that does what it decides and reports back, as
// the application does. The panel stands at `ours` on the screen, and the
// icon's window at `iconWindow`, where a tray that embeds it holds it
// (`embedded`) until "icon-gone".
struct Desk {
    VirtualClock clock;
    bool shown = true;
    const QRect ours{1000, 40, 340, 620};
    const QRect iconWindow{1410, 2, 24, 24};
    std::optional<QRect> embedded = iconWindow;
    PanelVisibilityRule rule;

    Desk(bool statusNotifier, bool wayland)
        : rule(clock, {.statusNotifierTray = [statusNotifier] { return statusNotifier; },
                          .waylandSession = wayland,
                          .doubleClickMs = [] { return doubleClickMs; },
                          .embeddedIcon = [this] { return embedded; },
                          .ourWindowAt = [this](QPoint pointer) { return shown && ours.contains(pointer); }})
    {
        QObject::connect(&rule, &PanelVisibilityRule::changeDue, [this](Change change) { apply(change); });
        rule.panelShown();
    }

    void apply(Change change)
    {
        // Whoever shows the panel tells the rule, also when it shows already.
        if (change == Change::show) {
            shown = true;
            rule.panelShown();
        } else if (shown) {
            shown = false;
            rule.panelHidden();
        }
    }

    // One step of a row: what the desktop or the user does. "press-PLACE"
    // and "tray-PLACE" tell a place (above); "press" and "tray" none. A
    // press is elsewhere on the screen, but "press-ours" on the panel and
    // "press-embedded" on the icon's window. "…@TIME": the X server's time
    // of a press or of a tray's click.
    void step(const QString &given)
    {
        const QString step = given.section('@', 0, 0);
        const quint32 time = given.section('@', 1).toUInt();
        const QString place = step.section('-', 1);
        if (step == "press-ours")
            rule.pressed(ours.center());
        else if (step == "press-embedded")
            rule.pressed(iconWindow.center());
        else if (step == "press" || step.startsWith("press-"))
            rule.pressed(QPoint(300, 600), placeNamed(place), time);
        else if (step == "release")
            rule.released();
        else if (step == "tray" || step.startsWith("tray-"))
            rule.trayClicked({time, placeNamed(place)});
        else if (step == "icon-gone")
            embedded.reset();
        else if (step == "show" || step == "hide")
            apply(step == "show" ? Change::show : Change::hide);
        else if (step == "focus-in" || step == "focus-out")
            rule.panelFocusChanged(step == "focus-in");
        else if (step == "other-active" || step == "ours-active")
            rule.activeWindowChanged(step == "ours-active");
        else if (step.startsWith("wait"))
            clock.advance(std::chrono::milliseconds(step.mid(4).toInt()));
        else
            QFAIL(qPrintable("no such step: " + step));
    }
};
} // namespace

class PanelVisibilityRuleTest : public QObject {
    Q_OBJECT
private slots:
    // Each row: the desktop, then steps from a shown panel, and after each
    // step whether the panel shows.
    void thePanelFollowsTheClicks_data()
    {
        QTest::addColumn<bool>("statusNotifier");
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("shown");
        const int grace = PanelVisibilityRule::trayCallGraceMs;
        const int late = PanelVisibilityRule::lateTrayCallMs;
        const auto wait = [](int ms) { return QStringLiteral("wait%1").arg(ms); };
        const auto row = [](const char *name, bool statusNotifier, bool wayland, const QStringList &steps, const char *shown) {
            QTest::newRow(name) << statusNotifier << wayland << steps.join(' ') << QString::fromLatin1(shown);
        };

        // A tray that embeds the icon, or none: the icon's own clicks, and
        // presses elsewhere hiding at once.
        row("embedded: a press elsewhere", false, false, {"press"}, "0");
        row("embedded: a press on our own window", false, false, {"press-ours"}, "1");
        row("embedded: a press on the icon, then its click", false, false, {"press-embedded", "release", "tray"},
            "110");
        row("embedded: a press where the icon was, no tray holding it", false, false,
            {"icon-gone", "press-embedded"}, "10");
        row("a press on our own window", true, false, {"press-ours", "release", wait(grace)}, "111");
        // GNOME Shell may leave the icon's window behind when it moves the
        // icon: a press on the icon then seems to be elsewhere.
        row("embedded: a click on the icon seen as a press elsewhere", false, false,
            {"press", wait(300), "release", wait(50), "tray", wait(doubleClickMs), "tray"}, "0000001");
        row("embedded: a long click on the icon seen as a press elsewhere", false, false,
            {"press", wait(PanelVisibilityRule::lateTrayCallMs - 100), "release", wait(200), "tray"}, "00000");
        row("embedded: a click on the icon a while after a press elsewhere", false, false,
            {"press", "release", wait(PanelVisibilityRule::lateTrayCallMs), "tray"}, "0001");
        row("embedded: clicks on the icon", false, false, {"tray", wait(doubleClickMs), "tray"}, "001");
        row("embedded: a double click is one click", false, false, {"tray", wait(doubleClickMs - 1), "tray"}, "000");
        row("embedded: the calls of a double click end", false, false,
            {"tray", wait(doubleClickMs - 1), "tray", wait(1), "tray"}, "00001");
        // The X server's times of the clicks tell, however late they reach
        // us.
        row("embedded: a double click that reaches us late", false, false,
            {"tray@1000", wait(doubleClickMs + 300), "tray@1080"}, "000");
        row("embedded: two clicks that reach us together", false, false,
            {"tray@1000", "tray@1500"}, "01");

        // A StatusNotifier tray tells of a click on its icon only after
        // the press, which may then be on the icon.
        row("a press elsewhere", true, false, {"press", "release", wait(grace - 1), wait(1)}, "1110");
        row("Activate after the release", true, false, {"press", "release", "tray", wait(grace)}, "1100");
        row("ContextMenu on the press", true, false, {"press", "tray", "release", wait(grace)}, "1000");
        row("ContextMenu heard before the press", true, false, {"hide", "tray", "press", "release", wait(grace)},
            "01111");
        row("on the icon while hidden", true, false, {"hide", "press", "release", "tray", wait(grace)}, "00011");
        row("held down past the wait", true, false, {"press", wait(grace), wait(grace), "release", wait(grace)},
            "11110");
        row("Activate later than the wait", true, false, {"press", "release", wait(grace), wait(100), "tray"}, "11000");
        row("a click on the icon after a press elsewhere hid the panel", true, false,
            {"press", "release", wait(grace), wait(100), "press", "release", "tray"}, "1100001");
        row("a show just after a press elsewhere", true, false, {"press", "release", "show", wait(grace)}, "1111");
        row("Plasma's double click: two Activate", true, false,
            {"hide", "press", "release", "tray", wait(100), "press", "release", "tray", wait(grace)}, "000111111");
        row("waybar's double click: three Activate", true, false,
            {"hide", "tray", wait(150), "tray", wait(10), "tray", wait(grace)}, "0111111");

        // Each call is matched to one press, by the place the tray tells and
        // by time; any other press elsewhere hides the panel, also one just
        // after the call that showed it.
        row("a click elsewhere just after ContextMenu showed the panel", true, false,
            {"hide", "press-icon", "tray-icon", "release", wait(50), "press-away", "release", wait(grace)},
            "00111110");
        row("a click elsewhere just after a call heard before its press", true, false,
            {"hide", "tray-icon", "press-icon", "release", wait(50), "press-away", "release", wait(grace)},
            "01111110");
        row("a click elsewhere just after a call that tells no place", true, false,
            {"hide", "press", "tray", "release", wait(50), "press", "release", wait(grace)}, "00111110");
        row("a call heard before its press, the pointer moved a little", true, false,
            {"hide", "tray-icon", "press-near", "release", wait(grace)}, "01111");
        row("a call heard before a press beside its place", true, false,
            {"hide", "tray-icon", "press-off", "release", wait(grace)}, "01110");
        row("a call heard before a press that comes after the wait", true, false,
            {"hide", "tray-icon", wait(grace), "press-icon", "release", wait(late - 1), wait(1)}, "0111110");
        row("a click on the icon just after a click elsewhere hid the panel, heard before its press", true, false,
            {"press-away", "release", wait(grace), wait(100), "tray-icon", "press-icon", "release", wait(grace)},
            "11001111");
        row("a call heard before its press, long after another press", true, false,
            {"hide", "press", "release", wait(1000), "tray", "press", "release", wait(grace)}, "00001111");
        row("Plasma's double click, its second press after the wait", true, false,
            {"hide", "press-icon", "release", "tray-icon", wait(grace + 50), "press-icon", "release", "tray-icon",
                wait(grace)},
            "000111111");
        // A busy machine holds a tray's call back for most of a second: a
        // press where the tray told the icon is waits for it that long, and a
        // call takes its press's time on the X server's clock, which tells
        // the calls of a double click apart from two clicks.
        const QString first = "press-icon@1000";
        row("a call 700 ms late for a click on the icon", true, false,
            {"hide", first, "release", "tray-icon", wait(500), "press-icon@2000", "release", wait(700), "tray-icon",
                wait(late)},
            "0001111100");
        row("a call later than a press on the icon waits for", true, false,
            {"hide", first, "release", "tray-icon", wait(500), "press-icon@2000", "release", wait(late - 1), wait(1),
                "tray-icon", wait(late)},
            "00011111000");
        row("a double click, its second call 800 ms late", true, false,
            {"hide", first, "release", "tray-icon", wait(100), "press-icon@1100", "release", wait(800), "tray-icon",
                wait(late)},
            "0001111111");
        row("two clicks on the icon whose calls come late and together", true, false,
            {"hide", first, "release", "tray-icon", wait(500), "press-icon@2000", "release", "press-icon@2500",
                "release", wait(900), "tray-icon", "tray-icon", wait(late)},
            "0001111111011");
        row("a call heard before its press, a stray press at its place a while before", true, false,
            {"hide", first, "release", "tray-icon", wait(500), "press-away", "release", wait(grace), "press-near",
                "release", wait(500), "tray-icon", "press-near", "release", wait(late)},
            "000111100001111");
        row("a click on the icon just after a press on it hid the panel, heard before its press", true, false,
            {"hide", first, "release", "tray-icon", wait(500), "press-icon@2000", "release", wait(late), wait(300),
                "tray-icon", "press-icon@3300", "release", wait(late)},
            "0001111000111");
        row("a press away from the icon once the tray told where it is", true, false,
            {"hide", first, "release", "tray-icon", wait(500), "press-away", "release", wait(grace)}, "00011110");
        row("a press elsewhere between two calls of one click", true, false,
            {"hide", "press-icon", "release", "tray-icon", wait(100), "press-away", "release", "tray-icon",
                wait(grace)},
            "000111110");

        // On a Wayland session the X server sees no click on the desktop's
        // own windows; another application's window becoming active tells.
        row("Wayland: another application's window", true, true, {"other-active"}, "0");
        row("Wayland: our own window", true, true, {"ours-active"}, "1");
        row("X11: another application's window", true, false, {"other-active"}, "1");
        row("Wayland: the icon's click that took the activation", true, true,
            {"other-active", wait(PanelVisibilityRule::trayClickAfterDeactivationMs - 1), "tray"}, "000");
        row("Wayland: a click on the icon later", true, true,
            {"other-active", wait(PanelVisibilityRule::trayClickAfterDeactivationMs), "tray"}, "001");
        row("Wayland: the focus taken from the panel", true, true, {"focus-in", "focus-out", "other-active"}, "110");
        row("Wayland: told late of a focus lost before the panel showed again", true, true,
            {"focus-in", "hide", "focus-out", "show", "other-active"}, "10011");
        row("Wayland: told late of a focus taken before the panel was hidden and shown again", true, true,
            {"focus-in", "focus-out", "hide", "show", "other-active"}, "11011");
        row("Wayland: shown again, then the focus taken", true, true,
            {"focus-in", "hide", "focus-out", "show", "focus-in", "focus-out", "other-active"}, "1001110");
    }
    void thePanelFollowsTheClicks()
    {
        QFETCH(bool, statusNotifier);
        QFETCH(bool, wayland);
        QFETCH(QString, steps);
        QFETCH(QString, shown);
        Desk desk(statusNotifier, wayland);
        QString seen;
        for (const QString &step : steps.split(' ')) {
            desk.step(step);
            seen += desk.shown ? QLatin1Char('1') : QLatin1Char('0');
        }
        QCOMPARE(seen, shown);
    }
};

QTEST_GUILESS_MAIN(PanelVisibilityRuleTest)
#include "tst_panel_visibility_rule.moc"
