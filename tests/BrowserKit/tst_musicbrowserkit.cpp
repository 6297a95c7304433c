// The music browser kit: destinations and the navigation stack, the shared
// controls, the Sonos favourite row with its artist link, the playback bar.
#include "BrowserKit/MusicBrowserControls.h"
#include "BrowserKit/MusicDestination.h"
#include "BrowserKit/MusicNavigationStack.h"
#include "Library/SonosBrowseModel.h"
#include "Library/Views/SonosFavoriteRow.h"
#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/ScrollView.h"
#include "LookKit/PickerButton.h"
#include "LookKit/PlainButton.h"
#include "LookKit/Spinner.h"
#include "MusicBrowser/MusicPlaybackBar.h"
#include "Session/HouseSession.h"
#include "Session/QuickPicksStore.h"
#include "support/FavoriteFixtures.h"
#include "support/NamedButton.h"
#include "support/SeenOrderRoot.h"
#include "support/SessionRig.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Records which page builder a destination reached, and with what.
struct PageLog {
    QString builder;
    QString name;
    // A missing id and an empty one are different values here, so the optional is kept as it came.
    // The catalogue and library builders log nullopt, even for an item that has an id of its own.
    std::optional<QString> catalogID;
    // True when the environment handed to the builder had an openMusicDestination callback set,
    // which a page needs to push further pages.
    bool hadNavigation = false;
};

// The three builders hold `log` by reference, so the list must outlive the factory and the stack
// that uses it. The callers keep to this by declaring the log first, since locals are destroyed in
// reverse order. Each builder returns a bare widget without a parent, so it is up to whoever calls
// it to give the page an owner.
MusicPageFactory recordingFactory(QList<PageLog> &log)
{
    MusicPageFactory factory;
    factory.catalogDestination = [&log](const AppleCatalogItem &item, const MusicEnvironment &environment) {
        log.append({QStringLiteral("catalog"), item.name, std::nullopt, bool(environment.openMusicDestination)});
        return new QWidget;
    };
    factory.libraryDetail = [&log](const AppleLibraryItem &item, const MusicEnvironment &environment) {
        log.append({QStringLiteral("library"), item.title(), std::nullopt, bool(environment.openMusicDestination)});
        return new QWidget;
    };
    // The only builder that is given an id separately from the item, and so the only one that can
    // log one.
    factory.artistPane = [&log](const QString &name, const std::optional<QString> &id,
                             const MusicEnvironment &environment) {
        log.append({QStringLiteral("artist"), name, id, bool(environment.openMusicDestination)});
        return new QWidget;
    };
    return factory;
}

// The id is the same for each item made here. The rows that use it compare builder and name only,
// so two items with different names still share "l.1".
AppleMusicItem resource(const QString &name)
{
    AppleMusicItem item;
    item.id = QStringLiteral("l.1");
    item.name = name;
    return item;
}

// The id is fixed at "42", so a destination that wrongly passed it on as an artist id would show
// up in the log, where the catalogue rows expect none.
AppleCatalogItem catalogItem(const QString &name, AppleCatalogItem::Kind kind)
{
    AppleCatalogItem item;
    item.catalogID = QStringLiteral("42");
    item.name = name;
    item.kind = kind;
    return item;
}

// Renders the whole widget anew on each call, so it shows the state at that moment. The point
// counts image pixels, which match the widget's own coordinates at a device pixel ratio of 1.
QColor pixel(QWidget &widget, QPoint at)
{
    return widget.grab().toImage().pixelColor(at);
}

// Compares channel by channel and leaves alpha out. With the default tolerance of 6, a red of 100
// matches 106 but not 107, and one channel too far off is enough to fail.
bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// `color` at `opacity` over white, as the grab shows it.
QColor overWhite(const QColor &color, double opacity)
{
    // Blends one channel from 0 to 1 with white, then scales it to 0–255. A channel of 0.5 at
    // opacity 0.8 gives 0.4 + 0.2 = 0.6, so 153; at opacity 1 the colour comes back unchanged.
    const auto mix = [&](double channel) { return int(std::round((channel * opacity + (1 - opacity)) * 255)); };
    return QColor(mix(color.redF()), mix(color.greenF()), mix(color.blueF()));
}

// Looks for a single matching pixel, because glyph edges are blended with what lies behind them
// and only some pixels carry the full text colour. It stops at the first hit, and an empty image
// gives false.
bool hasPixelNear(const QImage &image, const QColor &color, int tolerance = 40)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (near(image.pixelColor(x, y), color, tolerance))
                return true;
    return false;
}

// A white window around a control, so that translucent fills grab over white.
class WhiteHost : public QWidget {
public:
    // Takes the child over as its own, so the child is deleted with the host and must not be
    // deleted elsewhere. The child sits at (0, 0) and the host has its size, so a point in the
    // grab is the same point in the control. There is no layout: the size is set once, from the
    // size hint at construction.
    explicit WhiteHost(QWidget *child)
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
        setAutoFillBackground(true);
        child->setParent(this);
        child->move(0, 0);
        child->resize(child->sizeHint());
        resize(child->size());
    }
};

// Folds text, order and enabled state into one list, so a single comparison checks a whole menu. A
// disabled "Pin" reads "Pin (off)".
QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    return texts;
}

