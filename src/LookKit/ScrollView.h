#pragma once

#include <QScrollArea>

// The kit's scroll view: a QScrollArea that leaves scrolling to the focused
// control to the focus ring, which scrolls the control it goes to whole
// into view with the ring's room (FocusRing.h). Qt's own scroll area also
// scrolls to the focus widget, 50 px around it, whenever the focus passes
// through it to the next control: a second scroll on each Tab, and a
// container the focus waits on scrolled into the middle. This one moves
// the focus as any widget does and scrolls nothing for it.
//
// It is a view of controls, never a Tab stop of its own, whatever it holds
// at the moment (rows made only as they come near, none yet): Tab goes to
// its controls. A click gives it the focus, and the arrow and page keys
// scroll it then. A scroll view of text to read, which the keyboard scrolls
// from a Tab stop of its own, takes Tab focus itself:
//
//   auto *scroll = new ScrollView(page);
//   scroll->setWidget(column);
//   lyrics->setFocusPolicy(Qt::StrongFocus);   // a text to read
class ScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit ScrollView(QWidget *parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
};
