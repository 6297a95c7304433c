#pragma once

#include <QDateTime>
#include <QString>

#include "Platform/DescribedError.h"

#include <exception>

// The error of every cloud call; its description is the sentence the user sees.
class SonosError : public DescribedError {
public:
    enum class Kind {
        Http,
        RateLimited,
        Authorization,
        MissingCredentials,
        // The token could not be renewed for a passing reason (the login
        // service failed or did not answer); the sign-in is kept.
        RefreshFailed,
        // The login service refused the client's keys.
        KeysRefused,
        // "SonosSecrets.plist" is there but cannot be read.
        UnreadableKeys,
    };

    static SonosError http(int status) { return SonosError(Kind::Http, status, {}); }
    static SonosError rateLimited(const QDateTime &until) { return SonosError(Kind::RateLimited, 0, until); }
    static SonosError authorization() { return SonosError(Kind::Authorization, 0, {}); }
    static SonosError refreshFailed() { return SonosError(Kind::RefreshFailed, 0, {}); }
    // `folder` is where the configuration is read; empty: the data folder.
    static SonosError missingCredentials(const QString &folder = QString())
    {
        return SonosError(Kind::MissingCredentials, 0, {}, folder);
    }
    static SonosError keysRefused(const QString &folder = QString())
    {
        return SonosError(Kind::KeysRefused, 0, {}, folder);
    }
    static SonosError unreadableKeys(const QString &folder = QString())
    {
        return SonosError(Kind::UnreadableKeys, 0, {}, folder);
    }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }        // Http only
    QDateTime until() const { return m_until; }    // RateLimited only
    QString description() const override;
    const char *what() const noexcept override { return m_what.constData(); }

    bool operator==(const SonosError &other) const
    {
        return m_kind == other.m_kind && m_status == other.m_status && m_until == other.m_until
            && m_folder == other.m_folder;
    }

private:
    SonosError(Kind kind, int status, QDateTime until, const QString &folder = QString());

    Kind m_kind;
    int m_status;
    QDateTime m_until;
    QString m_folder;
    QByteArray m_what;
};
