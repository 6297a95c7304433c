#pragma once

#include "BrowserKit/MusicDestination.h"
#include "LookKit/KitButton.h"
#include "Sonos/AppleMusicAction.h"
#include "Sonos/AppleSonosIdentity.h"

#include <functional>

// A button that hands one Apple Music item to the chosen room: play,
// shuffle, play next or append, through HouseSession::playAppleMusic. The
// label is the caller's: the button draws nothing of its own, and its
// accessible texts are set by the embedding view on the button. The button
// alone takes the focus; nothing of the label does.
//
//   auto *play = new AppleSonosPlayButton(environment, item.sonosIdentity(), AppleMusicAction::play,
//       [](QWidget *parent) { return symbolLabel("play.fill", Hardware::orange(), 16, parent); }, this);
//   Accessibility::describe(play, "playAlbum", "Play " + item.title);
//
// Disabled while the session's `musicQueueBusy` is set. The play request
// runs in a task that holds the session and the identity only, so it goes on
// when the button is destroyed.
class AppleSonosPlayButton : public KitButton {
    Q_OBJECT
public:
    // Builds the label, parented to the button; clicks pass through it.
    using Label = std::function<QWidget *(QWidget *parent)>;

    AppleSonosPlayButton(MusicEnvironment environment, AppleSonosIdentity identity, AppleMusicAction action,
        const Label &label, QWidget *parent = nullptr);

    const AppleSonosIdentity &identity() const { return m_identity; }
    AppleMusicAction action() const { return m_action; }
    QWidget *label() const { return m_label; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void playNow();

    MusicEnvironment m_environment;
    AppleSonosIdentity m_identity;
    AppleMusicAction m_action;
    QWidget *m_label = nullptr;
};

// Starts `action` on `identity` in a task of its own that holds only the
// session (by a guarded pointer) and the identity; returns at once.
// With `from`, a play or a shuffle that leaves what plays as it was (the
// same track goes on) is told from there, in the words shown ("Shuffle on.
// Night Window, Juniper Vale"): nothing else would say it.
void startAppleMusicAction(HouseSession *session, const AppleSonosIdentity &identity, AppleMusicAction action,
    QWidget *from = nullptr);

// Keeps `control` enabled only while `session` exists and is not busy with
// a playback command (its `musicQueueBusy`), from now on.
void followMusicQueueBusy(QWidget *control, HouseSession *session);
