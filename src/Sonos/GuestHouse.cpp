#include "Sonos/GuestHouse.h"

#include "Platform/Tasks.h"
#include "Platform/UnicodeText.h"
#include "Sonos/ReplyDocument.h"
#include "Sonos/ReplyText.h"
#include "Sonos/SpeakerAddress.h"

#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>
#include <type_traits>

using namespace std::chrono_literals;
using namespace ReplyText;

namespace {

const QString dublinCore = QStringLiteral("http://purl.org/dc/elements/1.1/");

// The trimmed text of the first UDN, roomName and friendlyName elements of a
// device description (an element's local name counts), entities decoded;
// absent when it is not well-formed.
struct DescriptionFields {
    std::optional<QString> udn;
    std::optional<QString> roomName;
    std::optional<QString> friendlyName;
};

std::optional<DescriptionFields> descriptionFields(const QString &xml)
{
    static const QList<QLatin1StringView> names
        = {QLatin1StringView("UDN"), QLatin1StringView("roomName"), QLatin1StringView("friendlyName")};
    const std::optional<QList<std::optional<QString>>> texts = ReplyDocument::firstTexts(xml, names);
    if (!texts)
        return std::nullopt;
    return DescriptionFields {texts->at(0), texts->at(1), texts->at(2)};
}

std::optional<QString> nonEmpty(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

void put(QChar *&out, char character)
{
    *out++ = QLatin1Char(character);
}

QString toText(QStringView text)
{
    return text.toString();
}

QString toText(QByteArrayView utf8)
{
    // fromUtf8 drops a byte order mark at the start; within the reply it is
    // a character like any other, so leading ones are kept here.
    static constexpr QByteArrayView byteOrderMark("\xEF\xBB\xBF");
    QString marks;
    while (utf8.startsWith(byteOrderMark)) {
        marks += QChar(0xFEFF);
        utf8 = utf8.sliced(byteOrderMark.size());
    }
    return marks.isEmpty() ? QString::fromUtf8(utf8) : marks + QString::fromUtf8(utf8);
}

// One decoding pass over `text`: "&lt;", "&gt;", "&quot;", "&apos;" and
// "&amp;" become their characters, each where it stands in the text as it
// was (an "&" that "&amp;" leaves is not read again in the same pass).
// Whether anything changed goes to `changed`.
QString unescapePass(const QString &text, bool &changed)
{
    changed = false;
    const QStringView view(text);
    qsizetype at = indexOf(view, '&', 0);
    if (at < 0)
        return text;
    // Decoding only shortens the text: write into a buffer of its size.
    QString result(text.size(), Qt::Uninitialized);
    QChar *out = result.data();
    qsizetype copied = 0;
    while (at >= 0) {
        char character = 0;
        const qsizetype length = entityAt(view, at, character);
        if (length == 0) {
            at = indexOf(view, '&', at + 1);
            continue;
        }
        out = std::copy(text.constData() + copied, text.constData() + at, out);
        put(out, character);
        copied = at + length;
        changed = true;
        at = indexOf(view, '&', copied);
    }
    if (!changed)
        return text;
    out = std::copy(text.constData() + copied, text.constData() + text.size(), out);
    result.truncate(out - result.constData());
    return result;
}

// The same pass over UTF-8 bytes. A speaker's zone group state has an entity
// every few bytes, so the bytes between two are copied eight at a time and
// each entity is read as one word rather than searched for and compared
// character by character.
QByteArray unescapePass(const QByteArray &text, bool &changed)
{
    changed = false;
    const qsizetype size = text.size();
    const char *in = text.constData();
    const auto first = static_cast<const char *>(std::memchr(in, '&', std::size_t(size)));
    if (!first)
        return text;
    QByteArray result(size, Qt::Uninitialized);
    char *out = result.data();
    qsizetype at = first - in;
    std::memcpy(out, in, std::size_t(at));
    out += at;
    constexpr quint64 ones = 0x0101'0101'0101'0101ull, highs = 0x8080'8080'8080'8080ull,
                      ampersands = 0x2626'2626'2626'2626ull;
    int plainWords = 0;
    while (at < size) {
        const bool wholeWord = at + 8 <= size;
        if (in[at] == '&') {
            char character = 0;
            const qsizetype length = wholeWord ? entityIn(qFromLittleEndian<quint64>(in + at), character)
                                               : entityAt(QByteArrayView(text), at, character);
            if (length == 0) {
                *out++ = '&';
                ++at;
                continue;
            }
            *out++ = character;
            at += length;
            changed = true;
        } else if (wholeWord) {
            // Stores all eight bytes (the output never runs ahead of the
            // input, so they fit) and keeps those before the first "&".
            std::memcpy(out, in + at, 8);
            // After the XOR an "&" is a zero byte; the lowest byte the
            // zero-byte test flags is exact (a false flag needs a zero below).
            const quint64 word = qFromLittleEndian<quint64>(in + at) ^ ampersands;
            const quint64 zeroBytes = (word - ones) & ~word & highs;
            const qsizetype kept = zeroBytes == 0 ? 8 : std::countr_zero(zeroBytes) / 8;
            at += kept;
            out += kept;
            // A long run without entities (the envelope, a pass after the
            // first) is searched and copied whole.
            if (zeroBytes != 0) {
                plainWords = 0;
            } else if (++plainWords == 4) {
                plainWords = 0;
                const auto next = static_cast<const char *>(std::memchr(in + at, '&', std::size_t(size - at)));
                const qsizetype end = next ? next - in : size;
                std::memcpy(out, in + at, std::size_t(end - at));
                out += end - at;
                at = end;
            }
        } else {
            *out++ = in[at++];
        }
    }
    if (!changed)
        return text;
    result.truncate(out - result.constData());
    return result;
}

template <typename String>
String unescapeIn(const String &text, int passes)
{
    String result = text;
    for (int pass = 0; pass < passes; ++pass) {
        bool changed = false;
        result = unescapePass(result, changed);
        if (!changed)
            break;
    }
    return result;
}

} // namespace

QString GuestHouse::unescapePasses(const QString &text, int passes)
{
    return unescapeIn(text, passes);
}

std::optional<QString> GuestHouse::tag(const QString &name, const QString &xml)
{
    // The first "<name", its first '>', then everything up to the first
    // "</name>" after it: when that first start has no end, no later one has.
    const QString open = QLatin1Char('<') + name;
    const qsizetype start = xml.indexOf(open);
    if (start < 0)
        return std::nullopt;
    const qsizetype contentStart = xml.indexOf(QLatin1Char('>'), start + open.size());
    if (contentStart < 0)
        return std::nullopt;
    const QString close = QStringLiteral("</") + name + QLatin1Char('>');
    const qsizetype contentEnd = xml.indexOf(close, contentStart + 1);
    if (contentEnd < 0)
        return std::nullopt;
    const QString text = QStringView(xml).mid(contentStart + 1, contentEnd - contentStart - 1).trimmed().toString();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<qint64> GuestHouse::wholeNumber(const QString &text)
{
    qsizetype index = 0;
    bool negative = false;
    if (!text.isEmpty() && (text.front() == QLatin1Char('+') || text.front() == QLatin1Char('-'))) {
        negative = text.front() == QLatin1Char('-');
        index = 1;
    }
    if (index >= text.size())
        return std::nullopt;
    // Accumulate as a negative number so that the smallest value fits.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; index < text.size(); ++index) {
        const QChar c = text.at(index);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == lowest)
        return std::nullopt;
    return -value;
}

qint64 GuestHouse::millis(const QString &text)
{
    qint64 total = 0;
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    for (const QString &piece : text.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const std::optional<qint64> number = wholeNumber(piece);
        if (!number)
            continue;
        // Times beyond the range give 0; speakers send hours, not eons.
        if (total > highest / 60 || total < -highest / 60)
            return 0;
        const qint64 shifted = total * 60;
        if ((*number > 0 && shifted > highest - *number) || (*number < 0 && shifted < -highest - *number))
            return 0;
        total = shifted + *number;
    }
    if (total > highest / 1000 || total < -highest / 1000)
        return 0;
    return total * 1000;
}

QString GuestHouse::escape(const QString &text)
{
    QString result = text;
    result.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    result.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    result.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    result.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return result;
}

QString GuestHouse::clock(qint64 millis)
{
    const qint64 m = std::max<qint64>(millis, 0);
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(m / 3600000),
        static_cast<long long>(((m / 1000) % 3600) / 60), static_cast<long long>((m / 1000) % 60));
}

