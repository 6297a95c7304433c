/*
 * Builds a token record from a JSON reply: the body is parsed into an object, then read key by
 * key, with only the refresh token treated as optional.
 */
#include "Sonos/TokenResponse.h"

#include "Platform/Json.h"

TokenResponse TokenResponse::fromJson(const QJsonObject &object)
{
    TokenResponse response;
    response.accessToken = Json::requiredString(object, QStringLiteral("access_token"));
    response.refreshToken = Json::optionalString(object, QStringLiteral("refresh_token"));
    response.expiresIn = Json::requiredInteger(object, QStringLiteral("expires_in"));
    return response;
}

TokenResponse TokenResponse::decode(const QByteArray &body) { return fromJson(Json::parseObject(body)); }
