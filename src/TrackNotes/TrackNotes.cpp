/*
 * Holds the field setters, the shared HTTP request and the text parsing behind TrackNotes. A
 * setter emits its signal only when the value has changed, so views are not woken for nothing.
 * fetch sends a GET through m_network, applies rules that depend on the host and turns bad
 * statuses into exceptions; get in the header awaits it and hands the body to a decoder. timed
 * turns LRC text into lines, reading each stamp through stampTime and its two number parsers. The
 * TrackNotesDetail functions build service addresses and query strings.
 */
#include "TrackNotes/TrackNotes.h"

#include "Platform/AssignIfChanged.h"
#include "Platform/Services.h"
#include "TrackNotes/TrackMatching.h"
#include "TrackNotes/TrackNotesInternal.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {
// Every request of the track notes identifies the program and how to reach us.
const QByteArray userAgent = "Roomwright/1.0 (https://roomwright.invalid/contact)";
constexpr auto requestTimeout = 12s;
// Search results and lyrics of these services are tens of kilobytes.
constexpr qint64 longestServiceReply = 2 * 1024 * 1024;

// Separator_Space covers the no-break space U+00A0 and the ideographic space U+3000 as well as the
// plain space, but not line breaks.
bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// A run of ASCII digits as a signed 64-bit integer; absent when it holds
// anything else or does not fit.
std::optional<qint64> asciiInteger(QStringView digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // Moves the value one decimal place and adds the digit, so 105 grows as 1, 10, 105. The
        // checked operations make a number past the 64-bit range absent, where plain signed
        // arithmetic would be undefined.
        if (__builtin_mul_overflow(value, qint64(10), &value)
            || __builtin_add_overflow(value, qint64(c.unicode() - '0'), &value))
            return std::nullopt;
    }
    return value;
}

// ASCII digits with an optional fraction as a double; absent otherwise.
std::optional<double> asciiDecimal(QStringView text)
{
    for (QChar c : text) {
        if ((c < QLatin1Char('0') || c > QLatin1Char('9')) && c != QLatin1Char('.'))
            return std::nullopt;
    }
    bool ok = false;
    const double value = text.toString().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// The time of one LRC stamp in milliseconds; absent when it cannot be read.
std::optional<qint64> stampTime(QStringView minutesText, QStringView secondsText)
{
    const auto minutes = asciiInteger(minutesText);
    qint64 minutePart = 0;
    if (!minutes || __builtin_mul_overflow(*minutes, qint64(60000), &minutePart))
        return std::nullopt;
    const auto seconds = asciiDecimal(secondsText);
    // Seconds must stay below 60: 01:02.5 gives 60000 + 2500 = 62500, while 00:75 is refused
    // rather than carried into the next minute.
    if (!seconds || !std::isfinite(*seconds) || !(*seconds < 60.0))
        return std::nullopt;
    const qint64 secondPart = qint64(*seconds * 1000.0); // truncated toward zero
    qint64 time = 0;
    if (__builtin_add_overflow(minutePart, secondPart, &time))
        return std::nullopt;
    return time;
}
} // namespace

QUrl TrackNotesDetail::serviceURL(const ServiceAddress &service, const QString &path, const KeyValueStore *store)
{
    return Services::url(QLatin1String(service.name), QLatin1String(service.defaultAddress), path, store);
}

QString TrackNotesDetail::serviceHost(const ServiceAddress &service, const KeyValueStore *store)
{
    return Services::base(QLatin1String(service.name), QLatin1String(service.defaultAddress), store).host();
}

QString TrackNotesDetail::queryString(const QList<std::pair<QString, QString>> &items, PlusSign plus)
{
    // toPercentEncoding leaves the characters of its second argument alone, so a+b stays a+b with
    // PlusSign::kept and becomes a%2Bb otherwise. An & or = inside a name or value is encoded
    // either way and cannot pass for a separator.
    const QByteArray kept = plus == PlusSign::kept ? QByteArray("+") : QByteArray();
    QStringList pairs;
    for (const auto &[name, value] : items) {
        pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(name, kept)) + QLatin1Char('=')
            + QString::fromLatin1(QUrl::toPercentEncoding(value, kept)));
    }
    return pairs.join(QLatin1Char('&'));
}

