/*
 * Starts Apple Music actions on the session and keeps the controls that offer them enabled or
 * disabled. startAppleMusicAction() runs one action in a detached task and compares the session's
 * track before and after to decide whether to announce it. followMusicQueueBusy() ties a control
 * to the session's busy flag. AppleSonosPlayButton joins the two behind a click, and its whole
 * look comes from a label widget made by the caller's function.
 */
#include "AppleMusic/Views/AppleSonosPlayButton.h"

#include "LookKit/Accessibility.h"
#include "Platform/RefreshCoalescer.h"
#include "Platform/Tasks.h"
#include "Session/HouseSession.h"

#include <QLayout>
#include <QVBoxLayout>

void startAppleMusicAction(HouseSession *session, const AppleSonosIdentity &identity, AppleMusicAction action,
    QWidget *from)
{
    if (!session)
        return;
    // Playing next and appending leave this false, so they are not announced.
    const bool tells = from && (action == AppleMusicAction::play || action == AppleMusicAction::shuffle);
    startDetached([guard = QPointer<HouseSession>(session), identity, action, tells,
                      teller = QPointer<QWidget>(from)](CancelToken) -> QCoro::Task<void> {
        if (!guard)
            co_return;
        // Read before the await, because afterwards the session may already show the new track.
        const QString title = guard->title();
        const QString artist = guard->artist();
        const bool playing = guard->isPlaying();
        co_await guard->playAppleMusic(identity, action);
        // The session and the widget can both be destroyed during the await, so they are tested
        // again. A note on the session also ends the task without an announcement.
        if (!tells || !guard || !teller || guard->note())
            co_return;
        // Another track or a start is told as it shows; the same one going on is not.
        if (guard->title() != title || guard->artist() != artist || guard->isPlaying() != playing || title.isEmpty())
            co_return;
        // Reached when the same track was playing, or paused, before and after. Title "A" by "B"
        // is told as "A, B", and as "A" alone without an artist.
        const QString track = artist.isEmpty() ? title : title + QStringLiteral(", ") + artist;
        Accessibility::tell(teller, action == AppleMusicAction::shuffle ? QStringLiteral("Shuffle on. ") + track : track);
    });
}

void followMusicQueueBusy(QWidget *control, HouseSession *session)
{
    const QPointer<HouseSession> watched(session);
    auto *refresh = new RefreshCoalescer(
        [control, watched] { control->setEnabled(watched && !watched->musicQueueBusy()); }, control);
    if (session)
        refresh->watch(session, &HouseSession::musicQueueBusyChanged);
    // Sets the state now, since the watch reacts only to later changes. Without a session the
    // control stays disabled.
    control->setEnabled(session && !session->musicQueueBusy());
}

AppleSonosPlayButton::AppleSonosPlayButton(MusicEnvironment environment, AppleSonosIdentity identity,
    AppleMusicAction action, const Label &label, QWidget *parent)
    : KitButton(parent), m_environment(std::move(environment)), m_identity(std::move(identity)), m_action(action)
{
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The function may be empty or return null; the button then has no face but still works.
    if (label)
        m_label = label(this);
    if (m_label) {
        m_label->setParent(this);
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The button is the one stop Tab makes: nothing of its label takes
        // the focus (a face drawn by a kit button would be a second stop).
        m_label->setFocusPolicy(Qt::NoFocus);
        for (QWidget *part : m_label->findChildren<QWidget *>())
            part->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(m_label);
    }
    connect(this, &QAbstractButton::clicked, this, &AppleSonosPlayButton::playNow);
    followMusicQueueBusy(this, m_environment.session);
}

void AppleSonosPlayButton::playNow()
{
    // A click queued before the session turned busy still counts as refused.
    HouseSession *session = m_environment.session;
    if (!session || session->musicQueueBusy())
        return;
    startAppleMusicAction(session, m_identity, m_action, this);
}

// The size methods ask the layout, so the button takes the size its label wants, including a
// height that depends on the width.
QSize AppleSonosPlayButton::sizeHint() const { return layout()->totalSizeHint(); }

QSize AppleSonosPlayButton::minimumSizeHint() const { return layout()->totalMinimumSize(); }

bool AppleSonosPlayButton::hasHeightForWidth() const { return layout()->hasHeightForWidth(); }

int AppleSonosPlayButton::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void AppleSonosPlayButton::paintEvent(QPaintEvent *)
{
    // The label draws the button.
}
