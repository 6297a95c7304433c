#pragma once

#include "Platform/HttpTransport.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

// Speaker hosts come from the network (mDNS, a zone group's Location, a
// reply). One goes into a request URL only when it is an IPv4 dotted quad, an
// IPv6 address in square brackets or a plain host name; the URL is always put
// together with QUrl::setHost, never by pasting text.
namespace SpeakerAddress {
// Every speaker service listens on this port.
constexpr int port = 1400;
// Replies from a speaker are read up to this many bytes.
constexpr qint64 maxReplyBytes = 4 * 1024 * 1024;

bool isIPv4(const QString &host);
bool isBracketedIPv6(const QString &host);
bool isHostName(const QString &host);
// One of the three forms above.
bool isValidHost(const QString &host);

// http://host:port/path, or absent when the host is not acceptable or the
// path does not begin with "/".
std::optional<QUrl> url(const QString &host, const QString &path, int port = SpeakerAddress::port);

// The host of a URL in the form the speakers are addressed by (IPv6 in
// brackets), or absent when the URL has no acceptable host.
std::optional<QString> host(const QUrl &url);

// Sends one request to a speaker. A transport failure of any kind gives no
// reply; a cancellation (of the request's token or in the transport) throws
// CancellationError.
QCoro::Task<std::optional<HttpResponse>> send(HttpTransport &transport, HttpRequest request);
} // namespace SpeakerAddress