QString TrackNotesDetail::trimmedSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text.at(begin)))
        ++begin;
    // For text of nothing but spaces begin has already reached end, so this loop does not run and
    // the result is empty.
    while (end > begin && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

bool TrackLine::operator==(const TrackLine &other) const
{
    return id == other.id && time == other.time && TrackMatching::sameText(text, other.text);
}

QString BadServerResponse::description() const
{
    return QStringLiteral("The server returned a bad response.");
}

QString TrackNotes::LyricsError::description() const
{
    return QStringLiteral("The lyrics service is busy.");
}

// A null transport is replaced by the shared one. The clock and settings are held as plain
// pointers and not owned, so both must outlive this object.
TrackNotes::TrackNotes(std::shared_ptr<HttpTransport> network, Clock &clock, const KeyValueStore *settings,
    QLocale locale, QObject *parent)
    : QObject(parent),
      m_network(network ? std::move(network) : HttpTransport::shared()),
      m_clock(&clock),
      m_settings(settings),
      m_locale(std::move(locale))
{
    m_requestID = QUuid::createUuid();
}

TrackNotes::~TrackNotes()
{
    // Running loads stop here, before the fields they write go away.
    m_lifetime.cancel();
}

QUrl TrackLyricsSource::url(const KeyValueStore *settings) const
{
    using namespace TrackNotesDetail;
    switch (m_kind) {
    case Kind::netease: {
        QUrl page = serviceURL(neteaseService, QStringLiteral("/song"), settings);
        page.setQuery(QStringLiteral("id=%1").arg(m_neteaseID));
        return page;
    }
    case Kind::lrclib:
        return Services::base(QLatin1String(lrclibService.name), QLatin1String(lrclibService.defaultAddress), settings);
    case Kind::kugou:
        // KuGou takes the return below the switch. Its link is built from kugouSite, while fetch
        // recognises its requests by kugouService.
        break;
    }
    return Services::base(QLatin1String(kugouSite.name), QLatin1String(kugouSite.defaultAddress), settings);
}

void TrackNotes::setCover(const std::optional<QUrl> &cover)
{
    if (assignIfChanged(m_cover, cover))
        emit coverChanged();
}

void TrackNotes::setPicture(const std::optional<QByteArray> &picture)
{
    if (assignIfChanged(m_picture, picture))
        emit pictureChanged();
}

void TrackNotes::setAlbum(const QString &album)
{
    // An album that differs only in precomposed or decomposed characters counts as unchanged: the
    // old text stays and no signal goes out.
    if (TrackMatching::sameText(m_album, album))
        return;
    m_album = album;
    emit albumChanged();
}

void TrackNotes::setLines(const QList<TrackLine> &lines)
{
    if (assignIfChanged(m_lines, lines))
        emit linesChanged();
}

void TrackNotes::setLyricsState(TrackLyricsState state)
{
    if (assignIfChanged(m_lyricsState, state))
        emit lyricsStateChanged();
}

void TrackNotes::setLyricsSource(const std::optional<TrackLyricsSource> &source)
{
    if (assignIfChanged(m_lyricsSource, source))
        emit lyricsSourceChanged();
}

void TrackNotes::setCatalogSongID(const std::optional<QString> &songID)
{
    // Two absent ids are the same. Comparing has_value first also guarantees that m_catalogSongID
    // holds a value when it is dereferenced.
    const bool same = songID.has_value() == m_catalogSongID.has_value()
        && (!songID || TrackMatching::sameText(*songID, *m_catalogSongID));
    if (same)
        return;
    m_catalogSongID = songID;
    emit catalogSongIDChanged();
}

void TrackNotes::setLyricsRetryAfter(const QDateTime &deadline)
{
    if (assignIfChanged(m_lyricsRetryAfter, deadline))
        emit lyricsRetryAfterChanged();
}

QCoro::Task<QByteArray> TrackNotes::fetch(QUrl url, CancelToken cancel)
{
    using namespace TrackNotesDetail;
    // The host is compared with the configured service hosts, so the rules below follow a service
    // whose base address is changed in the settings.
    const QString host = url.host();
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = requestTimeout;
    request.maxBodyBytes = longestServiceReply;
    request.cancel = cancel;
    request.setHeader("User-Agent", userAgent);
    // The Chinese lyrics services neither get our cookies nor leave theirs.
    if (host == serviceHost(neteaseService, m_settings) || host == serviceHost(kugouService, m_settings))
        request.useCookies = false;
    const HttpResponse response = co_await m_network->send(request);
    // Must come before the general status check, which would turn these replies into
    // BadServerResponse and record no back-off. A 503 from LRCLIB throws LyricsError; a 404 from
    // it, or a 503 from another host, throws BadServerResponse.
    if (host == serviceHost(lrclibService, m_settings) && (response.status == 429 || response.status >= 500)) {
        recordBackOff(response.header("Retry-After"));
        throw LyricsError::busy();
    }
    if (response.status != 200)
        throw BadServerResponse();
    QByteArray body = response.body;
    co_return body;
}

bool TrackNotes::same(const std::optional<QString> &candidate, const QString &wanted)
{
    if (!candidate)
        return false;
    // Beyoncé and BEYONCE share the key beyonce and match. A name of punctuation alone has an
    // empty key and matches nothing, not even itself.
    const QString key = TrackMatching::normalized(wanted);
    if (key.isEmpty())
        return false;
    return TrackMatching::normalized(*candidate) == key;
}

QList<TrackLine> TrackNotes::timed(const QString &text)
{
    // With Unicode properties \d also matches digits outside ASCII. Such a stamp is cut from the
    // lyric, but asciiInteger or asciiDecimal refuses it, so it yields no line.
    static const QRegularExpression stamp(QStringLiteral("\\[(\\d+):(\\d+(?:\\.\\d+)?)\\]"),
        QRegularExpression::UseUnicodePropertiesOption);

    QList<TrackLine> lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Lines that end in CR LF lose the CR with the LF.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        QList<QRegularExpressionMatch> stamps;
        for (auto it = stamp.globalMatch(line); it.hasNext();)
            stamps.append(it.next());
        // Tags such as [ar:Name] have no digits before the colon, so they count as unstamped lines
        // and are dropped.
        if (stamps.isEmpty())
            continue;
        QString lyric = line;
        // Stamps are removed from last to first, because the captured positions refer to the
        // untouched line and an earlier removal would shift the later ones.
        for (auto it = stamps.crbegin(); it != stamps.crend(); ++it)
            lyric.remove(it->capturedStart(), it->capturedLength());
        lyric = TrackNotesDetail::trimmedSpaces(lyric);
        if (lyric.isEmpty())
            continue;
        // A repeated lyric carries several stamps: [00:10.5][01:02.5]La gives La at 10500 and
        // again at 62500. An unreadable stamp is skipped without losing the others.
        for (const QRegularExpressionMatch &match : std::as_const(stamps)) {
            if (const auto time = stampTime(match.capturedView(1), match.capturedView(2)))
                lines.append({0, *time, lyric});
        }
    }
    // The stable sort keeps lines with equal times, such as a lyric and its translation, in the
    // order of the text.
    std::stable_sort(lines.begin(), lines.end(),
        [](const TrackLine &a, const TrackLine &b) { return a.time < b.time; });
    // Ids are given after sorting, replacing the 0 set above, so each id equals the line's index
    // in the list.
    for (qsizetype i = 0; i < lines.size(); ++i)
        lines[i].id = i;
    return lines;
}
