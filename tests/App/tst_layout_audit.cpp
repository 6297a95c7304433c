// Every screen the preview house reaches, built by the application's own
// panel at the size it gives them (on a 1440 × 900 screen, offscreen) and
// looked at the way a user sees it, at every screenful of each of its scroll
// views (one inside another at each screenful of the outer one that shows it
// whole). The panes, pages, sheets, menus and tabs are found, not listed: a
// crawl presses every button of every view from the keyboard (and types
// into the empty text fields) and keeps each kind of view it opens; the few
// screens listed by hand are states no press reaches alone. A view that
// opens from the keyboard must have the focus on its first control, give it
// back to its opener when it closes from its last control, and start on its
// first control again when opened again. A screen fails on
// - a Tab round that stops at a container of controls (a scroll view, a
//   section), at a control without its ring or in part out of view, at one
//   control twice, or that misses a control the screen shows;
// - a label whose text does not fit its rectangle (clamped labels by their
//   own line limit);
// - a text that a control paints itself and had to cut ("…"), unless the
//   control says it cuts on purpose (LookBasics::setCutOnPurpose);
// - a text or control that an ancestor cuts off (a scroll view only moves
//   it: it is looked at in the screenful that shows it whole);
// - text that does not show: drawing it or not leaves the same pixels;
// - a control with an accessible name that draws nothing at all;
// - a control that looks the same with and without the keyboard focus (a
//   scroll view of controls is none);
// - a focus ring that lands on or next to the control's text or symbols, or
//   a part of a control's face (a text, a tile, a symbol) that lies in the
//   ring's room at its edge;
// - a control a scroll view shows in part that the keyboard focus does not
//   scroll whole into view;
// - a visible child outside its window, or wider than a scroll view that
//   does not scroll sideways;
// - a menu item that the screen is too narrow for;
// - a scroll view of Qt's own, which scrolls to the focused control again
//   after the ring did, 50 px around it (the kit's ScrollView leaves it to
//   the ring);
// - a button of the panel, shown or not, that is not one of the kit's (the
//   keyboard presses only those the same way everywhere), or that holds a
//   control Tab stops at apart from itself (one control, two stops).
// The house must have answered every request before a screen is looked at.
#include "App/AppDelegate.h"
#include "App/ControllerPanel.h"
#include "AppleMusic/AppleMusicFixtureFramework.h"
#include "AppleMusic/Views/AppleMusicPages.h"
#include "AppleMusic/Views/AppleMusicSearchPages.h"
#include "BrowserKit/MusicNavigationStack.h"
#include "Controller/ControllerView.h"
#include "Controller/HardwareLyrics.h"
#include "Controller/VolumePlayDial.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/FocusRing.h"
#include "LookKit/KitButton.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "LookKit/ScrollView.h"
#include "LookKit/SheetHost.h"
#include "LookKit/TabOrder.h"
#include "MusicBrowser/MusicBrowserView.h"
#include "Platform/LookBasics.h"
#include "Platform/ReduceMotion.h"
#include "Session/HouseSession.h"
#include "Sonos/SonosError.h"
#include "Widget/RoomWidgetView.h"
#include "support/AsyncTest.h"
#include "support/SessionRig.h"
#include "support/UnreachableServices.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QScrollArea>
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

bool isScrollViewport(const QWidget *widget)
{
    auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget());
    return area && area->viewport() == widget;
}

// The viewport of a scroll view that `widget` scrolls in, if any.
const QWidget *scrollViewport(const QWidget *widget)
{
    for (const QWidget *w = widget->parentWidget(); w && !w->isWindow(); w = w->parentWidget()) {
        if (isScrollViewport(w))
            return w;
    }
    return nullptr;
}

// How a widget shows now: whether a scroll view has moved part of it out of
// sight (another screenful shows it whole), which other ancestor cuts it
// off, and whether an overlay covers it.
struct Seen {
    QRect full;
    QRect shown;
    bool scrolled = false;
    const QWidget *cutBy = nullptr;
    bool covered = false;

    bool whole() const { return !full.isEmpty() && !scrolled && !cutBy && !covered; }
};

Seen howSeen(const QWidget *widget)
{
    Seen result;
    const QWidget *window = widget->window();
    result.full = inWindow(widget);
    result.shown = result.full;
    for (const QWidget *w = widget->parentWidget(); w && !w->isWindow() && !result.shown.isEmpty();
         w = w->parentWidget()) {
        const QRect area = inWindow(w);
        if (area.contains(result.shown))
            continue;
        if (isScrollViewport(w))
            result.scrolled = true;
        else if (!result.cutBy)
            result.cutBy = w;
        result.shown &= area;
    }
    result.shown &= window->rect();
    if (!result.shown.isEmpty()) {
        const QWidget *top = window->childAt(result.shown.center());
        result.covered = top && top != widget && !widget->isAncestorOf(top) && !top->isAncestorOf(widget);
    }
    return result;
}