// The artist link tests rely on this detail text: the link is expected to carry "The Quiet Set",
// the part after the dot, without "Album".
const SonosFavorite quietAlbum = makeFavorite(QStringLiteral("FV:2/1"), QStringLiteral("Late Hours"),
    QStringLiteral("Album · The Quiet Set"), QStringLiteral("Spotify"));
// Has a service but no detail text. Its menu is expected to lack the two queue entries that an
// album gets.
const SonosFavorite jazzStation = makeFavorite(QStringLiteral("FV:2/2"), QStringLiteral("Jazz Radio"),
    std::nullopt, QStringLiteral("TuneIn"));

// A window holding a navigation stack whose root shows a button of each
// name given, each pushing the same artist page.
struct StackWindow {
    // Must stay declared before `stack`: members are initialised in the order of declaration, and
    // the stack is created with this window as its parent.
    SeenOrderRoot window;
    MusicNavigationStack *stack;
    QWidget *root = new QWidget;

    // Builds the root page completely before the window is shown, with the buttons from top to
    // bottom in the order of the names. The tests that move with Tab depend on that order.
    StackWindow(MusicEnvironment &environment, const QStringList &buttons)
        : stack(new MusicNavigationStack(environment, &window))
    {
        (new QVBoxLayout(&window))->addWidget(stack);
        auto *column = new QVBoxLayout(root);
        for (const QString &name : buttons) {
            PlainButton *button = namedButton(name, root);
            // Captures a copy of the stack pointer, not `this`, so the action does not depend on
            // where the struct itself lives.
            button->setAction([stack = stack] { stack->push(MusicDestination::artist(QStringLiteral("The Quiet Set"))); });
            column->addWidget(button);
        }
        stack->setRoot(root);
        window.resize(400, 500);
        window.show();
        // Only asks for activation. The tests still wait for the window to become active before
        // they send keys, as the application has no focus widget until then.
        window.activateWindow();
    }
    // Searches below the root page only. A pushed page may hold a control of the same name, and
    // this never returns that one; it gives null when the root has no such button.
    QAbstractButton *button(const QString &name) const { return root->findChild<QAbstractButton *>(name); }
};
} // namespace

class MusicBrowserKitTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test, so the look is in place before any of them
    // creates a widget.
    void initTestCase() { LookKit::apply(); }

    // The rows pin down the routing. Artists from the library go to the artist builder and other
    // library items to the library detail, while a catalogue item goes to the catalogue builder
    // whatever its kind.
    void destinations_data()
    {
        QTest::addColumn<MusicDestination>("destination");
        QTest::addColumn<QString>("builder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("catalogID");
        // Has the exact type of the column. Qt Test checks the type of each streamed value against
        // its column, so a bare std::nullopt would not do.
        const std::optional<QString> none;
        using Section = AppleLibrarySection;
        // The library item has the id "l.1", yet no catalogue id is expected: a library id must
        // not be passed on as one.
        QTest::newRow("library artist") << MusicDestination::library(AppleLibraryItem::artist(resource("Nils Frahm")))
                                        << "artist" << "Nils Frahm" << none;
        // A preview item is routed by its section. This one goes to the artist pane, while the
        // next row, made the same way but in the albums section, goes to the library detail.
        QTest::newRow("preview artist") << MusicDestination::library(AppleLibraryItem::preview("p1", "Ólafur", "", Section::artists))
                                        << "artist" << "Ólafur" << none;
        QTest::newRow("preview album") << MusicDestination::library(AppleLibraryItem::preview("p2", "Spaces", "", Section::albums))
                                       << "library" << "Spaces" << none;
        QTest::newRow("library album") << MusicDestination::library(AppleLibraryItem::album(resource("Felt")))
                                       << "library" << "Felt" << none;
        QTest::newRow("library song") << MusicDestination::library(AppleLibraryItem::song(resource("Says")))
                                      << "library" << "Says" << none;
        // Unlike a library artist, a catalogue artist stays with the catalogue builder and does
        // not reach the artist pane.
        QTest::newRow("catalogue artist") << MusicDestination::catalog(catalogItem("Nils Frahm", AppleCatalogItem::Kind::artist))
                                          << "catalog" << "Nils Frahm" << none;
        QTest::newRow("catalogue album") << MusicDestination::catalog(catalogItem("Spaces", AppleCatalogItem::Kind::album))
                                         << "catalog" << "Spaces" << none;
        QTest::newRow("artist without id") << MusicDestination::artist("The Quiet Set") << "artist" << "The Quiet Set" << none;
        // The one row with an id, which has to reach the artist builder unchanged.
        QTest::newRow("artist with id") << MusicDestination::artist("The Quiet Set", QString("991"))
                                        << "artist" << "The Quiet Set" << std::optional<QString>("991");
    }
    void destinations()
    {
        QFETCH(MusicDestination, destination);
        QFETCH(QString, builder);
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, catalogID);
        QList<PageLog> log;
        // The environment holds a plain pointer to this factory, so it is declared before the
        // environment and the stack and outlives both.
        const MusicPageFactory factory = recordingFactory(log);
        MusicEnvironment environment;
        environment.pages = &factory;
        MusicNavigationStack stack(environment);
        // The root is handed in ready made and does not pass through the factory, which is why
        // exactly one entry is expected after the push.
        stack.setRoot(new QWidget);
        stack.push(destination);
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().builder, builder);
        QCOMPARE(log.first().name, name);
        QCOMPARE(log.first().catalogID, catalogID);
        // Pushed pages can navigate further.
        QVERIFY(log.first().hadNavigation);
    }

    void destinationEquality()
    {
        // An artist without an id and one with an empty id are two destinations. Treating them as
        // equal would mix up "no id known" with an id that happens to be empty.
        QVERIFY(MusicDestination::artist("A") != MusicDestination::artist("A", QString("")));
        QVERIFY(MusicDestination::artist("A", QString("")) == MusicDestination::artist("A", QString("")));
        QVERIFY(MusicDestination::artist("A") == MusicDestination::artist("A"));
        // Unequal values may in general share a hash. This checks that the presence of the id goes
        // into the hash and not just the name.
        QVERIFY(qHash(MusicDestination::artist("A")) != qHash(MusicDestination::artist("A", QString(""))));
        const auto song = catalogItem("Says", AppleCatalogItem::Kind::song);
        QVERIFY(MusicDestination::catalog(song) == MusicDestination::catalog(song));
        // The same name is not enough for equality: a catalogue item and an artist stay different
        // destinations.
        QVERIFY(MusicDestination::catalog(song) != MusicDestination::artist("Says"));
    }

    void pathPushesAndDismisses()
    {
        QList<PageLog> log;
        const MusicPageFactory factory = recordingFactory(log);
        MusicEnvironment environment;
        environment.pages = &factory;
        MusicNavigationStack stack(environment);
        QWidget *root = new QWidget;
        stack.setRoot(root);
        // The environment passed in had no such callback. The stack adds its own to the copy it
        // hands out, so pages must use the stack's environment and not the one it was created
        // from.
        QVERIFY(stack.environment().openMusicDestination);
        stack.environment().openMusicDestination(MusicDestination::artist("A"));
        // The same destination twice makes two entries. The path does not merge equal neighbours,
        // and each pop removes just one.
        stack.environment().openMusicDestination(MusicDestination::artist("A"));
        QCOMPARE(stack.path(), (QList<MusicDestination>{MusicDestination::artist("A"), MusicDestination::artist("A")}));
        // Two pushed pages and the root, which counts as a widget of the stack but is not part of
        // the path.
        QCOMPARE(stack.count(), 3);
        stack.pop();
        QCOMPARE(stack.path().size(), 1);
        stack.pop();
        QVERIFY(stack.path().isEmpty());
        QCOMPARE(stack.currentWidget(), root);
    }

    void placeholderPageDismissesItself()
    {
        // No page factory is set here, so the stack has to fall back on its own placeholder, which
        // shows the destination's name and a Back button.
        MusicEnvironment environment;
        MusicNavigationStack stack(environment);
        stack.setRoot(new QWidget);
        stack.push(MusicDestination::artist("The Quiet Set"));
        QWidget *page = stack.currentWidget();
        QCOMPARE(page->findChild<ClampedLabel *>("musicPlaceholderTitle")->text(), QString("The Quiet Set"));
        auto *back = page->findChild<PlainButton *>("musicPageBack");
        QCOMPARE(back->accessibleName(), QString("Back"));
        // Closes the page from within one of its own handlers. Neither the page nor the button is
        // touched after this line, since the page is no longer on the stack.
        back->click();
        QVERIFY(stack.path().isEmpty());
    }

    // Back on a page opened from the keyboard gives the focus, ringed, to
    // the control that opened it.
    void backGivesTheFocusToTheOpener()
    {
        MusicEnvironment environment;
        StackWindow shown(environment, {QStringLiteral("first"), QStringLiteral("opener")});
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        MusicNavigationStack *stack = shown.stack;
        QAbstractButton *first = shown.button(QStringLiteral("first"));
        QAbstractButton *opener = shown.button(QStringLiteral("opener"));
        first->setFocus(Qt::OtherFocusReason);
        // A real Tab key press, not setFocus, because the ring follows the keyboard: the focus
        // moves on to the second button and the ring with it.
        QTest::keyClick(first, Qt::Key_Tab);
        QCOMPARE(FocusRing::current(), opener);

        QTest::keyClick(opener, Qt::Key_Return);
        QCOMPARE(stack->path().size(), 1);
        auto *back = stack->currentWidget()->findChild<QWidget *>(QStringLiteral("musicPageBack"));
        QVERIFY(back);
        // The Tab reason makes this count as arriving by keyboard, so the Return that follows is a
        // keyboard dismissal all through.
        back->setFocus(Qt::TabFocusReason);
        QTest::keyClick(back, Qt::Key_Return);
        // Lets work that the dismissal has queued run before the focus is looked at.
        QCoreApplication::processEvents();
        QVERIFY(stack->path().isEmpty());
        // Focus and ring are checked separately because they can differ: a page opened with the
        // mouse has the focus and no ring.
        QCOMPARE(QApplication::focusWidget(), opener);
        QCOMPARE(FocusRing::current(), opener);
    }

    // A page opened from the keyboard starts on its first control, as a
    // pane does, however it was opened: from a link that the page shows
    // too (the playback bar at every page's foot), from a row, or from the
    // page itself a second time (a second page). Opened with the mouse, the
    // page holds the focus itself, without a ring.
    void aPageOpensOnItsFirstControl_data()
    {
        QTest::addColumn<QString>("opener");
        // When true, the opener is used once to reach a first page and then again from that page,
        // so the path ends with two equal entries.
        QTest::addColumn<bool>("again");
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("a link the page shows too") << "artistLink" << false << true;
        QTest::newRow("a row") << "row" << false << true;
        QTest::newRow("the same page again, from the page") << "artistLink" << true << true;
        QTest::newRow("with the mouse") << "artistLink" << false << false;
    }
    void aPageOpensOnItsFirstControl()
    {
        QFETCH(QString, opener);
        QFETCH(bool, again);
        QFETCH(bool, keyboard);
        // Each page: Back, its title, then the link to the same artist.
        MusicPageFactory pages;
        pages.artistPane = [](const QString &name, const std::optional<QString> &, const MusicEnvironment &environment) {
            auto *page = new QWidget;
            auto *column = new QVBoxLayout(page);
            auto *back = new PlainButton(page);
            back->setObjectName(QStringLiteral("musicPageBack"));
            back->setLabelText(QStringLiteral("Back"));
            // Back runs the dismiss callback of the environment it was built with, so the page
            // closes itself without knowing the stack.
            back->setAction(environment.dismiss);
            column->addWidget(back);
            column->addWidget(new QLabel(name, page));
            auto *link = new PlainButton(page);
            link->setObjectName(QStringLiteral("artistLink"));
            link->setLabelText(name);
            // Copies the environment and the name, as the references are only good for the
            // duration of the builder call while the action runs much later.
            link->setAction([environment, name] { environment.openMusicDestination(MusicDestination::artist(name)); });
            column->addWidget(link);
            return page;
        };
        MusicEnvironment environment;
        environment.pages = &pages;
        StackWindow shown(environment, {QStringLiteral("row"), QStringLiteral("artistLink")});
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        MusicNavigationStack *stack = shown.stack;
        QWidget *root = shown.root;
        // Gives the Tab loop below a fixed starting point. The loop ends only when the opener has
        // the focus, so the opener must be a control that Tab can reach.
        root->setFocus(Qt::OtherFocusReason);
        QAbstractButton *control = shown.button(opener);
        while (QApplication::focusWidget() != control)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (again) {
            QTest::keyClick(control, Qt::Key_Return);
            // The pushed page has a link of the same name as the one on the root. Searching from
            // the current page finds the new link, and from here on `control` means that one.
            control = stack->currentWidget()->findChild<QAbstractButton *>(opener);
            control->setFocus(Qt::TabFocusReason);
        }

        if (keyboard)
            QTest::keyClick(control, Qt::Key_Return);
        else
            QTest::mouseClick(control, Qt::LeftButton);
        QCoreApplication::processEvents();
        // One page for a single opening; two when the page opened itself again, even though both
        // destinations are equal.
        QCOMPARE(stack->path().size(), again ? 2 : 1);
        QWidget *page = stack->currentWidget();
        QWidget *first = page->findChild<QWidget *>(QStringLiteral("musicPageBack"));
        // From the keyboard the focus belongs on Back, the first control of the page. With the
        // mouse the page itself holds it, so no control looks chosen.
        QCOMPARE(QApplication::focusWidget(), keyboard ? first : page);
        QCOMPARE(FocusRing::current(), keyboard ? first : nullptr);
    }

    // Pressing fades the fill to 0.8 only while the button is enabled. The last two rows expect
    // the same colour, so a disabled button must not react to being pressed.
    void actionButtonColours_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QColor>("fill");
        const QColor orange = Hardware::orange();
        QTest::newRow("enabled") << true << false << overWhite(orange, 1.0);
        QTest::newRow("enabled, pressed") << true << true << overWhite(orange, 0.8);
        QTest::newRow("disabled") << false << false << overWhite(Hardware::ink(), 0.07);
        QTest::newRow("disabled, pressed") << false << true << overWhite(Hardware::ink(), 0.07);
    }
    void actionButtonColours()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, pressed);
        QFETCH(QColor, fill);
        CapsuleButton *button = musicActionButton(QStringLiteral("Play"), Hardware::orange());
        WhiteHost host(button);
        button->setEnabled(enabled);
        button->setDown(pressed);
        // The sample point below relies on this height: y = 22 is the middle, where the rounded
        // end reaches furthest left, so x = 6 is already on the fill.
        QCOMPARE(button->height(), 44);
        // Inside the capsule, left of the text.
        QVERIFY2(near(pixel(host, QPoint(6, 22)), fill),
            qPrintable(pixel(host, QPoint(6, 22)).name() + " vs " + fill.name()));
        // The text is searched for in a cut-out, 15 pixels in from each side and from y = 10 to
        // 33. The corners outside the capsule show the white host, and in the full image they
        // would pass for white text.
        const QImage image = host.grab().toImage();
        // The disabled text is worked out over white although it stands on the faint fill. That
        // fill darkens it by at most 0.6 × 0.07 × 255, about 11 per channel, which the tolerance
        // of 20 covers.
        const QColor text = enabled ? QColor(Qt::white) : overWhite(Hardware::ink(), 0.4);
        QVERIFY(hasPixelNear(image.copy(QRect(15, 10, button->width() - 30, 24)), text, 20));
        // The same size pressed or not: no scaling.
        QCOMPARE(button->size(), button->sizeHint());
    }

    void searchFieldClearButtonAndReturn()
    {
        // The second argument becomes the object name of the inner line edit and the third the
        // accessible name of the clear button; both are used for checks below.
        MusicBrowseSearchField field(QStringLiteral("Search favorites"), QStringLiteral("musicSearch"),
            QStringLiteral("Clear search"));
        PickerButton *filter = musicFilterPicker();
        filter->setTitle(QStringLiteral("All services"));
        field.setFilter(filter);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        QCOMPARE(field.minimumHeight(), 48);
        QCOMPARE(filter->sizeHint().height(), 44);
        QLineEdit *text = field.findChild<QLineEdit *>("musicSearch");
        QVERIFY(text);
        // isHidden is true only for a widget that is itself hidden, so the check does not pass
        // merely because a parent is not on screen.
        QVERIFY(field.clearButton()->isHidden());
        // Set up before the first key, so that the single change counted below is the one letter
        // typed.
        QSignalSpy changes(&field, &MusicBrowseSearchField::queryChanged);

        field.activateWindow();
        text->setFocus();
        QTest::keyClick(text, Qt::Key_J);
        QVERIFY(field.clearButton()->isVisible());
        QCOMPARE(field.clearButton()->accessibleName(), QString("Clear search"));
        QCOMPARE(changes.count(), 1);

        // Return ends the typing: the query stays as it is, but the field gives up the focus.
        QTest::keyClick(text, Qt::Key_Return);
        QCOMPARE(field.query(), QString("j"));
        QVERIFY(!text->hasFocus());

        field.clearButton()->click();
        QCOMPARE(field.query(), QString());
        QVERIFY(field.clearButton()->isHidden());
        // Clearing has to be announced like typing, with the empty text as the signal's argument,
        // or a list filtered by the query would keep its old filter.
        QCOMPARE(changes.last().first().toString(), QString());
    }

    // In a scroll view, which takes the focus of a click on what takes none,
    // a click on the clear button leaves the focus in the text field, also
    // when the field had given it up (Return): typing goes on there.
    void clearingWithAClickKeepsTheCaretInTheField()
    {
        ScrollView scroll;
        scroll.setWidgetResizable(true);
        auto *field = new MusicBrowseSearchField(QStringLiteral("Search favorites"), QStringLiteral("musicSearch"),
            QStringLiteral("Clear search"));
        scroll.setWidget(field);
        scroll.resize(400, 80);
        scroll.show();
        scroll.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&scroll));
        QLineEdit *text = field->textField();
        // The first pass clicks while the field still has the focus, the second after Return has
        // taken it away. The outcome must be the same in both.
        for (bool returnFirst : {false, true}) {
            text->setFocus(Qt::MouseFocusReason);
            QTest::keyClicks(text, QStringLiteral("jazz"));
            if (returnFirst)
                QTest::keyClick(text, Qt::Key_Return);
            // A true mouse press and release, not click(), because only mouse events go through
            // the focus handling that is tested here.
            QTest::mouseClick(field->clearButton(), Qt::LeftButton);
            QVERIFY(text->text().isEmpty());
            QCOMPARE(QApplication::focusWidget(), text);
            // Sent to whatever has the focus, not to the field directly, so the text arrives in
            // the query only if the caret really went back there.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("rain"));
            QCOMPARE(field->query(), QStringLiteral("rain"));
            text->clear();
        }
        // The clear button is no Tab stop of its own.
        QVERIFY(!(field->clearButton()->focusPolicy() & Qt::TabFocus));
    }

    void filterLabelTurnsOrangeWhenActive()
    {
        PickerButton *label = musicFilterPicker();
        label->setTitle(QStringLiteral("Spotify"));
        WhiteHost host(label);
        // Checked first without the active state, so that the orange found afterwards can only
        // come from setActive.
        QVERIFY(!hasPixelNear(host.grab().toImage(), Hardware::orange(), 30));
        label->setActive(true);
        QVERIFY(hasPixelNear(host.grab().toImage(), Hardware::orange(), 30));
    }

    void favoriteRowMenus_data()
    {
        QTest::addColumn<SonosFavorite>("favorite");
        QTest::addColumn<int>("pinnedBefore");
        QTest::addColumn<QStringList>("items");
        // Each list starts with the service's name as a disabled heading, followed by the pin
        // entry. A station has nothing to queue, so it ends with "Play now".
        QTest::newRow("station") << jazzStation << 0 << QStringList({"TuneIn (off)", "Pin", "Play now"});
        QTest::newRow("music") << quietAlbum << 0
                               << QStringList({"Spotify (off)", "Pin", "Play now", "Play next", "Add to queue"});
        // Six other pins fill the quick picks. A favourite that is not among them then sees "Pin"
        // switched off, while playing and queueing stay available.
        QTest::newRow("six pinned") << quietAlbum << 6
                                    << QStringList({"Spotify (off)", "Pin (off)", "Play now", "Play next", "Add to queue"});
        // A favourite without a service is headed "Sonos". The ampersand in its name has to come
        // through singly in the accessible name of the options button.
        QTest::newRow("no service, ampersand")
            << makeFavorite("FV:2/9", "Rock & Roll Mix") << 0
            << QStringList({"Sonos (off)", "Pin", "Play now", "Play next", "Add to queue"});
    }
    void favoriteRowMenus()
    {
        QFETCH(SonosFavorite, favorite);
        QFETCH(int, pinnedBefore);
        QFETCH(QStringList, items);
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        // Toggling an id that is not pinned pins it. The ids match none of the favourites, so they
        // only use up places.
        for (int i = 0; i < pinnedBefore; ++i)
            session.quickPicks()->toggle(QStringLiteral("other-%1").arg(i));
        MusicEnvironment environment;
        environment.session = &session;
        SonosFavoriteRow row(environment, favorite);
        // The caller owns the menu that buildOptionsMenu returns. Declared after the row, it is
        // destroyed before it, so its actions cannot outlive the row they came from.
        std::unique_ptr<QMenu> menu(row.buildOptionsMenu());
        QCOMPARE(actionTexts(menu.get()), items);
        QCOMPARE(row.optionsButton()->accessibleName(), "Options for " + favorite.name);
    }

    void pinnedRowOffersUnpinAndItWorks()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        // Five others and the album itself make six, the number at which "Pin" is switched off for
        // other favourites. "Unpin" must stay usable even then.
        for (int i = 0; i < 5; ++i)
            session.quickPicks()->toggle(QStringLiteral("other-%1").arg(i));
        session.quickPicks()->toggle(quietAlbum.id);
        MusicEnvironment environment;
        environment.session = &session;
        SonosFavoriteRow row(environment, quietAlbum);
        std::unique_ptr<QMenu> menu(row.buildOptionsMenu());
        // Index 1, because entry 0 is the service heading.
        QAction *unpin = menu->actions().at(1);
        QCOMPARE(unpin->text(), QString("Unpin"));
        QVERIFY(unpin->isEnabled());
        unpin->trigger();
        QVERIFY(!session.quickPicks()->ids().contains(quietAlbum.id));
    }

    void serviceLabel_data()
    {
        // The house's favourites as id → service name (empty: none), and the
        // favourite whose row is looked at.
        QTest::addColumn<QStringList>("house");
        QTest::addColumn<QString>("favorite");
        QTest::addColumn<QString>("shown");
        // Holds one music service, one favourite without any, and a podcast. The podcast does not
        // count as a second service, as the first row expects no label for "a" in this house.
        const QStringList oneService = {"a=Spotify", "b=Spotify", "c=", "pod=Apple Podcasts"};
        QTest::newRow("the house's one service") << oneService << "a" << "";
        QTest::newRow("no service") << oneService << "c" << "Sonos";
        QTest::newRow("another service") << (oneService + QStringList{"d=TuneIn"}) << "d" << "TuneIn";
        // Adding one TuneIn favourite changes the label of a Spotify favourite from nothing to
        // "Spotify": the label depends on the whole house, not just on the row's own favourite.
        QTest::newRow("two services, the common one too") << (oneService + QStringList{"d=TuneIn"}) << "a" << "Spotify";
        QTest::newRow("no service names in the house") << QStringList{"c="} << "c" << "Sonos";
    }
    void serviceLabel()
    {
        QFETCH(QStringList, house);
        QFETCH(QString, favorite);
        QFETCH(QString, shown);
        SessionRig rig;
        rig.addHousehold();
        rig.api.addPlayer("H1", "A", "Living Room");
        rig.api.addGroup("H1", "g1", "Living Room", {"A"});
        // Splits "a=Spotify" at the sign into the id "a" and the service "Spotify". "c=" gives an
        // empty service, which stands for none.
        for (const QString &entry : house)
            rig.api.addFavorite("H1", entry.section('=', 0, 0), "Favorite " + entry, entry.section('=', 1));
        // The household, its player and group and the favourites are all entered before this, so
        // the session finds them when it starts.
        HouseSession &session = rig.boot();
        // Kept in a local list because `found` points into it and is used until the row has been
        // made.
        const QList<SonosFavorite> loaded = session.favorites();
        const auto found = std::find_if(loaded.begin(), loaded.end(),
            [&](const SonosFavorite &entry) { return entry.id == favorite; });
        QVERIFY(found != loaded.end());
        MusicEnvironment environment;
        environment.session = &session;
        SonosFavoriteRow row(environment, *found);
        QCOMPARE(row.shownService(), shown);
    }

    void selectionModeTogglesInsteadOfPlaying()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        MusicEnvironment environment;
        environment.session = &session;
        int toggles = 0;
        SonosFavoriteRowOptions options;
        // Giving the row this action is what puts it into selection mode: the options button
        // disappears and a click calls the action.
        options.selectionAction = [&] { ++toggles; };
        SonosFavoriteRow row(environment, quietAlbum, options);
        row.resize(400, 120);
        QVERIFY(!row.optionsButton());
        QCOMPARE(Accessibility::value(row.rowButton()), QString("Not selected"));
        QCOMPARE(row.rowButton()->accessibleDescription(), QString("Select for ordered playback"));
        // Playing a favourite puts it on the recent list, so an unchanged list after the click
        // shows that nothing was played.
        const auto recent = session.sonosBrowse()->recentFavorites();
        row.rowButton()->click();
        QCOMPARE(toggles, 1);
        QCOMPARE(session.sonosBrowse()->recentFavorites(), recent);
        row.setSelected(true);
        QCOMPARE(Accessibility::value(row.rowButton()), QString("Selected"));
        // The detail line starts under the name, past the row's room for the
        // focus ring, the circle and the artwork.
        auto *detail = row.findChild<ClampedLabel *>(QString(), Qt::FindChildrenRecursively);
        QVERIFY(detail);
        // Takes the last label found in the row and goes up to the widget that holds it, whose
        // layout carries the indentation being measured.
        QWidget *line = row.findChildren<ClampedLabel *>().last()->parentWidget();
        QCOMPARE(line->layout()->contentsMargins().left(), FocusRing::padding + 90);
    }

    void busyRowSendsNothingButTheLinkOpens()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        MusicEnvironment environment;
        environment.session = &session;
        QList<MusicDestination> opened;
        environment.openMusicDestination = [&](const MusicDestination &destination) { opened.append(destination); };
        SonosFavoriteRowOptions options;
        options.showsArtistLink = true;
        SonosFavoriteRow row(environment, quietAlbum, options);
        row.show();
        // Marks the session as busy without sending a real command, which makes musicQueueBusy
        // true.
        session.setSendingPlaybackCommand(true);
        QVERIFY(session.musicQueueBusy());
        // The row need not follow the session at once, so this waits for it to be disabled before
        // going on to click.
        QVERIFY(waitUntil([&] { return !row.rowButton()->isEnabled(); }));
        QVERIFY(!row.optionsButton()->isEnabled());
        const auto recent = session.sonosBrowse()->recentFavorites();
        // A disabled button ignores the click, so the recent list has to stay as it was.
        QTest::mouseClick(row.rowButton(), Qt::LeftButton);
        QCOMPARE(session.sonosBrowse()->recentFavorites(), recent);

        ArtistBrowseButton *link = row.artistLink();
        QVERIFY(link);
        QCOMPARE(link->objectName(), QString("artistBrowse-The Quiet Set"));
        QCOMPARE(link->accessibleName(), QString("Explore The Quiet Set"));
        QVERIFY(link->isEnabled());
        QTest::mouseClick(link, Qt::LeftButton);
        // The link passes no id. As a missing id and an empty one are unequal, this comparison
        // would also notice an empty one.
        QCOMPARE(opened, QList<MusicDestination>{MusicDestination::artist("The Quiet Set")});
    }

    void tapPlaysInPreview()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        MusicEnvironment environment;
        environment.session = &session;
        // Takes the third favourite, so the preview house must have at least three.
        SonosFavoriteRow row(environment, session.favorites().at(2));
        row.rowButton()->click();
        // The most recent favourite comes first. value(0) gives a default entry on an empty list,
        // so a click that played nothing fails the comparison instead of reading past the end.
        QCOMPARE(session.sonosBrowse()->recentFavorites().value(0).id, session.favorites().at(2).id);
        // Without the link the detail shows as text.
        QVERIFY(!row.artistLink());
    }

    void playbackBarInPreview()
    {
        SessionRig h;
        HouseSession &session = h.make({.preview = true});
        MusicEnvironment environment;
        environment.session = &session;
        MusicPlaybackBar bar(environment);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        auto *title = bar.findChild<ClampedLabel *>("musicNowPlayingTitle");
        QCOMPARE(title->text(), session.title());
        QVERIFY(title->isVisible());
        QVERIFY(bar.findChild<QLabel *>("musicPreviewState")->isVisible());
        QVERIFY(bar.findChild<QWidget *>("musicConnection")->isHidden());
        // Outside the browser the artwork does not lead anywhere.
        QVERIFY(!bar.findChild<QAbstractButton *>("musicArtworkShowPlayer")->isEnabled());
        auto *play = bar.findChild<PlainButton *>("musicPlayPause");
        QCOMPARE(play->accessibleName(), QString("Pause"));
        QCOMPARE(play->symbol(), QString("pause.fill"));
        auto *picker = bar.findChild<QAbstractButton *>("musicRoomSelection");
        // The text gives one room's name and the number of further rooms in its group, here one.
        QCOMPARE(Accessibility::value(picker), QString("Living Room + 1"));
        std::unique_ptr<QMenu> rooms(bar.buildRoomMenu());
        QCOMPARE(rooms->actions().size(), session.groups().size());

        // While a command is on its way only play/pause is locked, with a spinner inside it;
        // "Next" must remain usable.
        session.setSendingPlaybackCommand(true);
        QVERIFY(waitUntil([&] { return !play->isEnabled(); }));
        QVERIFY(play->findChild<Spinner *>()->isVisible());
        QVERIFY(bar.findChild<PlainButton *>("musicNext")->isEnabled());

        session.setNote(QString());
        QVERIFY(waitUntil([&] { return bar.findChild<ClampedLabel *>("musicNote")->isVisible(); }));
    }

    void playbackBarInGuestMode_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("nothing playing") << QString();
        QTest::newRow("a song") << QStringLiteral("Blue Hour");
    }
    void playbackBarInGuestMode()
    {
        QFETCH(QString, title);
        SessionRig rig;
        FakeSpeaker &speaker = rig.addSpeaker(QStringLiteral("RINCON_A01400"), QStringLiteral("Kitchen & Bath"));
        // The speaker's state is filled in before boot, so the session reads it as it starts.
        speaker.state.title = title;
        speaker.state.transportState = QStringLiteral("PLAYING");
        HouseSession &session = rig.boot({.guest = true});
        QVERIFY(session.isGuest());
        MusicEnvironment environment;
        environment.session = &session;
        bool closed = false;
        // Having this callback is what makes the artwork clickable. In the preview test it is not
        // set, and there the artwork is expected to be disabled.
        environment.openMusicController = [&] { closed = true; };
        MusicPlaybackBar bar(environment);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QVERIFY(bar.findChild<QLabel *>("musicPreviewState")->isHidden());
        // A guest is already connected through the local network, so the bar shows the
        // connection's state but neither the button nor the title that offer to connect.
        QVERIFY(bar.findChild<QWidget *>("musicConnection")->isVisible());
        QCOMPARE(bar.findChild<ClampedLabel *>("musicConnectionStatus")->text(), QString("Connected on Wi-Fi"));
        QVERIFY(bar.findChild<QWidget *>("connectSonosBrowse")->isHidden());
        QVERIFY(bar.findChild<ClampedLabel *>("musicConnectTitle")->isHidden());
        auto *picker = bar.findChild<QAbstractButton *>("musicRoomSelection");
        QCOMPARE(Accessibility::value(picker), QString("Kitchen & Bath"));
        std::unique_ptr<QMenu> rooms(bar.buildRoomMenu());
        // A single ampersand in menu text marks the shortcut letter, so it has to be doubled to be
        // shown. The accessible value above is plain text and keeps one.
        QCOMPARE(rooms->actions().first()->text(), QString("Kitchen && Bath"));
        QCOMPARE(session.title(), title);
        // An empty title removes the whole now-playing row.
        auto *play = bar.findChild<PlainButton *>("musicPlayPause");
        // The speaker reports PLAYING in both rows, so it is the title and not the transport state
        // that decides whether the controls are there.
        QCOMPARE(play->isVisible(), !title.isEmpty());
        QCOMPARE(bar.findChild<ClampedLabel *>("musicNowPlayingTitle")->isVisible(), !title.isEmpty());
        if (!title.isEmpty()) {
            auto *artwork = bar.findChild<QAbstractButton *>("musicArtworkShowPlayer");
            QVERIFY(artwork->isEnabled());
            artwork->click();
            QVERIFY(closed);
        }
    }

    // The artist stands on one line under the title, whole when it fits and
    // cut at its end when it does not, inside the row's own height.
    void playbackBarArtistLine_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cut");
        QTest::newRow("browser width") << 540 << false;
        QTest::newRow("wide") << 900 << false;
        QTest::newRow("narrow") << 260 << true;
    }
    void playbackBarArtistLine()
    {
        QFETCH(int, width);
        QFETCH(bool, cut);
        // Long enough to be cut in the narrow bar, yet short enough to fit in the other two.
        const QString name = QStringLiteral("June Alder & the Lantern Quartet");
        SessionRig rig;
        FakeSpeaker &speaker = rig.addSpeaker(QStringLiteral("RINCON_A01400"), QStringLiteral("Kitchen"));
        speaker.state.title = QStringLiteral("Blue Hour");
        speaker.state.artist = name;
        speaker.state.transportState = QStringLiteral("PLAYING");
        HouseSession &session = rig.boot({.guest = true});
        QCOMPARE(session.artist(), name);
        MusicEnvironment environment;
        environment.session = &session;
        MusicPlaybackBar bar(environment);
        // Sized before it is shown, so that the first layout already uses the width under test.
        bar.resize(width, bar.sizeHint().height());
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QApplication::processEvents();

        // The bar's column takes its whole width but the insets, up to 640,
        // and stands in the middle.
        const QWidget *column = bar.findChild<ClampedLabel *>("musicNowPlayingTitle");
        // Climbs from the title to the direct child of the bar. The title was found inside the
        // bar, so the climb is sure to end there.
        while (column->parentWidget() != &bar)
            column = column->parentWidget();
        // Each side has an inset of 24. The widths come out as 492 for 540, as 640 for 900, where
        // 852 would be over the limit, and as 212 for 260.
        QCOMPARE(column->width(), std::min(640, width - 48));
        QVERIFY(std::abs(column->x() - (width - column->width()) / 2) <= 1);
        auto *artist = bar.findChild<ArtistBrowseButton *>();
        QVERIFY(artist && artist->isVisible());
        auto *label = artist->findChild<ClampedLabel *>();
        // Asks for the lines at the label's present width, so the result is what the label has
        // room for now and not its full text.
        const QStringList lines = label->layoutLines(label->width());
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().endsWith(QStringLiteral("…")), cut);
        if (!cut)
            QCOMPARE(lines.first(), name);
        // Rounded up, since the line spacing can be a fraction while widget heights are whole
        // pixels.
        const int lineHeight = int(std::ceil(QFontMetricsF(label->font()).lineSpacing()));
        // Room for the one line, not for a second one.
        QVERIFY2(label->height() >= lineHeight && label->height() < 2 * lineHeight,
            qPrintable(QString::number(label->height())));
        QVERIFY(artist->height() >= label->height());
        // Left of the play button, inside the bar.
        auto *play = bar.findChild<PlainButton *>("musicPlayPause");
        // The link and the play button sit in different parents, so both are mapped to the bar
        // before their positions are compared. right() is the last column inside the rectangle, so
        // the two may touch but not overlap.
        const QRect artistRect(artist->mapTo(&bar, QPoint()), artist->size());
        QVERIFY(artistRect.right() < play->mapTo(&bar, QPoint()).x());
        // The accessible name keeps the whole artist, also in the narrow bar where the visible
        // line ends in an ellipsis.
        QCOMPARE(artist->accessibleName(), QStringLiteral("Explore ") + name);
    }
};

// Supplies main() with the application object and runs every test slot. The moc output is included
// after it because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(MusicBrowserKitTest)
#include "tst_musicbrowserkit.moc"
