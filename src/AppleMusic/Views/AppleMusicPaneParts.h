#pragma once

#include "LookKit/ArtworkView.h"

#include <QAbstractButton>
#include <QColor>
#include <QUrl>

#include <functional>

// Small pieces the Apple Music search and library panes share.
namespace AppleMusicPaneParts {

// Hands the address to the desktop only when it is https.
bool openExternal(const QUrl &url);

// Artwork of a pane row or page: the image filling a rounded square, and
// until it loads (or when there is none) a faint orange square with the
// kind's symbol in orange.
ArtworkView *artwork(int side, qreal cornerRadius, const QString &placeholder, QWidget *parent = nullptr);

// A label with a symbol before its text, in the row-label font.
QWidget *symbolTitle(const QString &symbol, const QString &text, QWidget *parent);

// The orange "Connect Apple Music" button; while `busy` a spinner in place
// of its text, and disabled.
QAbstractButton *connectButton(const QString &identifier, bool busy, QWidget *parent);

// A category menu: one entry per value, named `prefix` + value; choosing
// one calls `choose` with its index. The entries stay for the menu's life.
QMenu *categoryMenu(const QStringList &values, const QString &prefix, std::function<void(int)> choose,
    QWidget *parent);
// Puts the checkmark on the entry at `current`, and on no other.
void markCategory(QMenu *menu, int current);

// The face of a bare play button: "play.fill" in a 44-point square.
QWidget *playSymbol(QWidget *parent);

} // namespace AppleMusicPaneParts

// A symbol that only draws (the trailing glyph of a row); mouse and
// assistive technology pass through it.
class QMenu;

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

