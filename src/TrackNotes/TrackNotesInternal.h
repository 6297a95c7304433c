#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

class KeyValueStore;

// Shared details of the track-notes sources; not for other subsystems.
namespace TrackNotesDetail {

// A service base address: the setting "services/<name>" and its default.
struct ServiceAddress {
    const char *name;
    const char *defaultAddress;
};

inline constexpr ServiceAddress itunesService{"itunes", "https://itunes.apple.com"};
inline constexpr ServiceAddress lrclibService{"lrclib", "https://lrclib.net"};
inline constexpr ServiceAddress neteaseService{"netease", "https://music.163.com"};
// The KuGou lyrics service (search and download) and KuGou's web site.
inline constexpr ServiceAddress kugouService{"kugou", "https://lyrics.kugou.com"};
inline constexpr ServiceAddress kugouSite{"kugouSite", "https://www.kugou.com"};

// The base address of `service` from the settings in `store` (the
// application's settings when null), followed by `path`.
QUrl serviceURL(const ServiceAddress &service, const QString &path, const KeyValueStore *store);
// The host of that base address.
QString serviceHost(const ServiceAddress &service, const KeyValueStore *store);

// How a query value treats "+": iTunes and LRCLIB get it percent-encoded so
// that they read it as a plus sign; NetEase and KuGou get it as it is.
enum class PlusSign { encoded, kept };

// "name=value&..." with every name and value percent-encoded as a URL query
// value: only letters, digits and "-._~" stay as they are, a space becomes
// "%20", and "+" as `plus` says.
QString queryString(const QList<std::pair<QString, QString>> &items, PlusSign plus);

// Trims Unicode space separators and tabs (not line breaks) from both ends.
QString trimmedSpaces(const QString &text);

} // namespace TrackNotesDetail
