/*
 * Draws menus, tooltips and scroll bars itself and passes whatever it does not handle to Fusion
 * through QProxyStyle. The metric, hint, size and sub-control overrides settle the geometry, and
 * the draw overrides paint inside it. Both sides share the constants and helpers of the anonymous
 * namespace, so a column added to the painting of a menu item has to be added to its size as well.
 * The style keeps no state of its own; the one setting per widget is a dynamic property on the
 * scroll area.
 */
#include "ChromeStyle/ChromeStyle.h"

#include "Platform/Icons.h"
#include "Platform/LookBasics.h"

#include <QAbstractScrollArea>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace {

// A menu item: its padding at either end, the column of the check mark,
// the room for an icon, a shortcut and a submenu's chevron, its least
// height; a separator's height.
constexpr int menuMargin = 5;
constexpr int itemPadding = 8;
constexpr int checkColumn = 20;
constexpr int iconSize = 16;
constexpr int iconGap = 8;
constexpr int shortcutGap = 24;
constexpr int chevronColumn = 16;
constexpr int itemHeight = 26;
constexpr int itemRadius = 6;
constexpr int separatorHeight = 9;
constexpr int thumbMinimum = 28;

constexpr const char *barsOverContentProperty = "scrollBarsOverContent";

// Whether the scroll view of `widget` (a scroll bar of it, or the view
// itself) has its bars over its content.
bool barsOverContent(const QWidget *widget)
{
    // Climbs from the widget to the nearest scroll area, whose property alone decides; a scroll
    // area further out is not asked. An unset property reads as false, and so does a null widget
    // or one with no scroll area above it.
    for (; widget; widget = widget->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(widget))
            return widget->property(barsOverContentProperty).toBool();
    }
    return false;
}

// The look's ink at `opacity`.
QColor inkAt(double opacity) { return LookBasics::withOpacity(LookBasics::ink(), opacity); }

// What a plate (menu, tooltip) is drawn with: white, an ink hairline.
const QColor plateFill = Qt::white;
// The ink is asked for on each call, at paint time, not during static initialisation.
QColor plateEdge() { return inkAt(0.14); }

QPainterPath roundedPath(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The window cut to rounded corners (a mask works without a compositor).
bool setRoundedMask(const QStyleOption *option, QStyleHintReturn *returnData, int radius)
{
    // False tells the caller that no region was filled in, which happens without an option or with
    // a return object of another type.
    auto *mask = qstyleoption_cast<QStyleHintReturnMask *>(returnData);
    if (!option || !mask)
        return false;
    // The curve is flattened and rounded to whole pixels, as a region has no partial coverage.
    mask->region = QRegion(roundedPath(QRectF(option->rect), radius).toFillPolygon().toPolygon());
    return true;
}

void paintPlate(QPainter *painter, const QRect &rect, int radius)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(plateEdge(), 1));
    painter->setBrush(plateFill);
    // A pen one pixel wide is centred on its path, so the half-pixel inset keeps the hairline on
    // whole pixels inside the rectangle: a width of 100 is stroked from 0.5 to 99.5.
    painter->drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter->restore();
}

// A scroll bar's parts: the whole bar is the groove, the thumb sits along
// it as the value says, the pages either side of it; no arrows.
QRect scrollBarPart(const QStyleOptionSlider *bar, QStyle::SubControl part)
{
    const QRect bounds = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? bounds.width() : bounds.height();
    // Widened to 64 bits, as maximum minus minimum can overflow an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int thumb = length;
    // The thumb takes the share of the bar that a page takes of the whole content. With a length
    // of 200, a page step of 100 and a range of 300 it is 200 * 100 / 400 = 50; with a range of
    // 1900 the share is 10 and the minimum of 28 wins. The lower bound is itself cut to the
    // length, since std::clamp needs its bounds in order on a very short bar. Without a range the
    // thumb fills the bar.
    if (range > 0)
        thumb = std::clamp(int(qint64(length) * bar->pageStep / (range + bar->pageStep)), std::min(thumbMinimum, length),
            length);
    // The thumb travels over the length it leaves free. In the example above, position 150 of 0 to
    // 300 over 150 free pixels gives a start of 75, so the page before it is 75 long and the page
    // after it takes the 75 pixels from 125.
    const int start =
        QStyle::sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb, bar->upsideDown);
    const auto along = [&](int from, int extent) {
        return horizontal ? QRect(bounds.left() + from, bounds.top(), extent, bounds.height())
                          : QRect(bounds.left(), bounds.top() + from, bounds.width(), extent);
    };
    QRect rect;
    switch (part) {
    case QStyle::SC_ScrollBarGroove:
        rect = bounds;
        break;
    case QStyle::SC_ScrollBarSlider:
        rect = along(start, thumb);
        break;
    case QStyle::SC_ScrollBarSubPage:
        rect = along(0, start);
        break;
    case QStyle::SC_ScrollBarAddPage:
        rect = along(start + thumb, length - start - thumb);
        break;
    // The arrow buttons end up here and get an empty rectangle.
    default:
        return {};
    }
    // Mirrors the part in a right-to-left layout; the parts of a vertical bar span its full width
    // and come back unchanged.
    return QStyle::visualRect(bar->direction, bounds, rect);
}

