/*
 * Answers two routes from one request handler: a GET that looks up a bulletin by language and a
 * HEAD that describes an audio clip. The constructor installs the handler, start() opens the port,
 * and base() gives the address to hand to a client. Replies are built from the public members when
 * a request arrives, so a test can change them between requests.
 */
#include "support/FakeNewsService.h"

#include <QJsonDocument>
#include <QJsonObject>

FakeNewsService::FakeNewsService(const QString &prefix) : m_prefix(prefix)
{
    m_server.setHandler([this](const RecordedRequest &request) { return handle(request); });
}

bool FakeNewsService::start() { return m_server.listenOnLoopback(0); }

QUrl FakeNewsService::base() const
{
    // The path is replaced, not appended to, so the prefix has to begin with a slash to give a
    // valid address.
    QUrl url = m_server.baseUrl();
    url.setPath(m_prefix);
    return url;
}

void FakeNewsService::publish(const QString &language, const QDateTime &published)
{
    Bulletin bulletin;
    bulletin.language = language;
    // Converted to UTC first, so 08:00 at +02:00 is written as 06:00:00Z; milliseconds are
    // dropped.
    bulletin.publishedAt = published.toUTC().toString(Qt::ISODate);
    // A second bulletin for the same language replaces the first.
    bulletins.insert(language, bulletin);
}

QByteArray FakeNewsService::json(const Bulletin &bulletin)
{
    const QJsonObject object{{"videoID", bulletin.videoID}, {"title", bulletin.title},
        {"language", bulletin.language}, {"category", bulletin.category}, {"publishedAt", bulletin.publishedAt},
        {"clipSeconds", bulletin.clipSeconds}, {"contentType", bulletin.contentType}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

int FakeNewsService::queries() const
{
    int count = 0;
    // Requests answered with 404 count too.
    for (const RecordedRequest &request : m_server.requests())
        count += request.method == "GET" ? 1 : 0;
    return count;
}

int FakeNewsService::probes() const
{
    int count = 0;
    for (const RecordedRequest &request : m_server.requests())
        count += request.method == "HEAD" ? 1 : 0;
    return count;
}

ScriptedReply FakeNewsService::handle(const RecordedRequest &request)
{
    if (request.method == "GET" && request.path == m_prefix + QStringLiteral("/sonos/latest")) {
        // Checked before the lookup, so the fixed body is sent even for a language without a
        // bulletin.
        if (bulletinBody)
            return ScriptedReply::json(*bulletinBody);
        const QString language = request.query.queryItemValue(QStringLiteral("language"));
        const QString category = request.query.queryItemValue(QStringLiteral("category"));
        const auto found = bulletins.constFind(language);
        // A bulletin of another category is treated like a missing one.
        if (found == bulletins.cend() || found->category != category)
            return ScriptedReply::json("{\"error\":\"no bulletin\"}", 404);
        return ScriptedReply::json(json(*found));
    }
    const QString audioPrefix = m_prefix + QStringLiteral("/sonos/audio/");
    if (request.method == "HEAD" && request.path.startsWith(audioPrefix) && request.path.endsWith(QLatin1String(".mp3"))) {
        // A redirection wins over the audio type and length, which are then not sent.
        if (audioRedirect)
            return ScriptedReply::text({}, 302).withHeader("Location", audioRedirect->toEncoded());
        ScriptedReply reply;
        reply.status = 200;
        reply.headers.append({"Content-Type", audioType});
        // Without a length the reply must end with the connection.
        if (audioLength)
            reply.headers.append({"Content-Length", QByteArray::number(*audioLength)});
        else
            reply.closeDelimited = true;
        return reply;
    }
    return ScriptedReply::text("not found", 404);
}