QString GuestHouse::envelope(const QString &action, const QString &service, const QString &inner)
{
    QString text;
    text.reserve(300 + 2 * action.size() + service.size() + inner.size());
    text += u"<?xml version=\"1.0\"?>\n"
            u"<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            u"s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\n"
            u"<s:Body>\n"
            u"<u:";
    text += action;
    text += u" xmlns:u=\"";
    text += service;
    text += u"\">\n";
    text += inner;
    text += u"\n</u:";
    text += action;
    text += u">\n</s:Body>\n</s:Envelope>";
    return text;
}

QCoro::Task<std::optional<QString>> GuestHouse::call(QString host, QString path, QString action, QString body,
    Transport transport, CancelToken cancel)
{
    const std::optional<QByteArray> reply = co_await callBytes(host, path, action, body, transport, cancel);
    if (!reply)
        co_return std::nullopt;
    co_return UnicodeText::strictUtf8(*reply);
}

QCoro::Task<std::optional<QString>> GuestHouse::callForReading(QString host, QString path, QString action,
    QString body, Transport transport, CancelToken cancel)
{
    const std::optional<QByteArray> reply = co_await callBytes(host, path, action, body, transport, cancel);
    std::optional<QString> text = reply ? UnicodeText::strictUtf8(*reply) : std::nullopt;
    if (text && !ReplyDocument::isWhole(*text))
        text.reset();
    co_return text;
}

