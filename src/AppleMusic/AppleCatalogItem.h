#pragma once

#include "Platform/DescribedError.h"
#include "Sonos/AppleSonosIdentity.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One Apple Music catalogue song, artist, album, playlist or station, as
// every catalogue request delivers it and every catalogue view shows it.
struct AppleCatalogItem {
    // The raw values are the titles of the result groups, in group order.
    enum class Kind { song, artist, album, playlist, station };

    QString catalogID;
    QString name;
    // The line under the name: the artist, or a playlist's curator or a
    // station's provider; an artist carries its own name.
    QString artist;
    std::optional<QString> artistID;
    std::optional<QUrl> artwork;
    std::optional<QUrl> url;
    Kind kind = Kind::song;

    // The kind's raw value, "-" and the catalogue id: "Songs-123".
    QString id() const;
    // The hand-off record: key "catalog-<kind word>-<catalogue id>".
    AppleSonosIdentity sonosIdentity() const;

    bool operator==(const AppleCatalogItem &) const = default;

    static QString rawValue(Kind kind);
    // Exactly one of the raw values, compared whole and case-sensitively.
    static std::optional<Kind> kindFromRawValue(const QString &text);
    static QList<Kind> allKinds();
    // The singular lower-case word of the hand-off record ("song", "artist", …).
    static QString kindWord(Kind kind);
};

size_t qHash(const AppleCatalogItem &item, size_t seed = 0);

// The search filter of the catalogue search.
enum class AppleCatalogFilter { all, songs, artists, albums, playlists, stations };

namespace AppleCatalogFilters {
QString rawValue(AppleCatalogFilter filter);
std::optional<AppleCatalogFilter> fromRawValue(const QString &text);
QList<AppleCatalogFilter> allCases();
} // namespace AppleCatalogFilters

// The error of the Apple Music requests: no usable answer, or no access.
class AppleCatalogError : public DescribedError {
public:
    enum class Case { unavailable, accessRequired };

    explicit AppleCatalogError(Case which) : m_case(which) {}
    static AppleCatalogError unavailable() { return AppleCatalogError(Case::unavailable); }
    static AppleCatalogError accessRequired() { return AppleCatalogError(Case::accessRequired); }

    Case which() const { return m_case; }
    QString errorDescription() const;
    QString description() const override { return errorDescription(); }
    const char *what() const noexcept override;

    bool operator==(const AppleCatalogError &other) const { return m_case == other.m_case; }

private:
    Case m_case;
};
