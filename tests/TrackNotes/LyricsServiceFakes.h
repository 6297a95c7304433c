/*
 * Builds JSON replies in the shape of four music services, and a model that talks to fake versions
 * of them. Services starts a server per service, writes each address to the settings, gives each
 * an empty default answer and only then creates the model. A test next replaces handlers and calls
 * load() or drive(), which run a coroutine to its end while moving the virtual clock, so sleeps in
 * the model cost no real time. The builder functions nest: single songs go into a search body,
 * which becomes the bytes of a reply.
 */
#pragma once

// Fake iTunes, LRCLIB, NetEase and KuGou services for the track-notes tests,
// each a real HTTP server on its own loopback address, and a model wired to
// them with a virtual clock.

#include "Platform/KeyValueStore.h"
#include "Platform/Tasks.h"
#include "TrackNotes/TrackNotes.h"
#include "support/AsyncTest.h"
#include "support/FakeHttpServer.h"
#include "support/VirtualClock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace LyricsFakes {

// Accepts an array or an object. A value of another kind, such as a string, comes out as an empty
// object, because toObject() falls back to one.
inline QByteArray compact(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

inline QJsonObject hit(const QString &track, const QString &artist, double seconds, const QString &synced,
    const QString &plain = QString())
{
    QJsonObject object{{"trackName", track}, {"artistName", artist}, {"duration", seconds}};
    // A null QString leaves the key out, while an empty one is sent as an empty string, so a test
    // can produce both absent and blank lyrics.
    if (!synced.isNull())
        object.insert("syncedLyrics", synced);
    if (!plain.isNull())
        object.insert("plainLyrics", plain);
    return object;
}

inline QJsonObject neteaseSong(qint64 id, const QString &name, double millis, const QStringList &artists)
{
    QJsonArray names;
    for (const QString &artist : artists)
        names.append(QJsonObject{{"name", artist}});
    return QJsonObject{{"id", id}, {"name", name}, {"duration", millis}, {"artists", names}};
}

inline QByteArray neteaseSearch(const QJsonArray &songs)
{
    return compact(QJsonObject{{"code", 200}, {"result", QJsonObject{{"songs", songs}}}});
}

inline QByteArray neteaseLyric(const QString &lrc)
{
    return compact(QJsonObject{{"code", 200}, {"lrc", QJsonObject{{"lyric", lrc}}}});
}

inline QJsonObject kugouCandidate(const QString &id, const QString &song, const QString &singer, double millis)
{
    return QJsonObject{{"id", id}, {"accesskey", "key-" + id}, {"song", song}, {"singer", singer}, {"duration", millis}};
}

inline QByteArray kugouSearch(const QJsonArray &candidates)
{
    return compact(QJsonObject{{"status", 200}, {"candidates", candidates}});
}

inline QByteArray kugouLyric(const QByteArray &lrc)
{
    return compact(QJsonObject{{"status", 200}, {"fmt", "lrc"}, {"content", QString::fromLatin1(lrc.toBase64())}});
}

// The real transport, remembering every address it was asked to fetch.
class RecordingTransport : public HttpTransport {
public:
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        // Noted before the wait, so a request that fails or is still pending is in the list too.
        urls.append(request.url);
        HttpResponse response = co_await inner.send(request);
        co_return response;
    }
    NetworkTransport inner;
    QList<QUrl> urls;
};

struct Services {
    Services()
    {
        const std::pair<FakeHttpServer *, const char *> servers[] = {
            {&itunes, "itunes"}, {&lrclib, "lrclib"}, {&netease, "netease"}, {&kugou, "kugou"}};
        for (const auto &[server, name] : servers) {
            if (!server->listenOnLoopback(8443))
                throw std::runtime_error("no free loopback address");
            settings.setValue(QStringLiteral("services/") + QLatin1String(name), server->baseUrl().toString());
        }
        // Nothing is found anywhere until a test says otherwise.
        itunes.setHandler([](const RecordedRequest &) { return ScriptedReply::json(R"({"results":[]})"); });
        lrclib.setHandler([](const RecordedRequest &) { return ScriptedReply::json("[]"); });
        netease.setHandler([](const RecordedRequest &) { return ScriptedReply::json(neteaseSearch({})); });
        kugou.setHandler([](const RecordedRequest &) { return ScriptedReply::json(kugouSearch({})); });
        // Comes after the loop, once the settings hold all four addresses. The fixed locale keeps
        // the choice of storefront independent of the machine that runs the tests.
        notes = std::make_unique<TrackNotes>(transport, clock, &settings, QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Leaves out iTunes, so a check on lyrics lookups is not disturbed by catalogue searches.
    int lyricsRequests() const { return lrclib.requestCount() + netease.requestCount() + kugou.requestCount(); }

    // Runs `body` to its end, moving the virtual clock on in 250 ms steps
    // whenever something sleeps on it.
    template <typename Body>
    auto drive(Body body)
    {
        auto handle = startDetached(std::move(body));
        while (!handle.isFinished()) {
            // The clock moves only while something sleeps on it, so a one-second sleep takes four
            // rounds. If the task neither ends nor sleeps, waitUntil() gives up and the throw
            // stops what would be an endless loop.
            if (!waitUntil([&] { return handle.isFinished() || clock.sleepers() > 0; }))
                throw std::runtime_error("the task hangs");
            // The wait also ends when the task finishes, and then the clock must stay put, or the
            // next call on the same Services would start at a later time than expected.
            if (!handle.isFinished())
                clock.advance(std::chrono::milliseconds(250));
        }
        return awaitTask(handle.result());
    }

    void load(const QString &title, const QString &artist, qint64 durationMillis,
        std::optional<QUrl> artwork = std::nullopt)
    {
        drive([=, this](CancelToken) { return notes->load(title, artist, artwork, durationMillis); });
    }

    // Members are destroyed in reverse order, so the model goes first, while the store it holds a
    // pointer to, the clock and the servers still exist. Keep notes last.
    FakeHttpServer itunes, lrclib, netease, kugou;
    MemoryStore settings;
    VirtualClock clock;
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    std::unique_ptr<TrackNotes> notes;
};

// "id|time|text" per line, so that a failing comparison shows the lines.
inline QStringList describe(const QList<TrackLine> &lines)
{
    QStringList out;
    for (const TrackLine &line : lines)
        out.append(QStringLiteral("%1|%2|%3").arg(line.id).arg(line.time).arg(line.text));
    return out;
}

} // namespace LyricsFakes
