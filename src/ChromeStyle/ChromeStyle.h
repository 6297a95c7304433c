#pragma once

#include <QProxyStyle>

class QAbstractScrollArea;

// The style of the chrome Qt draws itself around the content: Fusion with
// menus, tooltips and scroll bars drawn in the look's language, for the
// application's windows and the desktop widget host's alike (the colours and
// fonts come from LookBasics):
// - Menus: a white plate with the look's corners (the window itself is cut
//   round), ink texts, the item under the pointer on an orange rounded fill,
//   and the look's check mark instead of a check box or a radio bullet; the
//   arrow keys stop at a disabled line too, shown on a quiet fill.
// - Tooltips: a white plate with rounded corners and ink text.
// - Scroll bars: thin, no arrows and no track, an ink thumb that stands out
//   from the chassis; beside the content, or over its edge in a scroll view
//   that asks for it (setBarsOverContent).
//
// The application sets the look kit's KitStyle (LookKit/KitStyle.h), this
// style with the keyboard's focus left to the focus ring; the widget host
// sets this one.
//
//   QApplication::setStyle(new ChromeStyle);
class ChromeStyle : public QProxyStyle {
    Q_OBJECT
public:
    ChromeStyle();

    // The corner radius of a menu and of a tooltip.
    static constexpr int menuRadius = 10;
    static constexpr int tooltipRadius = 6;
    // The width of a scroll bar, and how far its thumb keeps from the edges.
    static constexpr int scrollBarWidth = 10;
    static constexpr int thumbInset = 2;

    // The scroll bars of `scroll` stand over the edge of its content instead
    // of beside it: the content keeps its width (no horizontal bar for what
    // a vertical one takes) and leaves the bar its room along its edge.
    static void setBarsOverContent(QAbstractScrollArea *scroll);

    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
        const QWidget *widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
        QStyleHintReturn *returnData = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
        const QWidget *widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
        const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
        const QWidget *widget = nullptr) const override;
};
