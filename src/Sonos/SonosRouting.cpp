/*
 * Builds relative request paths for groups, households and players, and reads a group's new id out
 * of an error reply. The path functions differ only in their prefix: the id is percent-encoded,
 * the suffix is appended as given.
 */
#include "Sonos/SonosRouting.h"

#include "Platform/Json.h"
#include "Platform/UnicodeText.h"


namespace {
QString path(const char *prefix, const QString &id, const QString &suffix)
{
    return QLatin1String(prefix) + SonosRouting::encoded(id) + QLatin1Char('/') + suffix;
}
} // namespace

QString SonosRouting::encoded(const QString &id)
{
    // An id with a lone surrogate cannot be encoded and is used unchanged.
    for (qsizetype i = 0; i < id.size(); ++i) {
        const QChar unit = id.at(i);
        // A high unit directly followed by a low one is a pair and both are skipped, so D83D DE00
        // passes while DE00 D83D stops at its first unit.
        if (unit.isHighSurrogate() && i + 1 < id.size() && id.at(i + 1).isLowSurrogate())
            ++i;
        else if (unit.isSurrogate())
            return id;
    }
    // A slash is not among the kept characters, so an id such as "a/b" stays one path segment.
    return UnicodeText::percentEncoded(id, u"-._~");
}

QString SonosRouting::group(const QString &id, const QString &suffix) { return path("groups/", id, suffix); }

QString SonosRouting::household(const QString &id, const QString &suffix) { return path("households/", id, suffix); }

QString SonosRouting::player(const QString &id, const QString &suffix) { return path("players/", id, suffix); }

std::optional<QString> GroupMove::relocatedGroup(int status, const QByteArray &body)
{
    if (status != 404 && status != 410)
        return std::nullopt;
    std::optional<QString> errorCode, groupId, groupStatus;
    try {
        const QJsonObject object = Json::parseObject(body);
        errorCode = Json::optionalString(object, QStringLiteral("errorCode"));
        groupId = Json::optionalString(object, QStringLiteral("groupId"));
        groupStatus = Json::optionalString(object, QStringLiteral("groupStatus"));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
    // An absent field equals no string, so either field alone can report the move.
    const bool moved = errorCode == QStringLiteral("ERROR_GROUP_CHANGED")
        || groupStatus == QStringLiteral("GROUP_STATUS_MOVED") || groupStatus == QStringLiteral("GROUP_STATUS_UPDATED");
    if (!moved || !groupId || groupId->isEmpty())
        return std::nullopt;
    return groupId;
}
