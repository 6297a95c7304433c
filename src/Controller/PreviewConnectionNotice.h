#pragma once

#include <QWidget>

#include <functional>

class PlainButton;
class Spinner;

// The one-line banner shown while the program runs in preview mode:
// "Preview", then a spinner while connecting or a "Connect Sonos" button,
// then an "Exit preview" close button when an exit action is given. It
// only runs the actions it was given; the host places it (no background or
// padding of its own) and calls setConnecting when the sign-in state flips.
//
//   auto *notice = new PreviewConnectionNotice(session->isSigningIn(),
//       [] { /* start connect */ }, [session] { session->leavePreview(); }, this);
//
// Children: "previewTitle", "connectSonos", "previewConnecting" (the
// spinner), "exitPreview".
class PreviewConnectionNotice : public QWidget {
    Q_OBJECT
public:
    PreviewConnectionNotice(bool connecting, std::function<void()> connect, std::function<void()> exit = {},
                            QWidget *parent = nullptr);

    bool connecting() const { return m_connecting; }
    void setConnecting(bool connecting);

private:
    bool m_connecting = false;
    PlainButton *m_connect;
    Spinner *m_spinner;
    PlainButton *m_exit = nullptr;
};