QCoro::Task<std::optional<QByteArray>> GuestHouse::callBytes(QString host, QString path, QString action,
    QString body, Transport transport, CancelToken cancel)
{
    const std::optional<QUrl> url = SpeakerAddress::url(host, path);
    if (!url)
        co_return std::nullopt;
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.body = body.toUtf8();
    request.timeout = 4s;
    request.maxBodyBytes = SpeakerAddress::maxReplyBytes;
    // A speaker never redirects; a reply may not send the request elsewhere.
    request.followRedirects = false;
    request.cancel = cancel;
    request.setHeader("Content-Type", "text/xml; charset=\"utf-8\"");
    request.setHeader("SOAPACTION", action.toUtf8());

    std::optional<HttpResponse> response;
    try {
        response = co_await transport->send(request);
    } catch (const std::exception &) {
        // Transport failures, time-outs and cancellation all read as no reply.
    }
    if (!response || !response->isSuccess())
        co_return std::nullopt;
    co_return std::move(response->body);
}

QCoro::Task<bool> GuestHouse::command(QString host, QString service, QString path, QString action, QString inner,
    Transport transport, CancelToken cancel)
{
    const QString body = envelope(action, service, inner);
    // Only whether a readable reply came counts: it is checked, not decoded.
    const std::optional<QByteArray> reply
        = co_await callBytes(host, path, service + QLatin1Char('#') + action, body, transport, cancel);
    co_return reply && UnicodeText::isStrictUtf8(*reply);
}

QCoro::Task<std::optional<qint64>> GuestHouse::readInteger(QString host, QString action, QString inner,
    QString element, Transport transport, CancelToken cancel)
{
    const QString body = envelope(action, renderingControl, inner);
    const std::optional<QString> reply = co_await callForReading(host, renderingControlPath,
        renderingControl + QLatin1Char('#') + action, body, transport, cancel);
    const std::optional<QString> text = tag(element, reply.value_or(QString()));
    std::optional<qint64> value;
    if (text)
        value = wholeNumber(*text);
    co_return value;
}

QCoro::Task<std::optional<qint64>> GuestHouse::bass(QString host, Transport transport, CancelToken cancel)
{
    return readInteger(host, QStringLiteral("GetBass"), QStringLiteral("<InstanceID>0</InstanceID>"),
        QStringLiteral("CurrentBass"), transport, cancel);
}

QCoro::Task<bool> GuestHouse::setBass(QString host, qint64 bass, Transport transport, CancelToken cancel)
{
    const qint64 level = std::clamp<qint64>(bass, -10, 10);
    return command(host, renderingControl, renderingControlPath, QStringLiteral("SetBass"),
        QStringLiteral("<InstanceID>0</InstanceID><DesiredBass>") + QString::number(level)
            + QStringLiteral("</DesiredBass>"),
        transport, cancel);
}

QCoro::Task<std::optional<qint64>> GuestHouse::volume(QString host, Transport transport, CancelToken cancel)
{
    return readInteger(host, QStringLiteral("GetVolume"),
        QStringLiteral("<InstanceID>0</InstanceID><Channel>Master</Channel>"), QStringLiteral("CurrentVolume"),
        transport, cancel);
}

QCoro::Task<bool> GuestHouse::setVolume(QString host, qint64 volume, Transport transport, CancelToken cancel)
{
    const qint64 level = std::clamp<qint64>(volume, 0, 100);
    return command(host, renderingControl, renderingControlPath, QStringLiteral("SetVolume"),
        QStringLiteral("<InstanceID>0</InstanceID><Channel>Master</Channel><DesiredVolume>") + QString::number(level)
            + QStringLiteral("</DesiredVolume>"),
        transport, cancel);
}

