#pragma once

#include "support/FakeHttpServer.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The news-audio service on a loopback address: the bulletin query
// (GET <prefix>/sonos/latest?language=…&category=…) answers the bulletin of
// that language, and the audio probe (HEAD <prefix>/sonos/audio/<language>/<id>.mp3)
// answers the audio's type and length. Everything is scriptable; every
// request is recorded by the server.
class FakeNewsService {
public:
    struct Bulletin {
        QString videoID = QStringLiteral("Nw5_bulletn");
        QString title = QStringLiteral("Morning headlines");
        QString language = QStringLiteral("english");
        QString category = QStringLiteral("latest");
        QString publishedAt;
        qint64 clipSeconds = 540;
        QString contentType = QStringLiteral("audio/mpeg");
    };

    explicit FakeNewsService(const QString &prefix = QStringLiteral("/news"));

    bool start();
    // The base address to configure as "services/news".
    QUrl base() const;
    FakeHttpServer &server() { return m_server; }

    // By language; a language without one answers 404.
    QMap<QString, Bulletin> bulletins;
    // Replaces the body of every bulletin reply when set.
    std::optional<QByteArray> bulletinBody;

    QByteArray audioType = "audio/mpeg";
    // The Content-Length of the probe reply; absent: none is sent.
    std::optional<qint64> audioLength = 4'800'000;
    // Answers the probe with a redirection to this address when set.
    std::optional<QUrl> audioRedirect;

    // A bulletin of `language` published at `published`.
    void publish(const QString &language, const QDateTime &published);

    static QByteArray json(const Bulletin &bulletin);
    int queries() const;
    int probes() const;

private:
    ScriptedReply handle(const RecordedRequest &request);

    QString m_prefix;
    FakeHttpServer m_server;
};