void paintMenuItem(const QStyleOptionMenuItem *item, QPainter *painter, bool underlineMnemonics)
{
    const QRect rect = item->rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        painter->setPen(QPen(inkAt(0.1), 1));
        // The half puts the line through the middle of a pixel row: for a separator 9 high with
        // its top at 0, the centre is row 4 and the line runs at 4.5.
        const qreal y = rect.center().y() + 0.5;
        painter->drawLine(QPointF(rect.left() + itemPadding, y), QPointF(rect.right() - itemPadding, y));
        painter->restore();
        return;
    }
    const bool enabled = item->state & QStyle::State_Enabled;
    const bool selected = enabled && (item->state & QStyle::State_Selected);
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(LookBasics::orange());
        painter->drawRoundedRect(QRectF(rect), itemRadius, itemRadius);
    } else if (item->state & QStyle::State_Selected) {
        // A disabled line the keys stopped at.
        painter->setPen(Qt::NoPen);
        painter->setBrush(inkAt(0.06));
        painter->drawRoundedRect(QRectF(rect), itemRadius, itemRadius);
    }
    const QColor ink = selected ? QColor(Qt::white) : enabled ? LookBasics::ink() : inkAt(0.35);
    const QColor secondary = selected ? QColor(Qt::white) : inkAt(enabled ? 0.5 : 0.25);

    // From here x moves past each column in use and `right` moves in from the other end; the text
    // gets what is between. With the row's left at 0 the text starts at 8, at 28 in a menu with
    // checkable items, at 52 with icons as well.
    int x = rect.left() + itemPadding;
    // The column is skipped for unchecked items too, so that the texts of one menu line up; the
    // icon column below works alike.
    if (item->menuHasCheckableItems) {
        if (item->checked)
            Icons::paint(*painter, QRectF(x, rect.top(), 14, rect.height()), QStringLiteral("checkmark"), ink, 12);
        x += checkColumn;
    }
    if (item->maxIconWidth > 0) {
        if (!item->icon.isNull())
            item->icon.paint(painter, QRect(x, rect.top(), iconSize, rect.height()), Qt::AlignCenter,
                enabled ? QIcon::Normal : QIcon::Disabled);
        x += iconSize + iconGap;
    }
    int right = rect.right() - itemPadding;
    if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
        Icons::paint(*painter, QRectF(right - 10, rect.top(), 10, rect.height()), QStringLiteral("chevron.right"),
            secondary, 10);
        right -= chevronColumn;
    }

    // Qt puts a shortcut after a tab in the item's text. Both halves are drawn into the same
    // rectangle from opposite ends, and the shortcutGap added in sizeFromContents leaves room
    // between them.
    const qsizetype tab = item->text.indexOf(QLatin1Char('\t'));
    const QString text = tab < 0 ? item->text : item->text.left(tab);
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip
        | (underlineMnemonics ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
    painter->setFont(item->font);
    // QRect::right() is the last pixel inside, hence the + 1. A row too narrow for its columns
    // gives a width of 0, not a negative one.
    const QRect textRect(x, rect.top(), std::max(0, right - x + 1), rect.height());
    if (tab >= 0) {
        painter->setPen(secondary);
        painter->drawText(textRect, flags | Qt::AlignRight, item->text.mid(tab + 1));
    }
    painter->setPen(ink);
    painter->drawText(textRect, flags | Qt::AlignLeft, text);
    painter->restore();
}

} // namespace

// QProxyStyle takes ownership of the Fusion style created here.
ChromeStyle::ChromeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

