/*
 * Finds a song's record in the iTunes catalogue and downloads its artwork. catalog() walks the
 * storefronts chosen by searchStorefronts() one after another and stops at the first result whose
 * title, artist and length agree. The ID it yields lets localizedSong() fetch the same song again
 * from the two Chinese storefronts. Requests that fail are swallowed here, so callers see an empty
 * optional, and cancellation is tested before each storefront.
 */
#include "TrackNotes/TrackNotes.h"

#include "TrackNotes/TrackMatching.h"
#include "TrackNotes/TrackNotesInternal.h"

using namespace std::chrono_literals;
using namespace TrackNotesDetail;

namespace {
// The storefronts of the localised lookup: country and language, in order.
const std::pair<const char *, const char *> lookupStorefronts[] = {{"tw", "zh_tw"}, {"cn", "zh_cn"}};

// The range spans the basic Han block and Extension A. Kana lies outside it, but a Japanese title
// with kanji also counts, as do no ideographs beyond U+FFFF.
bool hasChineseCharacters(const QString &text)
{
    for (const char32_t scalar : text.toUcs4()) {
        if (scalar >= 0x3400 && scalar <= 0x9FFF)
            return true;
    }
    return false;
}

// A track length of 0 or less is unknown and matches any length.
bool lengthAccepted(qint64 durationMillis, const std::optional<qint64> &resultMillis, bool resultMayLackLength)
{
    if (durationMillis <= 0)
        return true;
    // Without a length the caller's policy decides: catalog() takes such a result, localizedSong()
    // refuses it.
    if (!resultMillis)
        return resultMayLackLength;
    return TrackMatching::durationMatches(*resultMillis, durationMillis);
}

std::optional<QUrl> largeCover(const std::optional<QString> &artwork)
{
    if (!artwork)
        return std::nullopt;
    QString address = *artwork;
    // The size is part of the file name, so "100x100bb.jpg" becomes "600x600bb.jpg"; an address
    // without that text is kept as it is.
    address.replace(QLatin1String("100x100bb"), QLatin1String("600x600bb"));
    const QUrl url(address, QUrl::StrictMode);
    if (address.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}
} // namespace

// The locale's own storefront comes first, then "tw" and "us" for Chinese text, without repeats. A
// US locale with a Chinese title gives "us", "tw"; a German one with a Latin title gives only
// "de".
QStringList TrackNotes::searchStorefronts(const QString &title, const QString &artist) const
{
    QStringList storefronts;
    const QLocale::Territory territory = m_locale.territory();
    storefronts.append(territory == QLocale::AnyTerritory ? QStringLiteral("us")
                                                          : QLocale::territoryToCode(territory).toLower());
    if (hasChineseCharacters(title + artist)) {
        for (const QString &extra : {QStringLiteral("tw"), QStringLiteral("us")}) {
            if (!storefronts.contains(extra))
                storefronts.append(extra);
        }
    }
    return storefronts;
}

QCoro::Task<std::optional<TrackNotes::Catalog>> TrackNotes::catalog(QString title, QString artist,
    qint64 durationMillis, CancelToken cancel)
{
    const QStringList storefronts = searchStorefronts(title, artist);
    for (const QString &storefront : storefronts) {
        if (cancel.isCancelled())
            co_return std::nullopt;
        QUrl url = serviceURL(itunesService, QStringLiteral("/search"), m_settings);
        // The search term uses the reduced title, while the results below are compared with the
        // full one.
        url.setQuery(queryString({{QStringLiteral("term"), TrackMatching::title(title) + QLatin1Char(' ') + artist},
                                     {QStringLiteral("entity"), QStringLiteral("song")},
                                     {QStringLiteral("limit"), QStringLiteral("5")},
                                     {QStringLiteral("country"), storefront}},
            PlusSign::encoded));
        std::optional<ItunesSearch> reply;
        try {
            reply = co_await get(&ItunesSearch::decode, url, cancel);
        } catch (...) {
            // This storefront gives nothing; the next one may.
        }
        // A cancelled request also ends up here; the test at the top of the next round then stops
        // the loop.
        if (!reply)
            continue;
        for (const ItunesSong &song : reply->results) {
            if (!TrackMatching::sameTitle(song.trackName.value_or(QString()), title)
                || !same(song.artistName, artist)
                || !lengthAccepted(durationMillis, song.trackTimeMillis, true))
                continue;
            Catalog match;
            if (song.trackId)
                match.id = QString::number(*song.trackId);
            match.cover = largeCover(song.artworkUrl100);
            match.album = song.collectionName.value_or(QString());
            // load() falls back on this length for its second lyrics pass when the caller gave
            // none.
            match.durationMillis = song.trackTimeMillis;
            co_return match;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ItunesSong>> TrackNotes::localizedSong(std::optional<QString> songID,
    qint64 durationMillis, CancelToken cancel)
{
    if (!songID)
        co_return std::nullopt;
    for (const auto &[country, language] : lookupStorefronts) {
        if (cancel.isCancelled())
            co_return std::nullopt;
        QUrl url = serviceURL(itunesService, QStringLiteral("/lookup"), m_settings);
        // The three-argument arg() substitutes in a single pass, so a percent sequence inside the
        // encoded ID is not mistaken for %2 or %3.
        url.setQuery(QStringLiteral("id=%1&country=%2&lang=%3")
                         .arg(QString::fromLatin1(QUrl::toPercentEncoding(*songID)), QLatin1String(country),
                             QLatin1String(language)));
        if (!url.isValid())
            continue;
        std::optional<ItunesSearch> reply;
        try {
            reply = co_await get(&ItunesSearch::decode, url, cancel);
        } catch (...) {
            // Try the next storefront.
        }
        if (!reply)
            continue;
        for (const ItunesSong &song : reply->results) {
            // Both names must be present because load() uses them as the search terms of the
            // second lyrics pass.
            if (song.trackId && QString::number(*song.trackId) == *songID && !song.trackName.value_or(QString()).isEmpty()
                && !song.artistName.value_or(QString()).isEmpty()
                && lengthAccepted(durationMillis, song.trackTimeMillis, false)) {
                ItunesSong accepted = song;
                co_return accepted;
            }
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> TrackNotes::image(QUrl url, CancelToken cancel)
{
    // Artwork addresses come from outside: nothing but the web is ever read.
    if (!isWebURL(url))
        co_return std::nullopt;
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = 12s;
    request.cancel = cancel;
    request.setHeader("User-Agent", "Roomwright/1.0");
    std::optional<QByteArray> picture;
    try {
        const HttpResponse response = co_await m_network->send(request);
        // Any other status leaves the picture unset, just as an exception does, so callers have
        // one failure case to handle.
        if (response.status == 200)
            picture = response.body;
    } catch (...) {
        // Any failure, cancellation included, gives no image.
    }
    co_return picture;
}