// Whether a sheet covers `widget`: a sheet host around it shows a sheet
// that does not hold it.
bool underASheet(const QWidget *widget)
{
    for (const QWidget *around = widget->parentWidget(); around; around = around->parentWidget()) {
        auto *host = qobject_cast<const SheetHost *>(around);
        if (host && host->isPresenting() && widget != host->topSheet() && !host->topSheet()->isAncestorOf(widget))
            return true;
    }
    return false;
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
        // Shorter than its lines, a label shows the whole lines that fit and
        // cuts the last; where that is meant, the cut is no fault.
        if (LookBasics::isCutOnPurpose(clamped))
            return {};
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

// A widget a user reads or works: an ancestor must not cut it off.
bool showsTextOrActs(QWidget *widget)
{
    return textOf(widget) || qobject_cast<ClampedLabel *>(widget) || isControl(widget)
        || !widget->accessibleName().isEmpty();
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

// Looks at one window, a screenful at a time; a widget's text and focus are
// looked at once, in the first screenful that shows it whole.
class Looking {
public:
    Looking(QWidget *window, bool focus) : m_window(window), m_focus(focus) {}

    // Everything wrong with what the window shows now.
    void look()
    {
        QList<QWidget *> widgets;
        for (QWidget *widget : m_window->findChildren<QWidget *>()) {
            if (widget->isVisible() && !widget->isWindow() && widget->window() == m_window)
                widgets.append(widget);
        }
        // Painting the window notes every text a control had to cut.
        for (QWidget *widget : std::as_const(widgets))
            LookBasics::forgetCuts(widget);
        shot(m_window, m_window->rect());

        QList<QWidget *> focusable;
        QList<QWidget *> inPart;
        for (QWidget *widget : std::as_const(widgets)) {
            lookOutside(widget);
            if (qobject_cast<QScrollArea *>(widget) && !qobject_cast<ScrollView *>(widget))
                m_problems << QStringLiteral("scrolls twice: %1 is Qt's own scroll view, not the kit's").arg(describe(widget));
            const Seen seen = howSeen(widget);
            if (seen.full.isEmpty() || seen.covered || underASheet(widget))
                continue;
            for (const QString &cut : LookBasics::cutTexts(widget)) {
                if (!LookBasics::isCutOnPurpose(widget))
                    m_problems << QStringLiteral("clipped: %1 cuts \"%2\" to fit").arg(describe(widget), cut.left(60));
            }
            if (seen.cutBy && showsTextOrActs(widget))
                m_problems << QStringLiteral("clipped: %1 is cut off by %2 (%3 × %4 of %5 × %6 show)")
                                  .arg(describe(widget), describe(seen.cutBy))
                                  .arg(seen.shown.width()).arg(seen.shown.height())
                                  .arg(seen.full.width()).arg(seen.full.height());
            // A scroll view of controls is none: its controls show the ring.
            const bool takesFocus = (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()
                && widget->isEnabled() && !FocusRing::holdsControls(widget);
            // A control a scroll view shows only in part is scrolled into
            // view as it takes the focus.
            if (takesFocus && seen.scrolled && !seen.cutBy && !once(m_lookedInPart, widget))
                inPart.append(widget);
            if (!seen.whole() || once(m_looked, widget))
                continue;
            lookAtText(widget);
            if (takesFocus)
                focusable.append(widget);
        }
        settle();
        if (m_focus) {
            lookAtFocus(focusable);
            lookAtFocusInPart(inPart);
        }
    }

    // Every screenful of every scroll view that has more to show; a scroll
    // view inside another is stepped through in the first screenful of the
    // outer one that shows it whole.
    void lookEverywhere()
    {
        look();
        QSet<const QAbstractScrollArea *> stepped;
        stepInside(nullptr, stepped);
    }

    QStringList problems() const
    {
        QStringList all = m_problems;
        all.removeDuplicates();
        return all;
    }

private:
    // The scroll views directly inside `outer` (the outermost ones for
    // nullptr) that show whole now, each stepped through once, and the ones
    // inside them at each of their screenfuls.
    void stepInside(const QAbstractScrollArea *outer, QSet<const QAbstractScrollArea *> &stepped)
    {
        QList<QPointer<QAbstractScrollArea>> areas;
        for (auto *area : m_window->findChildren<QAbstractScrollArea *>()) {
            if (area->isVisible() && area->window() == m_window && enclosingArea(area) == outer
                && !stepped.contains(area) && howSeen(area).whole())
                areas.append(area);
        }
        for (const QPointer<QAbstractScrollArea> &area : std::as_const(areas)) {
            if (!area)
                continue;
            stepped.insert(area);
            bool scrolls = false;
            for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
                if (!area || bar->maximum() <= bar->minimum())
                    continue;
                scrolls = true;
                step(bar, [&] {
                    look();
                    if (area)
                        stepInside(area, stepped);
                });
            }
            // One screenful: what it holds is looked at as it stands.
            if (area && !scrolls)
                stepInside(area, stepped);
        }
    }

    // Half a page at a time from the start to the end: whatever is at most
    // half a page long shows whole in one of them; `atEach` looks there.
    // The bar goes back where it was.
    static void step(QScrollBar *scrollBar, const std::function<void()> &atEach)
    {
        QPointer<QScrollBar> bar(scrollBar);
        const int start = bar->value();
        int value = bar->minimum();
        for (int turns = 0; bar && turns < 200; ++turns) {
            bar->setValue(value);
            settle();
            atEach();
            if (!bar || value >= bar->maximum())
                break;
            value = std::min(bar->maximum(), value + std::max(1, bar->pageStep() / 2));
        }
        if (bar)
            bar->setValue(start);
        settle();
    }

    static const QAbstractScrollArea *enclosingArea(const QWidget *widget)
    {
        const QWidget *viewport = scrollViewport(widget);
        return viewport ? static_cast<const QAbstractScrollArea *>(viewport->parentWidget()) : nullptr;
    }

    // Whether `widget` was in `set` already; puts it there.
    static bool once(QHash<const QWidget *, QPointer<QWidget>> &set, QWidget *widget)
    {
        if (set.value(widget))
            return true;
        set.insert(widget, widget);
        return false;
    }

    // Outside the window, or wider than a scroll view that does not scroll sideways.
    void lookOutside(QWidget *widget)
    {
        const QRect rect = inWindow(widget);
        if (rect.isEmpty())
            return;
        if (const QWidget *viewport = scrollViewport(widget)) {
            auto *area = static_cast<const QAbstractScrollArea *>(viewport->parentWidget());
            const QRect port = inWindow(viewport);
            if (area->horizontalScrollBar()->maximum() == 0
                && (rect.left() < port.left() - 1 || rect.right() > port.right() + 1))
                m_problems << QStringLiteral("outside: %1 runs past the sides of its scroll view (%2…%3 in %4…%5)")
                                  .arg(describe(widget)).arg(rect.left()).arg(rect.right()).arg(port.left()).arg(port.right());
            return;
        }
        if (!m_window->rect().contains(rect))
            m_problems << QStringLiteral("outside: %1 at %2,%3 %4×%5 lies outside its %6×%7 window")
                              .arg(describe(widget)).arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())
                              .arg(m_window->width()).arg(m_window->height());
    }

    void lookAtText(QWidget *widget)
    {
        // Cut-off text.
        if (const QString fit = fitProblem(widget); !fit.isEmpty())
            m_problems << QStringLiteral("clipped: %1 %2").arg(describe(widget), fit);
        // Text that does not show.
        const QRect area = inWindow(widget);
        if (const std::optional<Text> text = textOf(widget)) {
            const QImage with = shot(m_window, area);
            text->set(QString());
            const QImage without = shot(m_window, area);
            text->set(text->text);
            if (differing(with, without) < 3)
                m_problems << QStringLiteral("no text: %1 draws no visible text").arg(describe(widget));
        } else if (isControl(widget) && !widget->accessibleName().isEmpty() && !hasTextInside(widget)) {
            if (flat(shot(m_window, area)))
                m_problems << QStringLiteral("no text: %1 draws nothing").arg(describe(widget));
        }
    }

    // Keyboard focus that does not show. The window is told the keyboard
    // moves the focus, as a Tab press tells it (the style draws some focus
    // frames only then).
    void lookAtFocus(const QList<QWidget *> &widgets)
    {
        m_window->setAttribute(Qt::WA_KeyboardFocusChange);
        for (QWidget *widget : widgets) {
            if (QWidget *focused = QApplication::focusWidget())
                focused->clearFocus();
            settle();
            const QRect area = inWindow(widget).adjusted(-4, -4, 4, 4) & m_window->rect();
            const QImage before = shot(m_window, area);
            widget->setFocus(Qt::TabFocusReason);
            settle();
            const bool took = widget->hasFocus();
            const QImage after = shot(m_window, area);
            keepFocusPicture(widget, after);
            const int crossed = took ? ringOverInk(widget) : 0;
            widget->clearFocus();
            settle();
            if (took && differing(before, after) < 3)
                m_problems << QStringLiteral("focus: %1 looks the same with the keyboard focus").arg(describe(widget));
            if (crossed > 0)
                m_problems << QStringLiteral("focus: the ring of %1 crosses %2 pixels of its text or symbols")
                                  .arg(describe(widget)).arg(crossed);
            if (const QWidget *part = partAtItsEdge(FocusRing::framed(widget)))
                m_problems << QStringLiteral("focus: %1 lies in the ring's room at the edge of %2")
                                  .arg(describe(part), describe(widget));
        }
    }

    // What a control lays out at its edge, where its ring runs: a part of
    // its face that draws (a text, a picture, a symbol: a widget inside it
    // with none of its own) less than the ring's room inside its edge, as
    // far as it shows (a scroll view inside shows its lines in part). A part
    // as large as the control is its face's shape (a card's artwork), around
    // which the ring goes as around a capsule.
    static const QWidget *partAtItsEdge(const QWidget *control)
    {
        const int room = FocusRing::padding;
        const QRect inside = control->rect().adjusted(room, room, -room, -room);
        for (const QWidget *part : control->findChildren<QWidget *>()) {
            if (!part->isVisibleTo(control) || (part->focusPolicy() & Qt::TabFocus))
                continue;
            const QList<QWidget *> children = part->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
            if (std::any_of(children.cbegin(), children.cend(), [part](const QWidget *child) {
                    return child->isVisibleTo(part);
                }))
                continue;
            const QRect whole(part->mapTo(control, QPoint(0, 0)), part->size());
            if (whole == control->rect())
                continue;
            QRect area = whole;
            for (const QWidget *around = part->parentWidget(); around != control; around = around->parentWidget())
                area &= QRect(around->mapTo(control, QPoint(0, 0)), around->size());
            if (area.isEmpty())
                continue;
            if (!inside.contains(area))
                return part;
        }
        return nullptr;
    }

    // Controls shown only in part: with the keyboard focus each shows whole,
    // its ring clear of its text; scrolled back in part with the focus, its
    // ring is cut where it is, still clear of its text. The scroll views go
    // back after each.
    void lookAtFocusInPart(const QList<QWidget *> &widgets)
    {
        m_window->setAttribute(Qt::WA_KeyboardFocusChange);
        // A scroll view drops rows far from view as it scrolls.
        QList<QPointer<QWidget>> kept;
        for (QWidget *widget : widgets)
            kept.append(widget);
        for (const QPointer<QWidget> &widget : std::as_const(kept)) {
            if (!widget || !widget->isVisible())
                continue;
            QList<std::pair<QPointer<QScrollBar>, int>> bars;
            for (QScrollBar *bar : m_window->findChildren<QScrollBar *>())
                bars.append({bar, bar->value()});
            if (QWidget *focused = QApplication::focusWidget())
                focused->clearFocus();
            settle();
            widget->setFocus(Qt::TabFocusReason);
            settle();
            if (widget && widget->hasFocus()) {
                if (!howSeen(FocusRing::framed(widget)).whole())
                    m_problems << QStringLiteral("focus: %1 stays in part out of view with the keyboard focus")
                                      .arg(describe(widget));
                else if (const int crossed = ringOverInk(widget))
                    m_problems << QStringLiteral("focus: the ring of %1, scrolled into view, crosses %2 pixels of "
                                                 "its text or symbols").arg(describe(widget)).arg(crossed);
            }
            for (const auto &[bar, value] : std::as_const(bars)) {
                if (bar)
                    bar->setValue(value);
            }
            settle();
            if (widget && widget->hasFocus()) {
                if (const int crossed = ringOverInk(widget))
                    m_problems << QStringLiteral("focus: the ring of %1, scrolled in part out of view, crosses %2 "
                                                 "pixels of its text or symbols").arg(describe(widget)).arg(crossed);
            }
            if (widget)
                widget->clearFocus();
            settle();
        }
    }

    // How many pixels of the focus ring drawn now around `widget` land on
    // or next to what the control draws on its background (its text,
    // symbols, pictures): a pixel of its area, as it shows without the
    // ring, unlike the control's own background (the colour most of its
    // area has), what lies under the ring outside it and any blend of the
    // two.
    int ringOverInk(QWidget *widget)
    {
        auto *ring = m_window->findChild<QWidget *>(QStringLiteral("focusRing"), Qt::FindDirectChildrenOnly);
        if (!ring || !ring->isVisible() || FocusRing::current() != widget)
            return 0;
        // The part of the control that shows (a scroll view may show it in part).
        const QWidget *framed = FocusRing::framed(widget);
        const Seen seen = howSeen(framed);
        const QRect area = seen.shown;
        // The ring's frame as the window shows it, with and without the ring.
        const QRect frame = ring->geometry() & m_window->rect();
        if (frame.isEmpty() || area.isEmpty())
            return 0;
        ring->hide();
        const QImage bare = shot(m_window, frame);
        ring->show();
        QImage drawn(frame.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        ring->render(&drawn, QPoint(), QRegion(frame.translated(-ring->pos())), QWidget::RenderFlags());

        const QRect inside = area.translated(-frame.topLeft()) & bare.rect();
        auto mostCommon = [&](bool within) -> std::optional<QRgb> {
            QHash<QRgb, int> counts;
            for (int y = 0; y < bare.height(); ++y) {
                for (int x = 0; x < bare.width(); ++x) {
                    if (inside.contains(x, y) == within && (within || qAlpha(drawn.pixel(x, y)) > 0))
                        ++counts[bare.pixel(x, y)];
                }
            }
            std::optional<QRgb> best;
            int most = 0;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                if (it.value() > most) {
                    most = it.value();
                    best = it.key();
                }
            }
            return best;
        };
        // A pixel between the two (the control's edge, smoothed) is no ink.
        // Shown in part, the control's background is the one it had whole.
        std::optional<QRgb> own = mostCommon(true);
        if (seen.whole() && own)
            m_backgrounds.insert(framed, *own);
        else if (m_backgrounds.contains(framed))
            own = m_backgrounds.value(framed);
        const std::optional<QRgb> around = mostCommon(false);
        auto ink = [&](int x, int y) {
            if (!inside.contains(x, y) || !own)
                return false;
            const QRgb p = bare.pixel(x, y);
            const QRgb b = around.value_or(*own);
            const int channels[3][3] = {{qRed(p), qRed(*own), qRed(b)}, {qGreen(p), qGreen(*own), qGreen(b)},
                {qBlue(p), qBlue(*own), qBlue(b)}};
            // The blend of the two backgrounds nearest the pixel.
            double num = 0;
            double den = 0;
            for (const auto &c : channels) {
                num += double(c[0] - c[2]) * (c[1] - c[2]);
                den += double(c[1] - c[2]) * (c[1] - c[2]);
            }
            const double t = den > 0 ? std::clamp(num / den, 0.0, 1.0) : 1.0;
            double far = 0;
            for (const auto &c : channels)
                far = std::max(far, std::abs(c[0] - (t * c[1] + (1 - t) * c[2])));
            return far > 40;
        };
        int crossed = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                if (qAlpha(drawn.pixel(x, y)) < 96)
                    continue;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy) {
                    for (int dx = -1; dx <= 1 && !near; ++dx)
                        near = ink(x + dx, y + dy);
                }
                crossed += near;
            }
        }
        return crossed;
    }

    QWidget *m_window;
    bool m_focus;
    QStringList m_problems;
    QHash<const QWidget *, QPointer<QWidget>> m_looked;
    QHash<const QWidget *, QPointer<QWidget>> m_lookedInPart;
    // The background of each control the ring was looked at around whole.
    QHash<const QWidget *, QRgb> m_backgrounds;
};