QCoro::Task<bool> GuestHouse::setMuted(QString host, bool muted, Transport transport, CancelToken cancel)
{
    return command(host, renderingControl, renderingControlPath, QStringLiteral("SetMute"),
        QStringLiteral("<InstanceID>0</InstanceID><Channel>Master</Channel><DesiredMute>")
            + (muted ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral("</DesiredMute>"),
        transport, cancel);
}

QCoro::Task<std::optional<bool>> GuestHouse::muted(QString host, Transport transport, CancelToken cancel)
{
    const std::optional<qint64> value = co_await readInteger(host, QStringLiteral("GetMute"),
        QStringLiteral("<InstanceID>0</InstanceID><Channel>Master</Channel>"), QStringLiteral("CurrentMute"), transport,
        cancel);
    std::optional<bool> muted;
    if (value == 0 || value == 1)
        muted = *value == 1;
    co_return muted;
}

QCoro::Task<bool> GuestHouse::transport(QString action, QString host, Transport transport, CancelToken cancel)
{
    QString inner = QStringLiteral("<InstanceID>0</InstanceID>");
    if (action == QLatin1String("Play"))
        inner += QStringLiteral("<Speed>1</Speed>");
    return command(host, avTransport, avTransportPath, action, inner, transport, cancel);
}

QCoro::Task<bool> GuestHouse::seek(QString host, qint64 millis, Transport transport, CancelToken cancel)
{
    return command(host, avTransport, avTransportPath, QStringLiteral("Seek"),
        QStringLiteral("<InstanceID>0</InstanceID><Unit>REL_TIME</Unit><Target>") + clock(millis)
            + QStringLiteral("</Target>"),
        transport, cancel);
}

QCoro::Task<bool> GuestHouse::playMode(QString host, bool shuffle, bool repeats, Transport transport, CancelToken cancel)
{
    QString mode;
    if (shuffle && repeats)
        mode = QStringLiteral("SHUFFLE");
    else if (shuffle)
        mode = QStringLiteral("SHUFFLE_NOREPEAT");
    else if (repeats)
        mode = QStringLiteral("REPEAT_ALL");
    else
        mode = QStringLiteral("NORMAL");
    return command(host, avTransport, avTransportPath, QStringLiteral("SetPlayMode"),
        QStringLiteral("<InstanceID>0</InstanceID><NewPlayMode>") + mode + QStringLiteral("</NewPlayMode>"),
        transport, cancel);
}

QCoro::Task<bool> GuestHouse::delegate(QString coordinator, QString host, Transport transport, CancelToken cancel)
{
    return command(host, avTransport, avTransportPath, QStringLiteral("DelegateGroupCoordinationTo"),
        QStringLiteral("<InstanceID>0</InstanceID><NewCoordinator>") + escape(coordinator)
            + QStringLiteral("</NewCoordinator><RejoinGroup>0</RejoinGroup>"),
        transport, cancel);
}

// ---------------------------------------------------------------------------
// Discovery and zone groups

QCoro::Task<std::optional<QString>> GuestHouse::descriptionText(QString host, Transport transport, CancelToken cancel)
{
    const std::optional<QUrl> url = SpeakerAddress::url(host, deviceDescriptionPath);
    if (!url)
        co_return std::nullopt;
    HttpRequest request;
    request.url = *url;
    request.timeout = 3s;
    request.maxBodyBytes = SpeakerAddress::maxReplyBytes;
    request.followRedirects = false;
    request.cancel = cancel;

    std::optional<HttpResponse> response;
    try {
        response = co_await transport->send(request);
    } catch (const std::exception &) {
    }
    if (!response || response->status != 200)
        co_return std::nullopt;
    co_return UnicodeText::strictUtf8(response->body);
}

QCoro::Task<std::optional<QString>> GuestHouse::deviceDescription(QString host, Transport transport, CancelToken cancel)
{
    std::optional<QString> text = co_await descriptionText(host, transport, cancel);
    if (text && !ReplyDocument::isWhole(*text))
        text.reset();
    co_return text;
}

QCoro::Task<std::optional<GuestHouse::Identity>> GuestHouse::identity(QString host, Transport transport, CancelToken cancel)
{
    // The fields' own reading goes to the end of the description and finds
    // one cut short or not well-formed.
    const std::optional<QString> body = co_await descriptionText(host, transport, cancel);
    if (!body)
        co_return std::nullopt;
    const std::optional<DescriptionFields> fields = descriptionFields(*body);
    if (!fields)
        co_return std::nullopt;
    const std::optional<QString> udn = nonEmpty(fields->udn);
    if (!udn)
        co_return std::nullopt;
    Identity identity;
    identity.id = QString(*udn).remove(QStringLiteral("uuid:"));
    identity.name
        = nonEmpty(fields->roomName).value_or(nonEmpty(fields->friendlyName).value_or(QStringLiteral("Room")));
    co_return identity;
}

QString GuestHouse::unescape(const QString &text)
{
    return unescapePasses(text, 3);
}

namespace {
// A word character as regular expressions read it without Unicode properties.
bool isWordCharacter(char16_t u)
{
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

// The first ASCII `needle` in `text` from `from`, found by its first character
// (Qt's search for a longer needle reads the text a character at a time).
template <typename View>
qsizetype find(View text, std::string_view needle, qsizetype from)
{
    for (qsizetype at = indexOf(text, needle.front(), from); at >= 0; at = indexOf(text, needle.front(), at + 1)) {
        if (matchesAt(text, at, needle))
            return at;
    }
    return -1;
}

// The values of the attributes `names` (each written with its `="`) in
// `attributes`: for each name, the value of its first `name="…"` whose name
// starts a word (nothing or a non-word character before it), up to the next
// double quote; absent when there is none. (When the first one has no closing
// quote, no later one has.) Each name is looked for on its own, which finds
// what one scan of every `="` would: no name of a call ends another, so no
// `="` can stand for two of them.
template <typename View, std::size_t N>
std::array<std::optional<View>, N> attributeValues(View attributes, const std::string_view (&names)[N])
{
    std::array<std::optional<View>, N> values;
    for (std::size_t i = 0; i < N; ++i) {
        const qsizetype length = qsizetype(names[i].size());
        for (qsizetype start = find(attributes, names[i], 0); start >= 0;
            start = find(attributes, names[i], start + 1)) {
            if (start > 0 && isWordCharacter(unitAt(attributes, start - 1)))
                continue;
            const qsizetype valueEnd = indexOf(attributes, '"', start + length);
            if (valueEnd >= 0)
                values[i] = attributes.sliced(start + length, valueEnd - start - length);
            break;
        }
    }
    return values;
}

// Whether no name of `names` ends another (each written with its `="`), as
// attributeValues needs.
template <std::size_t N>
constexpr bool noNameEndsAnother(const std::string_view (&names)[N])
{
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = 0; j < N; ++j) {
            if (i != j && names[j].size() >= names[i].size()
                && names[j].substr(names[j].size() - names[i].size()) == names[i])
                return false;
        }
    }
    return true;
}

// Walks the elements `<name …>` of `text` in order, `name` followed by a
// non-word character: `visit` gets the text between the name and the first
// '>' after it, and the position after that '>'; it returns where the walk
// goes on, or -1 to end it. Ends at the first start without a '>' after it.
template <typename View, typename Visit>
void eachStartTag(View text, std::string_view open, Visit visit)
{
    qsizetype from = 0;
    while (from >= 0) {
        const qsizetype at = find(text, open, from);
        if (at < 0)
            return;
        const qsizetype nameEnd = at + qsizetype(open.size());
        if (nameEnd < text.size() && isWordCharacter(unitAt(text, nameEnd))) {
            from = at + 1;
            continue;
        }
        const qsizetype close = indexOf(text, '>', nameEnd);
        if (close < 0)
            return;
        from = visit(text.sliced(nameEnd, close - nameEnd), close + 1);
    }
}

// The speaker host of a zone group member's Location. The usual form,
// "http://" with a dotted quad, an optional port and a plain path, is read in
// place (QUrl would give the same host); any other goes through QUrl.
template <typename View>
std::optional<QString> locationHost(View location)
{
    const auto throughURL = [location] { return SpeakerAddress::host(QUrl(toText(location), QUrl::StrictMode)); };
    constexpr std::string_view scheme = "http://";
    if (!matchesAt(location, 0, scheme))
        return throughURL();
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    const qsizetype hostStart = qsizetype(scheme.size());
    qsizetype at = hostStart;
    // Four parts of one to three digits, no leading zero, each at most 255.
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= location.size() || unitAt(location, at) != u'.')
                return throughURL();
            ++at;
        }
        const qsizetype partStart = at;
        int value = 0;
        while (at < location.size() && digit(unitAt(location, at)) && at - partStart < 3)
            value = value * 10 + int(unitAt(location, at++) - u'0');
        const qsizetype length = at - partStart;
        if (length == 0 || value > 255 || (length > 1 && unitAt(location, partStart) == u'0'))
            return throughURL();
    }
    const qsizetype hostEnd = at;
    // A port of one to five digits, no leading zero, at most 65535.
    if (at < location.size() && unitAt(location, at) == u':') {
        const qsizetype portStart = ++at;
        int port = 0;
        while (at < location.size() && digit(unitAt(location, at)) && at - portStart < 5)
            port = port * 10 + int(unitAt(location, at++) - u'0');
        if (at == portStart || port > 65535 || unitAt(location, portStart) == u'0')
            return throughURL();
    }
    if (at < location.size() && unitAt(location, at) != u'/')
        return throughURL();
    for (; at < location.size(); ++at) {
        const char16_t c = unitAt(location, at);
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || digit(c) || c == u'/' || c == u'-'
            || c == u'.' || c == u'_' || c == u'~';
        if (!plain)
            return throughURL();
    }
    return toText(location.sliced(hostStart, hostEnd - hostStart));
}

