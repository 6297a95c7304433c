#pragma once

class QWidget;

// The focus always has a home. The keeper hears every way Qt takes the
// focus from a control: the control or one of its containers hidden, turned
// off or deleted, or the focus cleared to nothing while its window stays
// shown. Then:
//
// - where the control was in a view that closed with it (a page, a sheet,
//   a panel shown in place: see opens()), the focus goes back to the
//   view's opener;
// - else the focus waits on the nearest container still shown and on,
//   without a ring and without scrolling anything, and goes back to the
//   control when it is on and shown again (also after its window was hidden
//   and shown), or to a control of the same objectName that shows in its
//   place there; Tab, meanwhile, goes on from the control's place
//   (TabOrder.h). A control let go while it stays on and shown (a field
//   that clears its focus on Return) only leaves the focus waiting there.
//
// A container that lends its focus to another (Qt's focus proxy: the root
// view to the screen it shows) passes the waiting focus on to it.
//
//   LookKit::apply();                            // installs the keeper, once
//   FocusKeeper::opens(page);                    // the focused control opened `page`
//   FocusKeeper::enter(page);                    // shown: the focus goes into it
//   FocusKeeper::opens(lyricsPanel, lyricsKey);  // shown in place from `lyricsKey`
namespace FocusKeeper {

// Installs the keeper on the application; LookKit::apply() calls it.
// Calling it again does nothing.
void install();
bool installed();

// `view` opens from `opener`, by default the control that has the focus
// now (or that the focus waits for): when the view is hidden or deleted
// while the focus is inside it, the focus goes back to the opener, or waits
// near it while the opener is off or hidden.
void opens(QWidget *view, QWidget *opener = nullptr);

// `view` has opened in place of what had the focus (a page pushed over
// another, a pane shown in place of a screen), and takes the focus: on its
// first control when the keyboard moves the focus in its window (the ring
// shows there), else the view holds it itself, without a ring, and Tab
// starts at its first control. The same every time the view opens, wherever
// the focus was when it last closed.
void enter(QWidget *view);

// `view` closes now: the focus, where it is inside the view, on a container
// of it or nowhere, goes back to the view's opener as above, before the
// view hides. False when the view has no opener.
bool giveBack(QWidget *view);

// `control` lets the focus go (a search field on Return): the focus waits
// on the container around it, without a ring, and Tab goes on from it.
void release(QWidget *control);

// The control the focus waits for while it waits, or null.
QWidget *awaited();
// Where the focus waits for awaited(), or null.
QWidget *waitingOn();

} // namespace FocusKeeper
