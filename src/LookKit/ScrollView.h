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
//   auto *scroll = new ScrollView(page);
//   scroll->setWidget(column);
class ScrollView : public QScrollArea {
    Q_OBJECT
public:
    using QScrollArea::QScrollArea;

protected:
    bool focusNextPrevChild(bool next) override;
};
