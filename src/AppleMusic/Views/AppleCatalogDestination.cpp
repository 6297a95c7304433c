/*
 * Chooses the page once, when constructed, and lets it fill the widget without margins. The artist
 * page gets just the name and the catalogue id, while the collection page gets the whole item,
 * whose artwork and kind it also uses.
 */
#include "AppleMusic/Views/AppleCatalogDestination.h"

#include "AppleMusic/Views/AppleCatalogCollectionPane.h"
#include "AppleMusic/Views/AppleMusicArtistPane.h"

#include <QVBoxLayout>

AppleCatalogDestination::AppleCatalogDestination(const AppleCatalogItem &item, const MusicEnvironment &environment,
    QWidget *parent)
    : QWidget(parent), m_item(item)
{
    setObjectName(QStringLiteral("appleCatalogDestination"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (item.kind == AppleCatalogItem::Kind::artist)
        m_page = new AppleMusicArtistPane(item.name, item.catalogID, environment, this);
    else
        m_page = new AppleCatalogCollectionPane(item, environment, this);
    layout->addWidget(m_page);
}