// Everything wrong with what `window` shows, at every screenful.
QStringList audit(QWidget *window, bool focus = true)
{
    Looking looking(window, focus);
    looking.lookEverywhere();
    return looking.problems();
}

// A menu shown on the screen: inside the screen, and the screen wide enough
// for every item (a menu is as wide as its widest item, so an item is
// measured by its text and the room the menu gives around texts).
QStringList auditMenu(QMenu *menu)
{
    QStringList problems;
    const QRect screen = menu->screen()->availableGeometry();
    if (!screen.contains(menu->geometry()))
        problems << QStringLiteral("outside: menu %1 runs off the screen").arg(menu->objectName());
    const QFontMetrics metrics(menu->font());
    auto textOf = [](const QAction *action) {
        QString text = action->text();
        return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    };
    QList<QAction *> items;
    int widest = 0;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        items.append(action);
        widest = std::max(widest, metrics.horizontalAdvance(textOf(action)));
    }
    for (QAction *action : std::as_const(items)) {
        const QRect item = menu->actionGeometry(action);
        const int around = item.width() - widest;
        const QRect onScreen = QRect(menu->mapToGlobal(item.topLeft()), item.size()) & screen;
        const int needed = metrics.horizontalAdvance(textOf(action)) + around;
        if (needed > onScreen.width())
            problems << QStringLiteral("clipped: menu item \"%1\" needs %2 px, the screen shows %3")
                            .arg(textOf(action).left(60)).arg(needed).arg(onScreen.width());
    }
    return problems;
}

