#pragma once

#include <QDateTime>
#include <QString>

#include "Platform/DescribedError.h"

#include <exception>

// The error of every cloud call; its description is the sentence the user sees.
class SonosError : public DescribedError {
public:
    enum class Kind { Http, RateLimited, Authorization, MissingCredentials };

    static SonosError http(int status) { return SonosError(Kind::Http, status, {}); }
    static SonosError rateLimited(const QDateTime &until) { return SonosError(Kind::RateLimited, 0, until); }
    static SonosError authorization() { return SonosError(Kind::Authorization, 0, {}); }
    static SonosError missingCredentials() { return SonosError(Kind::MissingCredentials, 0, {}); }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }        // Http only
    QDateTime until() const { return m_until; }    // RateLimited only
    QString description() const override;
    const char *what() const noexcept override { return m_what.constData(); }

    bool operator==(const SonosError &other) const
    {
        return m_kind == other.m_kind && m_status == other.m_status && m_until == other.m_until;
    }

private:
    SonosError(Kind kind, int status, QDateTime until);

    Kind m_kind;
    int m_status;
    QDateTime m_until;
    QByteArray m_what;
};
