#include "Sonos/SonosRouting.h"

#include "Platform/Json.h"

#include <QChar>

namespace {
bool isKept(char32_t character)
{
    switch (QChar::category(character)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return character == U'-' || character == U'.' || character == U'_' || character == U'~';
    }
}

void appendEscaped(QString &out, char32_t character)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = QString::fromUcs4(&character, 1).toUtf8();
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        out += QLatin1Char('%');
        out += QLatin1Char(hex[value >> 4]);
        out += QLatin1Char(hex[value & 0x0F]);
    }
}

QString path(const char *prefix, const QString &id, const QString &suffix)
{
    return QLatin1String(prefix) + SonosRouting::encoded(id) + QLatin1Char('/') + suffix;
}
} // namespace

QString SonosRouting::encoded(const QString &id)
{
    QString out;
    out.reserve(id.size() * 3);
    for (qsizetype i = 0; i < id.size(); ++i) {
        const QChar unit = id.at(i);
        char32_t character = unit.unicode();
        qsizetype length = 1;
        if (unit.isHighSurrogate()) {
            if (i + 1 >= id.size() || !id.at(i + 1).isLowSurrogate())
                return id; // not encodable
            character = QChar::surrogateToUcs4(unit, id.at(i + 1));
            length = 2;
        } else if (unit.isLowSurrogate()) {
            return id;
        }
        if (isKept(character))
            out += QStringView(id).mid(i, length);
        else
            appendEscaped(out, character);
        i += length - 1;
    }
    return out;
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
    const bool moved = errorCode == QStringLiteral("ERROR_GROUP_CHANGED")
        || groupStatus == QStringLiteral("GROUP_STATUS_MOVED") || groupStatus == QStringLiteral("GROUP_STATUS_UPDATED");
    if (!moved || !groupId || groupId->isEmpty())
        return std::nullopt;
    return groupId;
}
