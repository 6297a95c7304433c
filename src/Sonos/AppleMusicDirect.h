#pragma once

#include "Sonos/AppleSonosIdentity.h"
#include "Platform/Cancellation.h"
#include "Platform/DescribedError.h"
#include "Platform/HttpTransport.h"
#include "Sonos/AppleMusicAction.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

// Loads Apple Music catalogue items into a group coordinator's queue over the
// speaker's AVTransport service on port 1400, in cloud and guest mode alike.
// Every action goes through one replaceable send operation.
class AppleMusicDirect {
public:
    using Fields = QList<std::pair<QString, QString>>;
    // (host, action, fields without InstanceID) -> the reply text.
    using Send = std::function<QCoro::Task<QString>(QString host, QString action, Fields fields)>;
    // A uniform random number below the bound; shuffles use it.
    using RandomIndex = std::function<quint64(quint64 bound)>;

    class Failure : public DescribedError {
    public:
        enum class Kind { Rejected, Unsupported, Network, InvalidResponse };

        // The speaker refused an action; `code` is its UPnP error code, else
        // the HTTP status.
        static Failure rejected(const QString &code) { return Failure(Kind::Rejected, code); }
        static Failure unsupported() { return Failure(Kind::Unsupported, {}); }
        static Failure network() { return Failure(Kind::Network, {}); }
        static Failure invalidResponse() { return Failure(Kind::InvalidResponse, {}); }

        Kind kind() const { return m_kind; }
        QString code() const { return m_code; } // Rejected only
        // The user's sentence.
        QString description() const override;
        const char *what() const noexcept override { return m_what.constData(); }

        bool operator==(const Failure &other) const { return m_kind == other.m_kind && m_code == other.m_code; }

    private:
        Failure(Kind kind, QString code);
        Kind m_kind;
        QString m_code;
        QByteArray m_what;
    };

    // One queue entry.
    struct Resource {
        QString uri;
        QString metadata;
        bool operator==(const Resource &) const = default;
    };

    struct Progress {
        // Tracks the speaker reports as added so far.
        qint64 queued = 0;
        // Entries this load sends.
        qint64 total = 0;
        bool operator==(const Progress &) const = default;
    };
    using ProgressHandler = std::function<QCoro::Task<void>(Progress)>;

    explicit AppleMusicDirect(Send send = live(HttpTransport::shared()), RandomIndex random = systemRandom());

    // Sends with `request` over `transport`.
    static Send live(std::shared_ptr<HttpTransport> transport = HttpTransport::shared());
    static RandomIndex systemRandom();

    // Posts one AVTransport action to port 1400 of `host` and returns the
    // reply text. Throws Failure (network, rejected; invalidResponse for a
    // status-200 reply cut short) or CancellationError.
    static QCoro::Task<QString> request(QString host, QString action, Fields fields,
        std::shared_ptr<HttpTransport> transport = HttpTransport::shared(), CancelToken cancel = {});

    // The queue entry of a playable song, album or playlist; throws
    // Failure::unsupported() for anything else.
    static Resource resource(const AppleSonosIdentity &identity);

    // Whether the speaker at `host` is the device `coordinatorId`; false on
    // any failure.
    static QCoro::Task<bool> isCoordinator(QString coordinatorId, QString host,
        std::shared_ptr<HttpTransport> transport = HttpTransport::shared(), CancelToken cancel = {});

    // Loads the items into the queue of the coordinator at `host`: play and
    // shuffle replace the queue and start playing from the first entry; next
    // and append insert one item and leave playback alone. Throws Failure,
    // CancellationError, or what `progress` throws.
    QCoro::Task<void> play(QList<AppleSonosIdentity> identities, QString host, QString coordinator,
        AppleMusicAction action, ProgressHandler progress = {}, CancelToken cancel = {}) const;

    // The queue revision in a reply; throws Failure::invalidResponse().
    static QString revision(const QString &reply);

private:
    static QCoro::Task<QString> command(Send send, QString host, QString action, Fields fields, CancelToken cancel);
    static QCoro::Task<void> load(AppleMusicDirect direct, QList<AppleSonosIdentity> identities, QString host,
        QString coordinator, AppleMusicAction action, ProgressHandler progress, CancelToken cancel);

    Send m_send;
    RandomIndex m_random;
};