// Every button under `window`, shown or not: one of the kit's, and one Tab
// stop, with nothing inside it that Tab stops at.
QStringList auditButtons(QWidget *window)
{
    QStringList problems;
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!qobject_cast<KitButton *>(button))
            problems << QStringLiteral("kit: %1 is a %2, none of the kit's buttons")
                            .arg(describe(button), QString::fromLatin1(button->metaObject()->className()));
        if (!(button->focusPolicy() & Qt::TabFocus))
            continue;
        for (QWidget *inside : button->findChildren<QWidget *>()) {
            if (inside->focusPolicy() & Qt::TabFocus)
                problems << QStringLiteral("focus: %1 inside %2 is a Tab stop of its own")
                                .arg(describe(inside), describe(button));
        }
    }
    return problems;
}

// ---------------------------------------------------------------- the house

// The application as it starts: its delegate, panel and root view on a
// session of the preview house (or signed out, or looking for speakers),
// the Apple Music fixtures, notes whose services refuse on loopback.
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
            factories.makeNotes = UnreachableServices::trackNotes;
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
        QObject::connect(delegate->snapshotWriter(), &ControllerWidgetSnapshotWriter::snapshotWritten,
            [this](const ControllerWidgetSnapshot &snapshot) { snapshots.append(snapshot); });
        delegate->applicationDidFinishLaunching();
        settle();
        if (kind == Kind::guest) {
            QTRY_VERIFY(session().isBootstrapping() || session().isDiscovering());
            // The first show waits a bounded while for the start-up to end.
            rig.clock.advance(std::chrono::milliseconds(AppDelegate::firstShowWaitMs));
        } else {
            answered();
        }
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
        answered();
        settle();
    }
    MusicBrowserView *browser()
    {
        view->setShowingMusic(true);
        settle();
        answered();
        settle();
        return panel()->findChild<MusicBrowserView *>();
    }
    // Lets loads finish (the fixtures answer on the event loop).
    void idle()
    {
        for (int i = 0; i < 5; ++i) {
            settle();
            answered();
        }
    }
    // Fails the row unless every request of the session has been answered:
    // a screen still loading is not looked at.
    void answered() { QVERIFY2(rig.settle(), "the house still waits for an answer"); }
};

