#pragma once

#include "AppleMusic/AppleCatalogItem.h"

#include <QWidget>

class AppleCatalogArtwork;
class ClampedLabel;

// The face of one catalogue item in a list: its artwork at 52 points, the
// name (at most two lines) over the artist (one line). It fills the width,
// is at least 60 points high and lets every click through to the button it
// labels.
class AppleCatalogContentRow : public QWidget {
    Q_OBJECT
public:
    explicit AppleCatalogContentRow(const AppleCatalogItem &item, QWidget *parent = nullptr);

    AppleCatalogArtwork *artwork() const { return m_artwork; }
    ClampedLabel *nameLabel() const { return m_name; }
    ClampedLabel *artistLabel() const { return m_artist; }

private:
    AppleCatalogArtwork *m_artwork;
    ClampedLabel *m_name;
    ClampedLabel *m_artist;
};
