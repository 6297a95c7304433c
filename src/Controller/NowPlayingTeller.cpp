/*
 * Compares the session's present state with the snapshot last told and speaks the differences as
 * one sentence. Session and view signals go to a coalescer, which calls refresh(); that takes a
 * fresh snapshot through now(), gathers the parts that changed and keeps the snapshot for the next
 * comparison.
 */
#include "Controller/NowPlayingTeller.h"

#include "Controller/ControllerView.h"
#include "Controller/TrackHeader.h"
#include "LookKit/Accessibility.h"
#include "Platform/RefreshCoalescer.h"
#include "Session/HouseSession.h"

#include <QStringList>

NowPlayingTeller::NowPlayingTeller(ControllerView &view) : QObject(&view), m_view(view)
{
    HouseSession &session = view.session();
    auto *refresh = new RefreshCoalescer([this] { this->refresh(); }, this);
    for (auto signal : {&HouseSession::titleChanged, &HouseSession::artistChanged, &HouseSession::isPlayingChanged,
             &HouseSession::mutedChanged})
        refresh->watch(&session, signal);
    refresh->watch(&view, &ControllerView::showLyricsChanged);
    // The state at construction is the baseline, so only later changes are told.
    m_seen = now();
}

QString NowPlayingTeller::trackText(const HouseSession &session)
{
    const QString title = TrackHeader::titleText(session);
    return session.artist().isEmpty() || session.title().isEmpty() ? title : title + QStringLiteral(", ") + session.artist();
}

NowPlayingTeller::Seen NowPlayingTeller::now() const
{
    const HouseSession &session = m_view.session();
    return {session.title(), session.artist(), session.isPlaying(), session.muted(), m_view.showLyrics()};
}

void NowPlayingTeller::refresh()
{
    const Seen seen = now();
    QStringList told;
    if (seen.playing != m_seen.playing)
        told << (seen.playing ? tr("Playing") : tr("Paused"));
    if (seen.muted != m_seen.muted)
        told << (seen.muted ? tr("Muted") : tr("Unmuted"));
    if (seen.lyrics != m_seen.lyrics)
        told << (seen.lyrics ? tr("Lyrics shown") : tr("Lyrics hidden"));
    // A track is told as it comes, not as its title clears on the way (nor
    // again when the same one comes back after).
    const bool track = !seen.title.isEmpty() && (seen.title != m_seen.title || seen.artist != m_seen.artist);
    if (track)
        told << trackText(m_view.session());
    // While the title is empty the old title and artist stay in m_seen: A, empty, A tells no
    // track, while A, empty, B tells B once.
    if (seen.title.isEmpty()) {
        m_seen.playing = seen.playing;
        m_seen.muted = seen.muted;
        m_seen.lyrics = seen.lyrics;
    } else {
        m_seen = seen;
    }
    // Nothing is told while the panel is hidden.
    Accessibility::tell(&m_view, told.join(QStringLiteral(". ")));
}
