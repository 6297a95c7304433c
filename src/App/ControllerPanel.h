#pragma once

#include "LookKit/Hardware.h"
#include "LookKit/ScrollView.h"
#include "Platform/Clock.h"
#include "Platform/Tasks.h"

#include <QScrollArea>
#include <QSize>
#include <QSizeF>
#include <QWidget>

#include <functional>

class ConfigureWatch;

// The one switch through which the root view allows or forbids scrolling
// of the panel's content.
class ControllerScrollControlling {
public:
    virtual ~ControllerScrollControlling() = default;
    virtual bool allowsScrolling() const = 0;
    virtual void setAllowsScrolling(bool allows) = 0;
};

// The controller: one frameless window that stays on top on every desktop,
// skips the taskbar and the pager, and drops down from the tray icon. It is
// made once and only shown and hidden. Every hide, by any caller and by the
// Escape key, reports `onVisibilityChange(false)`; showing reports nothing.
// A new size takes one step: the window shows what it showed until the
// window system answers, then the content is drawn whole for the size the
// window has (the one asked for, or another the window manager chose) and
// the window cut round to it.
class ControllerPanel : public QWidget {
    Q_OBJECT
public:
    // How long the window keeps showing what it showed while the window
    // system has yet to answer a new size; then the content is drawn anyway.
    static constexpr int answerWaitMs = 250;
    // The content size the panel is made with, and placed for before its
    // content tells its own.
    static constexpr QSize defaultContentSize{340, 620};

    explicit ControllerPanel(Clock &clock = Clock::system(), QWidget *parent = nullptr);
    ~ControllerPanel() override;

    std::function<void(bool)> onVisibilityChange;
    // Whether a compositing manager shows the window's translucent corners;
    // without one the window is cut round. By default the X server is asked.
    std::function<bool()> compositing;
    // Asked first on Escape: true when it closed something (an overlay), so
    // the panel stays.
    std::function<bool()> onEscape;

    // Hides the panel (and so reports the change).
    void orderOut();
    // Shows it in front and gives it the keyboard.
    void orderFront();

    // Places the panel and asks the window system for a size the window
    // then keeps (the window manager may round it as it grants it, but not
    // resize it later). What shows follows the size the window gets.
    void setFrame(const QRect &frame);

    // The window system has answered a request for the window's place or
    // size, whether or not it changed them (an X11 ConfigureNotify): what
    // the window shows is drawn for the size it has.
    void windowAnswered();

    // Sets `widget` as the panel's content, filling it.
    void setContent(QWidget *widget);
    QWidget *content() const { return m_content; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Tab follows the order the controls are seen in, also from the panel
    // itself when no control has the focus yet.
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The window's own resizes, as the window system reports them.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Keeps what the window shows until the window system answers a new
    // size, or until the answer is overdue.
    void hold();
    // After an answer: the widget takes the size the window has, and shows
    // it whole unless a newer size has been asked for since.
    void takeAnswer();
    // Ends a hold: the window cut round to the size the widget has, then
    // drawn whole.
    void showWhole();
    void cutRound();

    Clock &m_clock;
    QWidget *m_content = nullptr;
    // The window system's answers that Qt does not pass on (X11 only).
    ConfigureWatch *m_configureWatch = nullptr;
    // The size the window system last reported for the window.
    QSize m_windowSize;
    // Ends a hold whose answer is overdue.
    TaskHandle<void> m_answerWait;
};

class ControllerScrollView;

// The panel's content: a light surface with 24-point rounded corners that
// holds the root view in a scroll view. When the panel is shorter than the
// root view's size (the preferred content size), the root view is laid out
// at the panel's height, never below its least height (its minimum size
// hint), and the rest scrolls: by the scroll bar, which shows whenever
// there is more to see, and by the wheel and the keys while scrolling is
// allowed.
class ControllerGlassHost : public QWidget, public ControllerScrollControlling {
    Q_OBJECT
public:
    static constexpr double cornerRadius = Hardware::panelRadius;

    explicit ControllerGlassHost(QWidget *rootView, QWidget *parent = nullptr);

    QWidget *rootView() const { return m_hosting; }
    QScrollArea *scrollView() const;

    QSizeF preferredContentSize() const { return m_preferredContentSize; }
    // `frame`: the size asked of the window for it (smaller where the screen
    // has no room for all of it). Where the window system gives the window
    // another size, the content takes the difference too.
    void setPreferredContentSize(QSizeF size, QSize frame = {});

    bool allowsScrolling() const override { return m_allowsScrolling; }
    void setAllowsScrolling(bool allows) override;
    // While the panel walks to a new size no scroll bar shows.
    void setResizing(bool resizing);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateDocumentSize();
    void updateScrollBars();

    ControllerScrollView *m_scroll = nullptr;
    QWidget *m_document = nullptr;
    QWidget *m_hosting = nullptr;
    QSizeF m_preferredContentSize;
    QSize m_frameSize;
    bool m_allowsScrolling = true;
    bool m_resizing = false;
};

// A scroll view whose wheel and keyboard scrolling can be switched off; its
// bar stands over the content's edge.
class ControllerScrollView : public ScrollView {
    Q_OBJECT
public:
    explicit ControllerScrollView(QWidget *parent = nullptr);
    bool allowsScrolling = true;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
