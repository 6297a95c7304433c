#pragma once

#include "Controller/ArtworkView.h"
#include "Library/Views/MusicDestination.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPointer>

#include <functional>

// Small pieces the Apple Music search and library panes share.
namespace AppleMusicPaneParts {

// A wrapped caption in the browser's secondary ink, plain text.
QLabel *secondaryText(const QString &text, const QFont &font, QWidget *parent = nullptr);

// Shows `makePage` (built with an environment for a sheet: no navigation,
// dismiss closes the sheet) on the environment's sheet host; `onClosed`
// runs when the sheet goes.
void presentSheet(const MusicEnvironment &environment,
    const std::function<QWidget *(const MusicEnvironment &)> &makePage, std::function<void()> onClosed = {});

// Hands the address to the desktop only when it is https.
bool openExternal(const QUrl &url);

// Artwork of a pane row or page: the image filling a rounded square, and
// until it loads (or when there is none) a faint orange square with the
// kind's symbol in orange.
ArtworkView *artwork(int side, qreal cornerRadius, const QString &placeholder, QWidget *parent = nullptr);

// A row button (the whole rectangle takes the click) whose face is `face`.
QAbstractButton *rowButton(QWidget *face, std::function<void()> action, QWidget *parent = nullptr);

// The face of a bare play button: "play.fill" in a 44-point square.
QWidget *playSymbol(QWidget *parent);

} // namespace AppleMusicPaneParts

// A symbol that only draws (the trailing glyph of a row); mouse and
// assistive technology pass through it.
class PaneGlyph : public QWidget {
    Q_OBJECT
public:
    PaneGlyph(const QString &symbol, qreal points, const QColor &tint, QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_points;
    QColor m_tint;
};