// The zone group members of a group's content, in order; the speaker host of
// each member's Location only when `hosts` asks for it of a visible member or
// of every member.
enum class MemberHosts { visible, all };

template <typename View>
QList<GuestHouse::Member> readMembers(View content, MemberHosts hosts)
{
    QList<GuestHouse::Member> result;
    eachStartTag(content, "<ZoneGroupMember", [&](View attributes, qsizetype next) {
        static constexpr std::string_view names[] = {"UUID=\"", "ZoneName=\"", "Invisible=\"", "Location=\""};
        static_assert(noNameEndsAnother(names));
        const auto [id, name, invisible, location] = attributeValues(attributes, names);
        if (!id)
            return next;
        GuestHouse::Member member;
        member.id = toText(*id);
        member.name = name ? toText(*name) : QStringLiteral("Room");
        member.hidden = invisible && matchesAt(*invisible, 0, "1") && invisible->size() == 1;
        if (location && (!member.hidden || hosts == MemberHosts::all))
            member.host = locationHost(*location);
        result.append(std::move(member));
        return next;
    });
    return result;
}

// The rooms of a decoded zone group state, in one walk: each `<ZoneGroup …>`
// start tag with the content up to the first "</ZoneGroup>" after it; a start
// with no end ends the walk, as no later start has one either.
template <typename View>
QList<GuestHouse::Room> roomsIn(View text)
{
    using Room = GuestHouse::Room;
    using Member = GuestHouse::Member;
    QList<Room> result;
    static constexpr std::string_view groupEnd = "</ZoneGroup>";
    eachStartTag(text, "<ZoneGroup", [&](View attributes, qsizetype contentStart) -> qsizetype {
        const qsizetype contentEnd = find(text, groupEnd, contentStart);
        if (contentEnd < 0)
            return -1;
        const qsizetype next = contentEnd + qsizetype(groupEnd.size());
        static constexpr std::string_view names[] = {"Coordinator=\"", "coordinator=\"", "ID=\""};
        static_assert(noNameEndsAnother(names));
        const auto [upperCoordinator, lowerCoordinator, id] = attributeValues(attributes, names);
        const std::optional<View> coordinator = upperCoordinator ? upperCoordinator : lowerCoordinator;
        if (!coordinator)
            return next;
        QList<Member> visible = readMembers(text.sliced(contentStart, contentEnd - contentStart), MemberHosts::visible);
        visible.removeIf([](const Member &member) { return member.hidden; });
        if (visible.isEmpty())
            return next;
        Room room;
        room.coordinator = toText(*coordinator);
        room.id = id ? toText(*id) : room.coordinator;
        room.name = visible.first().name;
        for (const Member &member : visible) {
            if (member.id == room.coordinator) {
                room.name = member.name;
                break;
            }
        }
        room.members.reserve(visible.size());
        for (const Member &member : visible) {
            room.members.append({member.id, member.name});
            if (member.host && !room.hosts.contains(member.id))
                room.hosts.insert(member.id, *member.host);
        }
        result.append(std::move(room));
        return next;
    });
    return result;
}
} // namespace