// What each row opens; returns the windows to look at.
struct Screen {
    House::Kind kind = House::Kind::preview;
    std::function<void(House &)> open;
};

// Plays "Beethoven: Symphony No. 7" (two lines) and fails a sign-in for
// want of keys, which leaves a note under the track header.
void playLongTitleUnderNote(House &house)
{
    for (const SonosFavorite &favorite : house.session().favorites()) {
        if (favorite.name == QLatin1String("Beethoven: Symphony No. 7"))
            house.session().play(favorite, HouseSession::PlaybackOrder::roomSettings);
    }
    house.idle();
    house.rig.auth->authorizeError = std::make_exception_ptr(SonosError::missingCredentials());
    house.click(QStringLiteral("connectSonos"));
    house.idle();
    QVERIFY(house.session().note().has_value());
}

// ---------------------------------------------------------------- discovering

// What the panel shows, as far as the way there goes: the screen, the pages
// on the browser's path, the sheet on top, a menu, the chosen tab of each
// group of tabs and what the text fields hold.
struct Shown {
    int screen = -1;
    QStringList pages;
    QString sheet;
    QPointer<QWidget> topSheet;
    // Everything the sheet host holds over its content (the sheets).
    QList<QPointer<QWidget>> overContent;
    bool menu = false;
    QStringList tabs;
    QStringList texts;

    bool operator==(const Shown &other) const
    {
        return screen == other.screen && pages == other.pages && sheet == other.sheet && menu == other.menu
            && tabs == other.tabs && texts == other.texts;
    }
};

bool isPane(int screen)
{
    using Kind = ControllerView::Screen;
    return screen == int(Kind::rooms) || screen == int(Kind::music) || screen == int(Kind::news);
}

SheetHost *sheetHost(House &house) { return house.panel()->findChild<SheetHost *>(); }

MusicNavigationStack *shownNavigation(House &house)
{
    auto *browser = house.panel()->findChild<MusicBrowserView *>();
    return browser && browser->isVisible() ? browser->navigation() : nullptr;
}

// A view's kind: its class and the control it opens on.
QString kindOf(QWidget *view)
{
    QWidget *first = TabOrder::first(view);
    return QString::fromLatin1(view->metaObject()->className()) + QLatin1Char('/')
        + (first ? first->objectName() : QString());
}

Shown shown(House &house)
{
    Shown now;
    now.screen = int(house.view->screen());
    if (MusicNavigationStack *stack = shownNavigation(house)) {
        for (int index = 1; index < stack->count(); ++index)
            now.pages << kindOf(stack->widget(index));
    }
    if (SheetHost *host = sheetHost(house); host && host->isPresenting()) {
        now.topSheet = host->topSheet();
        now.sheet = kindOf(now.topSheet);
        for (QWidget *layer : host->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (layer != host->content())
                now.overContent << layer;
        }
    }
    now.menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    for (QButtonGroup *group : house.panel()->findChildren<QButtonGroup *>()) {
        QAbstractButton *chosen = group->checkedButton();
        if (group->exclusive() && chosen && chosen->isVisible())
            now.tabs << chosen->objectName();
    }
    for (QLineEdit *field : house.panel()->findChildren<QLineEdit *>()) {
        if (field->isVisible() && !field->text().isEmpty())
            now.texts << field->objectName() + QLatin1Char('=') + field->text();
    }
    return now;
}

// What a press opened, going from `before` to `after`.
enum class Opening { none, pane, page, sheet, menu, tab, text };

Opening opened(const Shown &before, const Shown &after)
{
    if (after.menu && !before.menu)
        return Opening::menu;
    if (after.topSheet && !before.overContent.contains(after.topSheet))
        return Opening::sheet;
    if (after.pages.size() > before.pages.size())
        return Opening::page;
    if (isPane(after.screen) && !isPane(before.screen))
        return Opening::pane;
    if (after.screen == before.screen && after.pages == before.pages && after.sheet == before.sheet) {
        if (after.tabs != before.tabs)
            return Opening::tab;
        if (after.texts != before.texts)
            return Opening::text;
    }
    return Opening::none;
}

// The view a press opened.
QWidget *openedView(House &house, Opening opening)
{
    switch (opening) {
    case Opening::pane:
        return house.view->screenWidget();
    case Opening::page:
        return shownNavigation(house)->currentWidget();
    case Opening::sheet:
        return sheetHost(house)->topSheet();
    default:
        return nullptr;
    }
}

// One press on the way to a view: a button (where it sits, and which of
// the buttons that sit alike; a tab of a group), an item of the menu that
// shows (the `index`th), or a text typed into a field. Its name is the
// control's as the application's trace gives it.
struct Step {
    QString control;
    int index = 0;
    bool tab = false;
    QString item;
    QString text;
    QString name;
};

// The way to a view from the playing screen, what opens at its end and,
// for a pane, page or sheet, the control it opens on.
struct Route {
    QList<Step> steps;
    QString opens;
    QString first;

    QString name() const
    {
        QStringList names;
        for (const Step &step : steps) {
            if (!step.item.isEmpty())
                names << QStringLiteral("\"%1\"").arg(step.item);
            else if (!step.text.isEmpty())
                names << QStringLiteral("\"%1\" in %2").arg(step.text, step.name);
            else
                names << step.name;
        }
        return names.join(QStringLiteral(" › "));
    }
    // One line for the keyboard walk, which takes the same way on screen.
    QByteArray json() const
    {
        QJsonArray way;
        for (const Step &step : steps) {
            QJsonObject entry{{QStringLiteral("name"), step.name}};
            if (!step.item.isEmpty())
                entry.insert(QStringLiteral("item"), step.index);
            else if (!step.text.isEmpty())
                entry.insert(QStringLiteral("text"), step.text);
            else if (step.tab)
                entry.insert(QStringLiteral("tab"), true);
            way.append(entry);
        }
        const QJsonObject route{{QStringLiteral("steps"), way}, {QStringLiteral("opens"), opens},
            {QStringLiteral("first"), first}};
        return QJsonDocument(route).toJson(QJsonDocument::Compact);
    }
};

// A widget's name in the application's trace.
QString traceName(const QWidget *widget)
{
    return widget->objectName().isEmpty() ? QStringLiteral("(%1)").arg(QString::fromLatin1(widget->metaObject()->className()))
                                          : widget->objectName();
}

