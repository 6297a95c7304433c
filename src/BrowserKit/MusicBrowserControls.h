#pragma once

#include "LookKit/CapsuleButton.h"
#include "LookKit/KitButton.h"
#include "LookKit/PickerButton.h"

#include <QColor>
#include <QWidget>

class ClampedLabel;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class PlainButton;

// The secondary foreground style of the browser's texts and glyphs.
QColor musicSecondaryInk();

// A fixed text of the browser: plain text, wrapped, in `font` and `color`.
QLabel *musicTextLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

// A note that holds outside text (a search's words): plain text wrapped at
// word boundaries, and anywhere in a word longer than the line, on up to
// eight lines, the last one elided when it needs more.
ClampedLabel *musicNoteLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);

// A row button laid out by its own layout: the children only draw, the
// whole rectangle takes the taps, and a light rounded fill shows while it is
// pressed. Its size follows the layout (height for width included).
class MusicRowButton : public KitButton {
    Q_OBJECT
public:
    explicit MusicRowButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A symbol that only draws: fixed to the symbol's size, hidden from
// accessibility, clicks pass through to what lies under it.
class MusicSymbolView : public QWidget {
    Q_OBJECT
public:
    MusicSymbolView(const QString &symbol, qreal points, const QColor &tint, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_size;
    QColor m_tint;
};

// The browser's action button: white text on a solid capsule of `color`,
// 44 high, 15 points either side of its content.
CapsuleButton *musicActionButton(const QString &text, const QColor &color, QWidget *parent = nullptr);

// The panes' search field: magnifying glass, a plain text field, a clear
// button while there is text, and a slot for a filter menu at the end.
// Return gives up the focus and changes nothing else; the clear button
// empties the text and leaves the keyboard focus in the field.
class MusicBrowseSearchField : public QWidget {
    Q_OBJECT
public:
    MusicBrowseSearchField(const QString &placeholder, const QString &identifier, const QString &clearLabel,
        QWidget *parent = nullptr);

    QString query() const;
    void setQuery(const QString &query);
    // Puts `filter` at the trailing end (the field takes ownership).
    void setFilter(QWidget *filter);
    QLineEdit *textField() const { return m_text; }
    PlainButton *clearButton() const { return m_clear; }

signals:
    void queryChanged(const QString &query);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLineEdit *m_text;
    PlainButton *m_clear;
    QHBoxLayout *m_layout;
    QWidget *m_filter = nullptr;
};

// The picker of a filter menu at the end of a search field: its title in
// the caption font and a chevron, orange while the filter is in use.
PickerButton *musicFilterPicker(QWidget *parent = nullptr);