QList<GuestHouse::Member> GuestHouse::members(const QString &inner)
{
    return readMembers(QStringView(inner), MemberHosts::all);
}

QList<GuestHouse::Room> GuestHouse::rooms(const QString &reply)
{
    return roomsIn(QStringView(unescape(reply)));
}

QList<GuestHouse::Room> GuestHouse::rooms(const QByteArray &utf8Reply)
{
    return roomsIn(QByteArrayView(unescapeIn(utf8Reply, 3)));
}

std::optional<QList<GuestHouse::Room>> GuestHouse::roomsOfReply(const QByteArray &reply)
{
    // The walk that finds the reply whole decodes its entities once, the
    // first of the three passes; the state it held is read from that.
    const std::optional<QByteArray> decoded = ReplyDocument::decodedOnce(reply);
    if (!decoded)
        return std::nullopt;
    return roomsIn(QByteArrayView(unescapeIn(*decoded, 2)));
}

GuestHouse::Snapshot GuestHouse::snapshot(const QList<Room> &rooms, HostMap hosts, const QMap<QString, QString> &names)
{
    Snapshot result;
    result.hosts = hosts;
    QSet<QString> listed;
    // A member without a zone name is named from its device description.
    auto nameOf = [&names](const QString &id, const QString &name) {
        if (!name.isEmpty())
            return name;
        return names.value(id, QStringLiteral("Room"));
    };
    for (const Room &room : rooms) {
        for (auto it = room.hosts.cbegin(); it != room.hosts.cend(); ++it)
            result.hosts.insert(it.key(), it.value());
        SonosGroup group;
        group.id = room.id;
        group.coordinatorId = room.coordinator;
        group.name = room.name;
        for (const auto &member : room.members) {
            if (member.first == room.coordinator) {
                group.name = nameOf(member.first, member.second);
                break;
            }
        }
        if (group.name.isEmpty() && !room.members.isEmpty())
            group.name = nameOf(room.members.first().first, room.members.first().second);
        for (const auto &member : room.members)
            group.playerIds.append(member.first);
        result.groups.append(group);
        for (const auto &member : room.members) {
            if (listed.contains(member.first))
                continue;
            listed.insert(member.first);
            SonosPlayer player;
            player.id = member.first;
            player.name = nameOf(member.first, member.second);
            result.players.append(player);
        }
    }
    return result;
}

