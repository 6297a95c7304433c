/*
 * Configures the base artwork view once, at construction: the kind picks both the corner radius
 * and the placeholder glyph, and the artwork URL goes in last, when the placeholder is set.
 */
#include "AppleMusic/Views/AppleCatalogArtwork.h"

#include "LookKit/Hardware.h"

#include <cmath>

AppleCatalogArtwork::AppleCatalogArtwork(const AppleCatalogItem &item, qreal size, QWidget *parent,
    ArtworkLoader *loader)
    : ArtworkView(QSize(int(std::lround(size)), int(std::lround(size))), radiusFor(item.kind, size), parent, loader),
      m_item(item)
{
    setObjectName(QStringLiteral("appleCatalogArtwork"));
    setPlaceholderColors(Hardware::orange(0.08), Hardware::orange());
    setPlaceholderSymbol(symbolFor(item.kind));
    setUrl(item.artwork);
}

QString AppleCatalogArtwork::symbolFor(AppleCatalogItem::Kind kind)
{
    switch (kind) {
    case AppleCatalogItem::Kind::song:
        return QStringLiteral("music.note");
    case AppleCatalogItem::Kind::artist:
        return QStringLiteral("person.fill");
    case AppleCatalogItem::Kind::album:
        return QStringLiteral("square.stack.fill");
    case AppleCatalogItem::Kind::playlist:
        return QStringLiteral("music.note.list");
    case AppleCatalogItem::Kind::station:
        return QStringLiteral("dot.radiowaves.left.and.right");
    }
    // Reached only by a value outside the enum, which gets the song glyph.
    return QStringLiteral("music.note");
}

qreal AppleCatalogArtwork::radiusFor(AppleCatalogItem::Kind kind, qreal size)
{
    // The radius follows the unrounded size: an artist at 52 gets 26, while an album gets 10 at 52
    // and at 180.
    return kind == AppleCatalogItem::Kind::artist ? size * 0.5 : 10;
}
