#pragma once

#include "AppleMusic/AppleCatalogItem.h"
#include "BrowserKit/MusicDestination.h"

#include <QWidget>

#include <optional>

class AppleCatalogArtwork;
class ClampedLabel;
class PlainButton;
class QHBoxLayout;

// The top row of the Apple Music detail pages: a button that leaves the
// page, the artwork at 40 points when there is one, and the title. Pushed
// inside the browser (the environment can open destinations) the button is
// a Back chevron; in a sheet of its own it is a Close cross. Its identifier
// follows `artist` only: "closeArtist" or "closeCollection".
class MusicDetailHeader : public QWidget {
    Q_OBJECT
public:
    MusicDetailHeader(const MusicEnvironment &environment, const QString &title, bool artist,
        const std::optional<AppleCatalogItem> &artwork = std::nullopt, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    // Shows `artwork` next to the title, or none.
    void setArtwork(const std::optional<AppleCatalogItem> &artwork);

    PlainButton *closeButton() const { return m_close; }
    AppleCatalogArtwork *artwork() const { return m_artwork; }
    ClampedLabel *titleLabel() const { return m_title; }

private:
    MusicEnvironment m_environment;
    QHBoxLayout *m_row;
    PlainButton *m_close;
    AppleCatalogArtwork *m_artwork = nullptr;
    ClampedLabel *m_title;
};