QCoro::Task<std::optional<QList<GuestHouse::Room>>> GuestHouse::zoneGroups(QString host, Transport transport, CancelToken cancel)
{
    const QString body = envelope(QStringLiteral("GetZoneGroupState"), zoneGroupTopology, QString());
    // Read from the reply's bytes: only the values kept become text.
    const std::optional<QByteArray> reply = co_await callBytes(host, zoneGroupTopologyPath,
        zoneGroupTopology + QStringLiteral("#GetZoneGroupState"), body, transport, cancel);
    std::optional<QList<Room>> result;
    if (reply)
        result = roomsOfReply(*reply);
    co_return result;
}

QCoro::Task<GuestHouse::Snapshot> GuestHouse::discover(SpeakerHostsLookup lookup, Transport transport, CancelToken cancel)
{
    const SpeakerSearch search = co_await lookup();
    const SpeakerHostMap found = search.hosts;
    QStringList distinct;
    for (const QString &host : found) {
        if (!distinct.contains(host))
            distinct.append(host);
    }

    // Identity reads all at once; results are taken in the order they come.
    auto identified = std::make_shared<QList<std::pair<QString, Identity>>>();
    {
        TaskScope scope(cancel);
        for (const QString &host : distinct) {
            scope.start([host, transport, identified](CancelToken token) -> QCoro::Task<void> {
                const std::optional<Identity> identity = co_await GuestHouse::identity(host, transport, token);
                if (identity)
                    identified->append({host, *identity});
            });
        }
        co_await scope.join();
    }
    HostMap hosts;
    QMap<QString, QString> names;
    for (const auto &entry : *identified) {
        hosts.insert(entry.second.id, entry.first);
        names.insert(entry.second.id, entry.second.name);
    }

    QStringList ordered;
    for (const QString &host : hosts) {
        if (!ordered.contains(host))
            ordered.append(host);
    }
    std::sort(ordered.begin(), ordered.end());
    for (const QString &host : ordered) {
        const std::optional<QList<Room>> groups = co_await zoneGroups(host, transport, cancel);
        if (groups && !groups->isEmpty()) {
            Snapshot result = snapshot(*groups, hosts, names);
            result.failure = search.failure;
            co_return result;
        }
    }

    // No zone group state: every identified speaker is a room of its own.
    Snapshot result;
    result.failure = search.failure;
    result.hosts = hosts;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        SonosPlayer player;
        player.id = it.key();
        player.name = it.value();
        result.players.append(player);
    }
    for (const SonosPlayer &player : result.players) {
        SonosGroup group;
        group.id = player.id;
        group.name = player.name;
        group.coordinatorId = player.id;
        group.playerIds = {player.id};
        result.groups.append(group);
    }
    co_return result;
}

QCoro::Task<std::optional<bool>> GuestHouse::standaloneRoom(QString playerId, QString host, Transport transport, CancelToken cancel)
{
    const std::optional<QList<Room>> found = co_await zoneGroups(host, transport, cancel);
    std::optional<bool> result;
    if (!found || found->isEmpty())
        co_return result;
    for (const Room &room : *found) {
        const bool member = std::any_of(room.members.cbegin(), room.members.cend(),
            [&playerId](const auto &entry) { return entry.first == playerId; });
        if (!member)
            continue;
        result = room.coordinator == playerId && room.members.size() == 1;
        break;
    }
    co_return result;
}

// ---------------------------------------------------------------------------
// Now playing

