#include "Sonos/SpeakerAddress.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace SpeakerAddress {

bool isIPv4(const QString &host)
{
    // Four dot-separated parts, read in place (this runs for every speaker
    // address of every zone group reply).
    int parts = 0;
    for (const QStringView part : QStringView(host).tokenize(QLatin1Char('.'))) {
        if (++parts > 4 || part.isEmpty() || part.size() > 3)
            return false;
        // A leading zero reads as octal in some parsers: refuse it.
        if (part.size() > 1 && part.front() == QLatin1Char('0'))
            return false;
        int value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + (c.unicode() - '0');
        }
        if (value > 255)
            return false;
    }
    return parts == 4;
}

bool isBracketedIPv6(const QString &host)
{
    if (host.size() < 4 || !host.startsWith(QLatin1Char('[')) || !host.endsWith(QLatin1Char(']')))
        return false;
    const QString inner = host.mid(1, host.size() - 2);
    static const QRegularExpression allowed(QStringLiteral("^[0-9A-Fa-f:.]+$"));
    if (!allowed.match(inner).hasMatch())
        return false;
    QHostAddress address;
    return address.setAddress(inner) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

bool isHostName(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString &part : labels) {
        if (!label.match(part).hasMatch())
            return false;
    }
    // A name whose last label is a number, decimal or hexadecimal, would be
    // read as an address; so would any other form Qt takes for IPv4
    // ("0x7f000001", "127.1"). Addresses pass only as plain dotted quads.
    static const QRegularExpression numeric(QStringLiteral("^([0-9]+|0[xX][0-9A-Fa-f]*)$"));
    if (numeric.match(labels.last()).hasMatch())
        return false;
    return QHostAddress(host).protocol() != QAbstractSocket::IPv4Protocol;
}

bool isValidHost(const QString &host)
{
    return isIPv4(host) || isBracketedIPv6(host) || isHostName(host);
}

namespace {
std::optional<QUrl> makeURL(const QString &host, const QString &path, int port)
{
    if (!isValidHost(host) || !path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QUrl result;
    result.setScheme(QStringLiteral("http"));
    result.setHost(isBracketedIPv6(host) ? host.mid(1, host.size() - 2) : host, QUrl::StrictMode);
    result.setPort(port);
    result.setPath(path, QUrl::StrictMode);
    if (!result.isValid() || result.host().isEmpty())
        return std::nullopt;
    return result;
}
} // namespace

std::optional<QUrl> url(const QString &host, const QString &path, int port)
{
    // Every request to a speaker asks for one of a few addresses; building
    // and checking a QUrl takes a few microseconds each time.
    struct Key {
        QString host;
        QString path;
        int port;
        bool operator==(const Key &) const = default;
    };
    struct Entry {
        Key key;
        std::optional<QUrl> url;
    };
    constexpr qsizetype kept = 32;
    thread_local QList<Entry> recent;
    const Key key{host, path, port};
    for (const Entry &entry : std::as_const(recent)) {
        if (entry.key == key)
            return entry.url;
    }
    std::optional<QUrl> result = makeURL(host, path, port);
    if (recent.size() >= kept)
        recent.removeFirst();
    recent.append({key, result});
    return result;
}

std::optional<QString> host(const QUrl &url)
{
    if (!url.isValid())
        return std::nullopt;
    const QString name = url.host();
    if (name.isEmpty())
        return std::nullopt;
    const QString candidate = name.contains(QLatin1Char(':')) ? QLatin1Char('[') + name + QLatin1Char(']') : name;
    if (!isValidHost(candidate))
        return std::nullopt;
    return candidate;
}

QCoro::Task<std::optional<HttpResponse>> send(HttpTransport &transport, HttpRequest request)
{
    const CancelToken cancel = request.cancel;
    std::optional<HttpResponse> response;
    bool cancelled = false;
    try {
        response = co_await transport.send(std::move(request));
    } catch (const CancellationError &) {
        cancelled = true;
    } catch (const std::exception &) {
    }
    if (!response && (cancelled || cancel.isCancelled()))
        throw CancellationError();
    co_return response;
}

} // namespace SpeakerAddress