// A text the preview catalogue, library and favourites all hold.
const QString typedText = QStringLiteral("e");

// Where presses go now: the menu that shows, else the top sheet, else the
// panel.
QWidget *pressScope(House &house)
{
    if (SheetHost *host = sheetHost(house); host && host->isPresenting())
        return host->topSheet();
    return house.panel();
}

// The buttons a press may open something from, in the order the panel
// holds them: every button Tab reaches and every tab of a group (the arrow
// keys reach those), but none that quits.
QList<QAbstractButton *> pressable(House &house)
{
    QList<QAbstractButton *> buttons;
    for (QAbstractButton *button : pressScope(house)->findChildren<QAbstractButton *>()) {
        const bool tab = button->group() && button->group()->exclusive();
        if (button->isVisible() && button->isEnabled() && (TabOrder::reachable(button) || tab)
            && !button->objectName().startsWith(QLatin1String("quit")))
            buttons.append(button);
    }
    return buttons;
}

QList<QLineEdit *> typable(House &house)
{
    QList<QLineEdit *> fields;
    for (QLineEdit *field : pressScope(house)->findChildren<QLineEdit *>()) {
        if (field->isVisible() && field->isEnabled() && field->text().isEmpty())
            fields.append(field);
    }
    return fields;
}

// The items of the menu that shows that the arrow keys go to, in order.
QList<QAction *> menuItems()
{
    QList<QAction *> items;
    if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
        for (QAction *action : menu->actions()) {
            if (action->isVisible() && action->isEnabled() && !action->isSeparator())
                items.append(action);
        }
    }
    return items;
}

// An item a step may choose: none that quits, nor one that only opens a
// menu of its own.
bool choosable(const QAction *item)
{
    return !item->menu() && !item->text().startsWith(QLatin1String("Quit"));
}

template <typename T> Step stepFor(const QList<T *> &among, T *widget)
{
    Step step;
    step.control = describe(widget);
    for (T *other : among) {
        if (other == widget)
            break;
        step.index += describe(other) == step.control;
    }
    step.name = traceName(widget);
    return step;
}

template <typename T> T *located(const QList<T *> &among, const Step &step)
{
    int index = 0;
    for (T *widget : among) {
        if (describe(widget) == step.control && index++ == step.index)
            return widget;
    }
    return nullptr;
}

// Lets the house answer, and time pass for what waits for a pause (a
// search waits for the typing to stop).
void rest(House &house)
{
    house.idle();
    house.rig.clock.advance(std::chrono::seconds(1));
    house.idle();
}

// Presses `button` from the keyboard: Return with the focus on it.
void press(House &house, QAbstractButton *button)
{
    button->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    button->setFocus(Qt::TabFocusReason);
    settle();
    QTest::keyClick(button, Qt::Key_Return);
    house.idle();
}

// Takes one step; false when what it presses is not there.
bool take(House &house, const Step &step)
{
    if (!step.item.isEmpty()) {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        for (QAction *action : menuItems()) {
            if (choosable(action) && action->text() == step.item) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                house.idle();
                return true;
            }
        }
        return false;
    }
    if (!step.text.isEmpty()) {
        QLineEdit *field = located(typable(house), step);
        if (!field)
            return false;
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(field, step.text);
        rest(house);
        return true;
    }
    QAbstractButton *button = located(pressable(house), step);
    if (!button)
        return false;
    press(house, button);
    return true;
}

bool follow(House &house, const Route &route)
{
    for (const Step &step : route.steps) {
        if (!take(house, step))
            return false;
    }
    return true;
}

// Closes what shows beyond `before`, the ways its own controls do; true
// when the panel shows what it did before.
bool goBack(House &house, const Shown &before)
{
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    settle();
    if (SheetHost *host = sheetHost(house)) {
        while (host->isPresenting() && host->topSheet() != before.topSheet && host->dismiss())
            settle();
    }
    if (MusicNavigationStack *stack = shownNavigation(house)) {
        while (stack->path().size() > before.pages.size())
            stack->pop();
    }
    using Kind = ControllerView::Screen;
    if (isPane(int(house.view->screen())) && !isPane(before.screen)) {
        switch (house.view->screen()) {
        case Kind::rooms:
            house.view->setShowingRooms(false);
            break;
        case Kind::music:
            house.view->setShowingMusic(false);
            break;
        default:
            house.view->setShowingNews(false);
            break;
        }
    }
    rest(house);
    const Shown now = shown(house);
    if (now.tabs != before.tabs) {
        for (const QString &tab : before.tabs) {
            if (auto *button = house.find<QAbstractButton>(tab); button && !button->isChecked())
                button->click();
        }
        rest(house);
    }
    return shown(house) == before;
}

// The focus where a view opened from the keyboard must have it: on its
// first control, ringed. Empty when it is.
QString focusProblem(QWidget *view, const QString &how)
{
    QWidget *first = TabOrder::first(view);
    QWidget *focus = QApplication::focusWidget();
    if (!first)
        return QStringLiteral("%1 opens a view with no control").arg(how);
    if (focus != first)
        return QStringLiteral("%1 opens its view with the focus on %2, not its first control %3")
            .arg(how, focus ? describe(focus) : QStringLiteral("nothing"), describe(first));
    if (FocusRing::current() != first)
        return QStringLiteral("%1 opens its view with no ring on its first control %2").arg(how, describe(first));
    return {};
}

// The views a user opens, found by pressing every button of every view the
// preview house shows from the keyboard (and typing into its empty text
// fields), and what went wrong as they opened: each pane, page and sheet
// must open on its first control, give the focus back to its opener when
// it closes from its last control, and open on its first control again.
struct Discovery {
    QList<Route> routes;
    QStringList problems;
};

