#include "App/RoomwrightLink.h"

#include <QRegularExpression>
#include <QUrl>

namespace {
const QString linkScheme = QStringLiteral("roomwright");

// The parts of a link, taken from its raw text: the scheme, the host and
// the query, each as written (no case folding).
struct LinkParts {
    QString scheme;
    std::optional<QString> host;
    std::optional<QString> query;
};

std::optional<LinkParts> splitLink(const QString &url)
{
    static const QRegularExpression schemePattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const auto match = schemePattern.match(url);
    if (!match.hasMatch())
        return std::nullopt;
    LinkParts parts;
    parts.scheme = match.captured(1);
    QString rest = url.mid(match.capturedLength());
    const qsizetype fragment = rest.indexOf(QLatin1Char('#'));
    if (fragment >= 0)
        rest.truncate(fragment);
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        parts.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    if (rest.startsWith(QLatin1String("//"))) {
        QString authority = rest.mid(2).section(QLatin1Char('/'), 0, 0);
        authority = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
        if (!authority.startsWith(QLatin1Char('[')))
            authority = authority.section(QLatin1Char(':'), 0, 0);
        parts.host = QUrl::fromPercentEncoding(authority.toUtf8());
    }
    return parts;
}

// The value of the first query item called `name`; nothing when there is
// no such item or it has no "=" (an empty value is a value).
std::optional<QString> queryValue(const QString &query, const QString &name)
{
    for (const QString &item : query.split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString itemName = QUrl::fromPercentEncoding(item.left(equals < 0 ? item.size() : equals).toUtf8());
        if (itemName != name)
            continue;
        if (equals < 0)
            return std::nullopt;
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}
} // namespace

QStringList RoomwrightLink::among(const QStringList &arguments)
{
    QStringList found;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (splitLink(arguments.at(i)))
            found.append(arguments.at(i));
    }
    return found;
}

std::optional<RoomwrightLink> RoomwrightLink::read(const QString &url)
{
    const std::optional<LinkParts> parts = splitLink(url);
    if (!parts || parts->scheme != linkScheme)
        return std::nullopt;
    RoomwrightLink link;
    if (parts->host == QStringLiteral("favorite") && parts->query)
        link.m_favoriteId = queryValue(*parts->query, QStringLiteral("id"));
    return link;
}
