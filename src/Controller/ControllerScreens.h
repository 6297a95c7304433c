#pragma once

#include "LookKit/KitButton.h"

#include <QWidget>

#include <functional>

class CapsuleButton;
class ClampedLabel;
class ControllerView;
class ControllerVolumeGesture;
class HouseSession;
class PlainButton;
class PreviewConnectionNotice;
class QMenu;
class QLabel;
class RefreshCoalescer;
class TrackHeader;

// A stand-in page for a screen built elsewhere: its title and a close button.
QWidget *makeStandInPage(const QString &title, const QString &identifier, std::function<void()> onClose);

// The screen while no house is loaded: connect, find speakers on the local
// network, preview, the session's note and Quit.
class SignedOutScreen : public QWidget {
    Q_OBJECT
public:
    explicit SignedOutScreen(HouseSession &session, QWidget *parent = nullptr);

private:
    void refresh();

    HouseSession &m_session;
    CapsuleButton *m_connect = nullptr;
    CapsuleButton *m_local = nullptr;
    QLabel *m_note = nullptr;
    RefreshCoalescer *m_refresh = nullptr;
};

// One footer key: a symbol, lit in orange while active.
class FooterKey : public KitButton {
    Q_OBJECT
public:
    FooterKey(const QString &symbol, const QString &title, const QString &identifier, std::function<void()> action,
        QWidget *parent = nullptr);
    // Lit state; nothing for a key without one.
    void setActive(std::optional<bool> active);
    QSize sizeHint() const override { return {80, 44}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    std::optional<bool> m_active;
};

// The main screen: room and news buttons and the options menu, the preview
// notice, the deck card with the track header and the footer. Space without
// modifiers plays or pauses while the focus is on it.
class PlayingScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 700;

    explicit PlayingScreen(ControllerView &view, QWidget *parent = nullptr);

    QWidget *deck() const { return m_deck; }
    QWidget *grille() const { return m_grille; }
    ControllerVolumeGesture *volumeGesture() const { return m_volumeGesture; }
    QMenu *optionsMenu() const { return m_options; }
    // The bass entries as they show now (rebuilt when the menu opens and
    // while it is open).
    QMenu *bassMenu() const { return m_bass; }

    // "Version 2.1 (57)"; without a build number "Version 2.1", without a
    // version "Version 1.0".
    static QString versionLine(const QString &version, const QString &build);
    static QString versionLine();

private:
    void refresh();
    void rebuildDeck();
    void rebuildOptions();
    void rebuildBass();

    ControllerView &m_view;
    HouseSession &m_session;
    PlainButton *m_room = nullptr;
    ClampedLabel *m_roomTitle = nullptr;
    PreviewConnectionNotice *m_notice = nullptr;
    QWidget *m_card = nullptr;
    QWidget *m_deck = nullptr;
    bool m_deckForPreview = false;
    FooterKey *m_shuffle = nullptr;
    FooterKey *m_repeat = nullptr;
    QWidget *m_grille = nullptr;
    ControllerVolumeGesture *m_volumeGesture = nullptr;
    PlainButton *m_optionsButton = nullptr;
    QMenu *m_options = nullptr;
    QMenu *m_bass = nullptr;
    RefreshCoalescer *m_refresh = nullptr;
};
