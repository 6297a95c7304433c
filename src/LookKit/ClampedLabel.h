#pragma once

#include <QColor>
#include <QWidget>

#include <array>

// Outside text (rooms, tracks, favourites, lyrics, Apple Music names, notes)
// as plain text, never rich text, wrapped to at most `maxLines` lines with
// the last one elided ("…"); given less height than its lines need, it
// shows the whole lines that fit, the last elided. A cut is noted for the
// layout audit (LookBasics::noteCut) each time it is painted; a label meant
// to cut long texts says so (LookBasics::setCutOnPurpose).
//
//   auto *title = new ClampedLabel(ControllerType::label(), Hardware::ink(), 2, this);
//   title->setText(session->title());
//   title->setObjectName("trackTitle");
//
// The accessible name is the full text, and so is the tool tip of a cut
// text (unless the label has a tool tip of its own). Height follows the width
// (heightForWidth); the natural width is the text on one line. The text
// keeps inside the widget's contents margins.
class ClampedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ClampedLabel(const QFont &font, const QColor &color, int maxLines = 1, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    void setMaxLines(int lines);
    int maxLines() const { return m_maxLines; }
    void setAlignment(Qt::Alignment alignment);

    // The lines as drawn for a text `width` wide (the last one elided when
    // cut).
    QStringList layoutLines(int width) const;
    // The least height that shows a first line's glyphs whole.
    int oneLineHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void forgetLayout();

    QString m_text;
    QColor m_color;
    int m_maxLines = 1;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // The last layouts made, by width: a layout asks the height for a few
    // widths several times over, and painting asks the lines again.
    struct LaidOut {
        int width = -1;
        int maxLines = 0;
        QStringList lines;
        bool cut = false;
    };
    LaidOut layOut(int width, int maxLines) const;
    // The lines painted at the current size.
    LaidOut shown() const;
    // Where the first line's glyphs end, from the top.
    qreal firstGlyphsEnd() const;
    mutable std::array<LaidOut, 4> m_laidOut;
    mutable std::size_t m_nextLaidOut = 0;
    // The text's width on one line (-1: not measured yet).
    mutable int m_naturalWidth = -1;
};

// Text from outside data for a menu item or a button text: "&" is written
// "&&" so it shows instead of making a shortcut.
QString menuSafeText(const QString &text);
