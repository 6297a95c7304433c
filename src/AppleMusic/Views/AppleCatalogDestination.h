#pragma once

#include "AppleMusic/AppleCatalogItem.h"
#include "BrowserKit/MusicDestination.h"

#include <QWidget>

// The page of a catalogue item: the artist page (with the item's catalogue
// id) for an artist, the album and playlist page for every other kind.
class AppleCatalogDestination : public QWidget {
    Q_OBJECT
public:
    AppleCatalogDestination(const AppleCatalogItem &item, const MusicEnvironment &environment,
        QWidget *parent = nullptr);

    const AppleCatalogItem &item() const { return m_item; }
    QWidget *page() const { return m_page; }

private:
    AppleCatalogItem m_item;
    QWidget *m_page;
};
