#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The reply of the Sonos login service's token endpoint, for the code
// exchange and for a refresh alike.
struct TokenResponse {
    QString accessToken;                 // "access_token", required
    std::optional<QString> refreshToken; // "refresh_token"
    qint64 expiresIn = 0;                // "expires_in", required, seconds

    // Fail with DecodingError when a required field is missing, null or of
    // another type, or when "refresh_token" is present but not a string.
    static TokenResponse fromJson(const QJsonObject &object);
    static TokenResponse decode(const QByteArray &body);

    bool operator==(const TokenResponse &other) const = default;
};