// Only marks the scroll area, which must not be null; pixelMetric finds the mark when the overlap
// is next asked for.
void ChromeStyle::setBarsOverContent(QAbstractScrollArea *scroll)
{
    scroll->setProperty(barsOverContentProperty, true);
}

int ChromeStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_MenuPanelWidth:
        return 0;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
        return menuMargin;
    case PM_ToolTipLabelFrameWidth:
        return 5;
    case PM_ScrollBarExtent:
        return scrollBarWidth;
    case PM_ScrollBarSliderMin:
        return thumbMinimum;
    // An overlap as wide as the bar itself puts the whole bar over the content; other scroll areas
    // keep Fusion's answer.
    case PM_ScrollView_ScrollBarOverlap:
        if (barsOverContent(widget))
            return scrollBarWidth;
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int ChromeStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
    QStyleHintReturn *returnData) const
{
    switch (hint) {
    case SH_Menu_Mask:
        return setRoundedMask(option, returnData, menuRadius);
    case SH_ToolTip_Mask:
        return setRoundedMask(option, returnData, tooltipRadius);
    case SH_Menu_AllowActiveAndDisabled:
        // The arrow keys stop at a menu's disabled lines too (a level, a
        // version), so that a screen reader reads them; they do nothing.
        return true;
    default:
        break;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

// Adds the same columns that paintMenuItem takes off again. An incoming width of 100 with
// checkable items in the menu and a shortcut becomes 100 + 16 + 20 + 24 = 160. An incoming height
// of 16 gives 26, the least height, and one of 20 gives 28.
QSize ChromeStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
    const QWidget *widget) const
{
    if (type == CT_MenuItem) {
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            if (item->menuItemType == QStyleOptionMenuItem::Separator)
                return QSize(size.width(), separatorHeight);
            int width = size.width() + 2 * itemPadding;
            if (item->menuHasCheckableItems)
                width += checkColumn;
            if (item->maxIconWidth > 0)
                width += iconSize + iconGap;
            if (item->text.contains(QLatin1Char('\t')))
                width += shortcutGap;
            if (item->menuItemType == QStyleOptionMenuItem::SubMenu)
                width += chevronColumn;
            return QSize(width, std::max(size.height() + 8, itemHeight));
        }
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

// drawComplexControl takes its thumb from the same helper, so the part reported here and the part
// painted stay together.
QRect ChromeStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
    const QWidget *widget) const
{
    if (control == CC_ScrollBar) {
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option))
            return scrollBarPart(bar, subControl);
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

void ChromeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
    const QWidget *widget) const
{
    switch (element) {
    case PE_PanelMenu:
        if (qobject_cast<const QMenu *>(widget)) {
            paintPlate(painter, option->rect, menuRadius);
            return;
        }
        break;
    // The plate already carries its edge; passing the frame on would let Fusion add its own.
    case PE_FrameMenu:
        if (qobject_cast<const QMenu *>(widget))
            return;
        break;
    case PE_PanelTipLabel:
        paintPlate(painter, option->rect, tooltipRadius);
        return;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ChromeStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
    const QWidget *widget) const
{
    switch (element) {
    case CE_MenuItem:
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            // Asked through proxy(), so that a style wrapped around this one can answer first.
            paintMenuItem(item, painter, proxy()->styleHint(SH_UnderlineShortcut, option, widget));
            return;
        }
        break;
    case CE_MenuEmptyArea:
        return;
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void ChromeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
    const QWidget *widget) const
{
    if (control == CC_ScrollBar) {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        // With nothing to scroll the bar stays blank, and returning here also keeps Fusion from
        // drawing its own.
        if (!bar || bar->maximum <= bar->minimum)
            return;
        // A bar 10 wide gives a thumb 6 wide with an end radius of 3. The inset shortens the thumb
        // by 4 as well, so a tiny bar can leave nothing to draw.
        const QRectF thumb =
            QRectF(scrollBarPart(bar, SC_ScrollBarSlider)).adjusted(thumbInset, thumbInset, -thumbInset, -thumbInset);
        if (thumb.isEmpty())
            return;
        const bool active = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
        const qreal radius = std::min(thumb.width(), thumb.height()) / 2;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(inkAt(active ? 0.7 : 0.5));
        painter->drawRoundedRect(thumb, radius, radius);
        painter->restore();
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}