Discovery discover()
{
    Discovery found;
    QSet<QString> kinds;
    QList<Route> waiting{Route{}};
    while (!waiting.isEmpty()) {
        const Route route = waiting.takeFirst();
        auto house = std::make_unique<House>(House::Kind::preview);
        if (!follow(*house, route)) {
            found.problems << QStringLiteral("%1: the way there is gone").arg(route.name());
            continue;
        }
        Shown base = shown(*house);
        // What a step from here may be, looked for in the house as it stood.
        QList<Step> steps;
        if (base.menu) {
            const QList<QAction *> items = menuItems();
            for (QAction *item : items) {
                if (!choosable(item))
                    continue;
                Step step;
                step.item = item->text();
                step.index = int(items.indexOf(item));
                step.name = item->text();
                steps << step;
            }
        } else {
            const QList<QAbstractButton *> buttons = pressable(*house);
            for (QAbstractButton *button : buttons) {
                Step step = stepFor(buttons, button);
                step.tab = button->group() && button->group()->exclusive();
                steps << step;
            }
            const QList<QLineEdit *> fields = typable(*house);
            for (QLineEdit *field : fields) {
                Step step = stepFor(fields, field);
                step.text = typedText;
                steps << step;
            }
        }
        for (const Step &step : steps) {
            // Where an earlier press left the house elsewhere, or took away
            // what this one presses, the way here is taken again.
            auto again = [&] {
                house = std::make_unique<House>(House::Kind::preview);
                follow(*house, route);
                const Shown now = shown(*house);
                base.topSheet = now.topSheet;
                base.overContent = now.overContent;
            };
            if (!(shown(*house) == base))
                again();
            auto isThere = [&] { return !step.item.isEmpty() || !step.text.isEmpty() || located(pressable(*house), step); };
            if (!isThere())
                again();
            QAbstractButton *opener = step.item.isEmpty() && step.text.isEmpty() ? located(pressable(*house), step) : nullptr;
            if (!take(*house, step)) {
                found.problems << QStringLiteral("%1 › %2: not there on the way back").arg(route.name(), step.name);
                continue;
            }
            const Shown after = shown(*house);
            const Opening opening = opened(base, after);
            if (opening == Opening::none)
                continue;
            Route next = route;
            next.steps << step;
            next.first.clear();
            const QString how = next.name();
            QWidget *view = openedView(*house, opening);
            if (QWidget *first = view ? TabOrder::first(view) : nullptr)
                next.first = traceName(first);
            if (view && opener) {
                if (const QString problem = focusProblem(view, how); !problem.isEmpty())
                    found.problems << problem;
                // Closed from its last control, then opened again.
                if (QWidget *focus = QApplication::focusWidget())
                    QTest::keyClick(focus, Qt::Key_Backtab);
                settle();
                if (goBack(*house, base)) {
                    QWidget *back = QApplication::focusWidget();
                    if (!back || describe(back) != step.control || FocusRing::current() != back)
                        found.problems << QStringLiteral("%1 closes with the focus on %2, not back on its opener")
                                              .arg(how, back ? describe(back) : QStringLiteral("nothing"));
                    else if (take(*house, step) && (opening != Opening::pane || isPane(shown(*house).screen)))
                        if (const QString again = focusProblem(openedView(*house, opening), how + QStringLiteral(", again"));
                            !again.isEmpty())
                            found.problems << again;
                }
            }
            // Each kind of view is looked at once, however many ways lead there.
            const QString kind = opening == Opening::menu ? QStringLiteral("menu ") + step.name
                : opening == Opening::pane ? QStringLiteral("pane %1").arg(after.screen)
                : opening == Opening::page ? QStringLiteral("page ") + after.pages.constLast()
                : opening == Opening::sheet ? QStringLiteral("sheet ") + after.sheet
                : opening == Opening::tab ? QStringLiteral("tab ") + after.tabs.join(QLatin1Char(','))
                                          : QStringLiteral("text ") + step.name;
            if (!kinds.contains(kind)) {
                kinds.insert(kind);
                next.opens = kind.section(QLatin1Char(' '), 0, 0);
                found.routes << next;
                waiting << next;
            }
            goBack(*house, base);
        }
    }
    return found;
}

const Discovery &discovery()
{
    static const Discovery found = discover();
    return found;
}

// Tab once round what the panel shows (the top sheet while one shows), from
// the control that has the focus, or the first: every stop is a control,
// whole and ringed, never a container of controls (a scroll view, a
// section), each stop once, and the round passes every control there is.
QStringList auditTabRound(House &house)
{
    QWidget *scope = pressScope(house);
    house.panel()->setAttribute(Qt::WA_KeyboardFocusChange);
    QWidget *start = QApplication::focusWidget();
    if (!start || !scope->isAncestorOf(start) || !TabOrder::reachable(start)) {
        start = TabOrder::first(scope);
        if (!start)
            return {};
        start->setFocus(Qt::TabFocusReason);
        settle();
    }
    QList<QPointer<QWidget>> controls;
    for (QWidget *widget : scope->findChildren<QWidget *>()) {
        if (widget->isVisible() && TabOrder::reachable(widget) && !FocusRing::holdsControls(widget))
            controls << widget;
    }
    QStringList problems;
    QSet<const QWidget *> stops{start};
    QList<QPointer<QWidget>> order{start};
    bool round = false;
    for (int turn = 0; turn < 400 && !round; ++turn) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        QWidget *stop = QApplication::focusWidget();
        if (!stop) {
            problems << QStringLiteral("Tab: the focus went nowhere");
            break;
        }
        round = stop == start;
        if (round)
            break;
        if (stops.contains(stop)) {
            problems << QStringLiteral("Tab: %1 is stopped at twice in one round").arg(describe(stop));
            break;
        }
        stops.insert(stop);
        order << stop;
        if (FocusRing::current() != stop)
            problems << QStringLiteral("Tab: %1 has the focus without a ring").arg(describe(stop));
        else if (!howSeen(FocusRing::framed(stop)).whole())
            problems << QStringLiteral("Tab: %1 has the focus in part out of view").arg(describe(stop));
    }
    if (!round && problems.isEmpty())
        problems << QStringLiteral("Tab: no round back to %1 in 400 stops").arg(describe(start));
    // A container stopped at: controls inside it hold the focus after it,
    // or it holds some now.
    for (qsizetype at = 0; at < order.size(); ++at) {
        QWidget *stop = order.at(at);
        if (!stop)
            continue;
        const bool before = std::any_of(order.cbegin() + at + 1, order.cend(), [stop](const QPointer<QWidget> &later) {
            return later && stop->isAncestorOf(later);
        });
        const QList<QWidget *> inside = stop->findChildren<QWidget *>();
        const bool holds = std::any_of(inside.cbegin(), inside.cend(), [](const QWidget *widget) {
            return widget->isVisible() && TabOrder::reachable(widget);
        });
        if (before || holds)
            problems << QStringLiteral("Tab: %1 is a stop of its own around controls").arg(describe(stop));
    }
    for (const QPointer<QWidget> &control : std::as_const(controls)) {
        if (control && control->isVisible() && !stops.contains(control))
            problems << QStringLiteral("Tab: the round never reaches %1").arg(describe(control));
    }
    return problems;
}

