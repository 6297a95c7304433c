/*
 * Turns the raw strings and JSON of Apple Music resources into values callers can use. Failure is
 * reported through the result and not by throwing: an unusable artwork address or missing play
 * parameters give an empty optional, an unknown relationship or view gives a null pointer, and an
 * unknown search group gives an empty collection. The pointers refer into the item's own maps, so
 * they last no longer than the item and its entries.
 */
#include "AppleMusic/AppleMusicItems.h"

#include <QJsonDocument>

std::optional<QUrl> AppleMusicArtwork::url(int width, int height) const
{
    QString text = urlTemplate;
    text.replace(QLatin1String("{w}"), QString::number(width));
    text.replace(QLatin1String("{h}"), QString::number(height));
    text.replace(QLatin1String("{f}"), QLatin1String("jpg"));
    const QUrl address(text, QUrl::StrictMode);
    // A relative text such as "a/b.jpg" parses as a valid URL, so the host and scheme are checked
    // as well.
    if (!address.isValid() || address.host().isEmpty())
        return std::nullopt;
    if (address.scheme() != QLatin1String("https") && address.scheme() != QLatin1String("http"))
        return std::nullopt;
    return address;
}

AppleMusicItem::Type AppleMusicItem::typeOf(const QString &apiType)
{
    QString plain = apiType;
    // The prefix is eight characters long, so "library-albums" becomes "albums" and shares the
    // catalogue's branch below.
    if (plain.startsWith(QLatin1String("library-")))
        plain = plain.mid(8);
    if (plain == QLatin1String("songs"))
        return AppleMusicItem::Type::song;
    if (plain == QLatin1String("music-videos"))
        return AppleMusicItem::Type::musicVideo;
    if (plain == QLatin1String("albums"))
        return AppleMusicItem::Type::album;
    if (plain == QLatin1String("playlists"))
        return AppleMusicItem::Type::playlist;
    if (plain == QLatin1String("artists"))
        return AppleMusicItem::Type::artist;
    if (plain == QLatin1String("stations"))
        return AppleMusicItem::Type::station;
    if (plain == QLatin1String("personal-recommendation"))
        return AppleMusicItem::Type::recommendation;
    return AppleMusicItem::Type::other;
}

std::optional<QByteArray> AppleMusicItem::encodedPlayParameters() const
{
    if (!playParameters)
        return std::nullopt;
    return QJsonDocument(*playParameters).toJson(QJsonDocument::Compact);
}

const AppleMusicCollection *AppleMusicItem::relationship(const QString &name) const
{
    const auto it = relationships.find(name);
    return it == relationships.end() ? nullptr : &it->second;
}

const AppleMusicCollection *AppleMusicItem::view(const QString &name) const
{
    const auto it = views.find(name);
    return it == views.end() ? nullptr : &it->second;
}

AppleMusicCollection AppleMusicSearchResults::group(const QString &type) const
{
    const auto it = groups.find(type);
    return it == groups.end() ? AppleMusicCollection{} : it->second;
}
