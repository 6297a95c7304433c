#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

// The panel is the only window: sheets, popovers, alerts and confirmation
// dialogs are overlay pages inside it. SheetHost holds the panel's content
// and shows overlays over it, the newest on top, over a dimmed content, each
// on a plate of the look's chassis with the panel's round corners.
//
//   auto *host = new SheetHost(controllerView, panel);
//   host->present(new LinkSheet(...), [] { /* after it closed */ });
//   connect(host, &SheetHost::sizeHintChanged, panel, &Panel::fitToContent);
//
// While an overlay shows, sizeHint() grows to the overlay's ideal size (the
// panel resizes to it) and goes back after; minimumSizeHint() is the least
// size of the content and of each overlay. An Escape key press that reaches
// the host closes the top overlay; the panel calls dismiss() first when it
// handles Escape itself (true: an overlay closed, so the panel stays). A
// dismissed overlay is deleted later. Tab goes round the top overlay; an
// overlay's first control takes the focus when it shows, and the focus goes
// back to the control that opened it when it goes (FocusKeeper.h).
class SheetHost : public QWidget {
    Q_OBJECT
public:
    explicit SheetHost(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // Shows `sheet` on top (the host takes ownership).
    void present(QWidget *sheet, std::function<void()> onDismiss = {});
    bool dismiss();
    void dismissAll();
    bool isPresenting() const { return !m_sheets.empty(); }
    QWidget *topSheet() const;

    QSize sizeHint() const override;
    // The content's least size, and no overlay's smaller than its own.
    QSize minimumSizeHint() const override;

signals:
    void presentingChanged(bool presenting);
    void sizeHintChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QPointer<QWidget> sheet;
        std::function<void()> onDismiss;
    };
    void layoutChildren();
    // `measure` of the content, or of an overlay where that is larger.
    QSize largest(QSize (*measure)(const QWidget *)) const;

    QWidget *m_content;
    QWidget *m_scrim;
    std::vector<Entry> m_sheets;
};