QCoro::Task<std::optional<GuestHouse::Now>> GuestHouse::nowPlaying(QString host, Transport transport, CancelToken cancel)
{
    TaskScope scope(cancel);
    auto read = [&scope, &host, &transport](const QString &action, const QString &service, const QString &path,
                    const QString &inner) {
        const QString body = envelope(action, service, inner);
        const QString soapAction = service + QLatin1Char('#') + action;
        return scope.start([host, path, soapAction, body, transport](CancelToken token) {
            return callForReading(host, path, soapAction, body, transport, token);
        });
    };
    const QString instance = QStringLiteral("<InstanceID>0</InstanceID>");
    auto actionsRead = read(QStringLiteral("GetCurrentTransportActions"), avTransport, avTransportPath, instance);
    auto positionRead = read(QStringLiteral("GetPositionInfo"), avTransport, avTransportPath, instance);
    auto transportRead = read(QStringLiteral("GetTransportInfo"), avTransport, avTransportPath, instance);
    auto volumeRead = read(QStringLiteral("GetVolume"), renderingControl, renderingControlPath,
        instance + QStringLiteral("<Channel>Master</Channel>"));

    const std::optional<QString> position = co_await positionRead.result();
    if (!position) {
        scope.cancel();
        co_await scope.join();
        co_return std::nullopt;
    }
    const std::optional<QString> transportState = co_await transportRead.result();
    const std::optional<QString> volumeReply = co_await volumeRead.result();
    const std::optional<QString> actionsReply = co_await actionsRead.result();

    co_return readNow(*position, transportState.value_or(QString()), volumeReply.value_or(QString()),
        actionsReply.value_or(QString()));
}

GuestHouse::Now GuestHouse::readNow(const QString &position, const QString &transportState, const QString &volumeReply,
    const QString &actionsReply)
{
    QSet<QString> actions;
    const QString actionList = tag(QStringLiteral("Actions"), actionsReply).value_or(QString());
    for (const QString &piece : actionList.split(QLatin1Char(','), Qt::SkipEmptyParts))
        actions.insert(piece.trimmed());

    const QString metadata = unescape(tag(QStringLiteral("TrackMetaData"), position).value_or(QString()));
    Now now;
    now.title = tag(QStringLiteral("dc:title"), metadata)
                    .value_or(tag(QStringLiteral("title"), metadata).value_or(QString()));
    now.artist = tag(QStringLiteral("dc:creator"), metadata)
                     .value_or(tag(QStringLiteral("creator"), metadata).value_or(QString()));
    now.positionMillis = millis(tag(QStringLiteral("RelTime"), position).value_or(QString()));
    now.durationMillis = millis(tag(QStringLiteral("TrackDuration"), position).value_or(QString()));
    const QString state
        = tag(QStringLiteral("CurrentTransportState"), transportState).value_or(QString());
    now.playing = state == QLatin1String("PLAYING") || state == QLatin1String("TRANSITIONING");
    if (const std::optional<QString> volume = tag(QStringLiteral("CurrentVolume"), volumeReply))
        now.volume = wholeNumber(*volume);
    now.canSkip = actions.contains(QStringLiteral("Next"));
    now.canSkipBack = actions.contains(QStringLiteral("Previous"));
    // Speakers list the seek they accept as "X_DLNA_SeekTime".
    now.canSeek = actions.contains(QStringLiteral("Seek")) || actions.contains(QStringLiteral("X_DLNA_SeekTime"));
    return now;
}

// ---------------------------------------------------------------------------

QString SpeakerSOAP::setURIEnvelope(const QString &uri, const QString &title)
{
    const QString metadata = QStringLiteral("&lt;DIDL-Lite xmlns:dc=&quot;") + dublinCore
        + QStringLiteral("&quot; xmlns:upnp=&quot;urn:schemas-upnp-org:metadata-1-0/upnp/&quot; "
                         "xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/&quot;&gt;"
                         "&lt;item id=&quot;0&quot; parentID=&quot;-1&quot; restricted=&quot;1&quot;&gt;"
                         "&lt;dc:title&gt;")
        + GuestHouse::escape(title)
        + QStringLiteral("&lt;/dc:title&gt;&lt;upnp:class&gt;object.item.audioItem.musicTrack&lt;/upnp:class&gt;"
                         "&lt;res&gt;")
        + GuestHouse::escape(uri) + QStringLiteral("&lt;/res&gt;&lt;/item&gt;&lt;/DIDL-Lite&gt;");
    const QString inner = QStringLiteral("<InstanceID>0</InstanceID>\n<CurrentURI>") + GuestHouse::escape(uri)
        + QStringLiteral("</CurrentURI>\n<CurrentURIMetaData>") + metadata + QStringLiteral("</CurrentURIMetaData>");
    return GuestHouse::envelope(QStringLiteral("SetAVTransportURI"), GuestHouse::avTransport, inner);
}
