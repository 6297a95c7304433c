#pragma once

#include "AppleMusic/AppleCatalogItem.h"
#include "LookKit/ArtworkView.h"

// A catalogue item's artwork in a `size` × `size` square: a circle for an
// artist, 10-point corners for every other kind at any size. Until the image
// arrives, and when it never does, an orange-tinted tile shows the glyph of
// the item's kind.
class AppleCatalogArtwork : public ArtworkView {
    Q_OBJECT
public:
    AppleCatalogArtwork(const AppleCatalogItem &item, qreal size, QWidget *parent = nullptr,
        ArtworkLoader *loader = nullptr);

    const AppleCatalogItem &item() const { return m_item; }

    static QString symbolFor(AppleCatalogItem::Kind kind);
    static qreal radiusFor(AppleCatalogItem::Kind kind, qreal size);

private:
    AppleCatalogItem m_item;
};
