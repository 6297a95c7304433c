#pragma once

#include "support/FakeHttpServer.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// One SOAP action as a speaker received it.
struct SoapCall {
    QString path;          // control path
    QString service;       // namespace of the action element
    QString action;        // action name
    QByteArray soapAction; // the SOAPACTION header, exactly as sent
    QList<std::pair<QString, QString>> arguments; // in order, entities decoded
    QByteArray body;       // the request body, byte for byte

    bool has(const QString &name) const;
    QString argument(const QString &name) const; // empty when missing
    QStringList argumentNames() const;
};

// A Sonos speaker on its own loopback address, port 1400: a real HTTP server
// answering the device description and the ZoneGroupTopology, AVTransport and
// RenderingControl actions from the scripted `state`, which commands change
// as a speaker would. Every SOAP action is recorded with its arguments.
//
// For replies the state does not cover, `overrideAction` takes over one
// action, `reject` makes one fail with a UPnP fault, and `server()` gives the
// raw server (its queued replies come before everything else).
class FakeSpeaker : public QObject {
public:
    struct QueueItem {
        QString uri;
        QString metadata;
    };

    struct State {
        // Player id; the device's UDN is "uuid:" followed by it.
        QString id;
        QString roomName = QStringLiteral("Living Room");
        QString modelName = QStringLiteral("Sonos One");
        int descriptionStatus = 200;
        // Replaces the whole device description when set.
        std::optional<QByteArray> deviceDescription;

        // The zone group state document as the speaker holds it (it is
        // escaped once more when sent). Empty: this speaker alone.
        QString zoneGroupState;

        QString transportState = QStringLiteral("STOPPED");
        QString transportActions = QStringLiteral("Set, Stop, Pause, Play, Seek, Next, Previous");
        QString playMode = QStringLiteral("NORMAL");
        QString currentURI;
        QString currentURIMetaData;
        int track = 0;
        qint64 positionMillis = 0;
        qint64 durationMillis = 0;
        QString title;
        QString artist;
        QString album;
        // Replaces the TrackMetaData element's text, as sent (already escaped).
        std::optional<QString> trackMetaData;

        qint64 volume = 20;
        bool muted = false;
        qint64 bass = 0;

        QList<QueueItem> queue;
        quint32 queueRevision = 1;
        // Tracks that one enqueued URI adds (an album adds several); 1 by default.
        std::function<int(const QString &uri)> tracksFor;
    };

    explicit FakeSpeaker(const QString &id = QString(), const QString &roomName = QString(), QObject *parent = nullptr);
    ~FakeSpeaker() override;

    // Starts listening on a free loopback address, port 1400.
    bool start();
    // Stops listening: requests are refused from now on.
    void goOffline();
    // Listens again where it listened before it went offline.
    bool comeBackOnline();

    QString host() const;
    QString id() const { return state.id; }
    QString location() const; // the device description's URL
    FakeHttpServer &server() { return *m_server; }

    State state;

    const QList<SoapCall> &calls() const { return m_calls; }
    QStringList actions() const;
    QList<SoapCall> callsOf(const QString &action) const;
    void clearCalls() { m_calls.clear(); }

    // Every later call of `action` is answered by `reply`; `defaultReply`
    // gives what the speaker would have answered (and applies the change).
    void overrideAction(const QString &action, std::function<ScriptedReply(const SoapCall &)> reply);
    void clearOverride(const QString &action) { m_overrides.remove(action); }
    // Every later call of `action` fails with a UPnP fault of `errorCode`.
    void reject(const QString &action, int errorCode, int status = 500);
    // Called for every SOAP action before it is answered.
    std::function<void(const SoapCall &)> onCall;

    ScriptedReply defaultReply(const SoapCall &call);

    // A member element for a zone group state document.
    QString memberXml(const QString &extraAttributes = QString()) const;
    // A zone group state with one group per list, the first speaker of each
    // being its coordinator.
    static QString topology(const QList<QList<const FakeSpeaker *>> &groups);
    // Puts `document` into every speaker's state.
    static void shareTopology(const QList<FakeSpeaker *> &speakers, const QString &document);

    static QString escape(const QString &text);
    static ScriptedReply soapReply(const QString &service, const QString &action,
        const QList<std::pair<QString, QString>> &values);
    static ScriptedReply fault(int errorCode, int status = 500);

private:
    ScriptedReply handle(const RecordedRequest &request);
    QByteArray describe() const;
    QString trackMetadata() const;
    int tracksFor(const QString &uri) const;
    std::optional<ScriptedReply> checkRevision(const SoapCall &call) const;

    std::unique_ptr<FakeHttpServer> m_server;
    QString m_offlineHost;
    QList<SoapCall> m_calls;
    QMap<QString, std::function<ScriptedReply(const SoapCall &)>> m_overrides;
};
