/*
 * Lays out one catalogue item as a face for a list: the artwork first, then a column with the name
 * over the artist that takes the remaining width. The contents are set once from the item, and
 * this class has no way to change them later.
 */
#include "AppleMusic/Views/AppleCatalogContentRow.h"

#include "AppleMusic/Views/AppleCatalogArtwork.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/Hardware.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

AppleCatalogContentRow::AppleCatalogContentRow(const AppleCatalogItem &item, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appleCatalogContentRow"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumHeight(60);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // At 52 the artwork leaves 8 points of the 60-point minimum height free; a name of two lines
    // can make the row taller.
    m_artwork = new AppleCatalogArtwork(item, 52, this);
    row->addWidget(m_artwork, 0, Qt::AlignVCenter);
    auto *text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(4);
    m_name = new ClampedLabel(ControllerType::label(), Hardware::ink(), 2, this);
    m_name->setObjectName(QStringLiteral("contentRowName"));
    m_name->setText(item.name);
    m_artist = new ClampedLabel(ControllerType::caption(), musicSecondaryInk(), 1, this);
    m_artist->setObjectName(QStringLiteral("contentRowArtist"));
    m_artist->setText(item.artist);
    text->addWidget(m_name);
    text->addWidget(m_artist);
    row->addLayout(text, 1);
    row->setAlignment(text, Qt::AlignVCenter);
}