QMap<QString, Screen> screens()
{
    using Kind = House::Kind;
    QMap<QString, Screen> table;
    table[QStringLiteral("controller: playing")] = {Kind::preview, [](House &) {}};
    // A title on two lines over a note: the sign-in keys are missing.
    table[QStringLiteral("controller: a note under a long title")] = {Kind::preview, playLongTitleUnderNote};
    // The same while the volume is worked: the dial takes more of the deck's
    // block, the header less.
    table[QStringLiteral("controller: a long title over the expanded volume")] = {Kind::preview, [](House &house) {
        playLongTitleUnderNote(house);
        auto *dial = house.panel()->findChild<VolumePlayDial *>();
        QVERIFY(dial);
        dial->setVolumeExpanded(true);
        house.idle();
    }};
    table[QStringLiteral("controller: lyrics shown")] = {Kind::preview, [](House &house) {
        house.view->setShowLyrics(true);
        house.idle();
    }};
    // The lyrics' lines, as a lyrics service would give them.
    table[QStringLiteral("controller: lyrics with lines")] = {Kind::preview, [](House &house) {
        house.view->setShowLyrics(true);
        house.idle();
        auto *lyrics = house.panel()->findChild<HardwareLyrics *>();
        auto *placeholder = house.panel()->findChild<TrackLyricsPlaceholder *>();
        QVERIFY(lyrics && placeholder);
        QList<TrackLine> lines;
        for (int i = 0; i < 12; ++i)
            lines.append({i, i * 4000, QStringLiteral("Walking home along the harbour, line %1").arg(i + 1)});
        lyrics->setLines(lines);
        lyrics->setPosition(9000);
        placeholder->hide();
        lyrics->show();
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
    table[QStringLiteral("music: Sonos favorites, suggestions open")] = {Kind::preview, [](House &house) {
        house.browser();
        house.click(QStringLiteral("musicTab-Sonos Favorites"));
        house.click(QStringLiteral("browseRecommendationsDisclosureToggle"));
        house.idle();
        auto *mood = house.find<QLineEdit>(QStringLiteral("recommendationMood"));
        QVERIFY(mood);
        mood->setText(QStringLiteral("Jazz for a rainy evening"));
        house.idle();
    }};
    // A search with no break point in it: the page keeps to the window, the
    // note under the field wraps.
    for (const auto &[tab, field] :
        {std::pair{"Apple Music Catalog", "appleCatalogSearch"}, std::pair{"Your Library", "appleLibrarySearch"}}) {
        table[QStringLiteral("music: %1, a long unbroken search").arg(QLatin1String(tab))] = {Kind::preview,
            [tab, field](House &house) {
                house.browser();
                house.click(QStringLiteral("musicTab-") + QLatin1String(tab));
                auto *text = house.find<QLineEdit>(QLatin1String(field));
                QVERIFY(text);
                text->setFocus(Qt::TabFocusReason);
                text->setText(QStringLiteral("nightwindow").repeated(22).left(240));
                rest(house);
            }};
    }
    table[QStringLiteral("signed out")] = {Kind::signedOut, [](House &house) { house.idle(); }};
    table[QStringLiteral("guest: finding rooms")] = {Kind::guest, [](House &) { settle(); }};
    for (const Route &route : discovery().routes) {
        table[QStringLiteral("opened: ") + route.name()] = {Kind::preview, [route](House &house) {
            QVERIFY2(follow(house, route), "the way there is gone");
        }};
    }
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

    // A row of labels in a sideways scroll view below the fold of another:
    // the last label, cut, shows whole only with the outer view scrolled
    // down and the inner one scrolled to its end.
    void theAuditLooksIntoNestedScrollViews()
    {
        QWidget window;
        window.resize(300, 300);
        auto *outer = new ScrollView(&window);
        outer->setGeometry(window.rect());
        outer->setWidgetResizable(true);
        auto *column = new QWidget;
        auto *stack = new QVBoxLayout(column);
        stack->addSpacing(500);
        auto *inner = new ScrollView;
        inner->setFixedHeight(60);
        inner->setWidgetResizable(true);
        auto *row = new QWidget;
        auto *labels = new QHBoxLayout(row);
        for (int i = 0; i < 6; ++i) {
            auto *label = new QLabel(i == 5 ? QStringLiteral("A label much longer than its room") : QStringLiteral("Fits"));
            label->setObjectName(QStringLiteral("label%1").arg(i));
            label->setFixedWidth(80);
            labels->addWidget(label);
        }
        inner->setWidget(row);
        stack->addWidget(inner);
        outer->setWidget(column);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settle();
        QVERIFY(inner->horizontalScrollBar()->maximum() > 0);
        const QStringList problems = audit(&window, false);
        QVERIFY2(problems.size() == 1 && problems.constFirst().contains(QStringLiteral("label5")),
            qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Every pane, page and sheet the preview house opens, found by pressing
    // every button of every view from the keyboard: opened, it has the focus
    // on its first control, ringed; closed from its last control, it gives
    // the focus back to its opener; opened again, it starts on its first
    // control again. The views found are looked at by `screen` too.
    void everyViewOpensOnItsFirstControl()
    {
        const Discovery &found = discovery();
        for (const Route &route : found.routes)
            qInfo("found: %s", route.json().constData());
        for (const QString &problem : found.problems)
            qWarning("%s", qPrintable(problem));
        QVERIFY(found.routes.size() > 1);
        QVERIFY2(found.problems.isEmpty(), qPrintable(QStringLiteral("%1 problems, listed above").arg(found.problems.size())));
    }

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
            if (QTest::currentTestFailed())
                return;
            house.rig.clock.advance(std::chrono::milliseconds(ControllerWidgetSnapshotWriter::delayMs));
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
            if (!QApplication::activePopupWidget())
                problems += auditTabRound(house);
            if (QMenu *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                keepPicture(name + QStringLiteral(" (menu)"), menu);
                problems += auditMenu(menu);
                problems += audit(menu, false);
                menu->close();
                settle();
            } else {
                problems += audit(house.panel());
            }
            problems += auditButtons(house.panel());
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
