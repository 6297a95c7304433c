#pragma once

#include "LookKit/KitButton.h"

#include <QColor>

#include <functional>

// A borderless button whose label is a symbol, a text, or both (symbol
// first), drawn in one colour with no background. Pressed, the content dims
// to opacity 0.55; disabled, it shows at opacity 0.4.
//
//   auto *close = new PlainButton(this);
//   close->setSymbol("xmark", LookKit::symbolSize(12));
//   close->setFixedSize(32, 32);
//   close->setHitShape(PlainButton::HitShape::Circle);
//   close->setAction([this] { dismiss(); });
//   Accessibility::describe(close, "closeButton", "Close");
//
// Text is plain (no mnemonic); the colour defaults to Hardware::ink().
class PlainButton : public KitButton {
    Q_OBJECT
public:
    enum class HitShape { Rectangle, Circle, Capsule };
    // Space a button with text asks for around its content, so that the
    // focus ring keeps clear of the text.
    static constexpr int textRoom = 3;

    explicit PlainButton(QWidget *parent = nullptr);

    void setSymbol(const QString &symbol, qreal size);
    QString symbol() const { return m_symbol; }
    void setLabelText(const QString &text);
    QString labelText() const { return m_text; }
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    void setHitShape(HitShape shape) { m_shape = shape; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QString m_symbol;
    qreal m_symbolSize = 16;
    QString m_text;
    QColor m_color;
    HitShape m_shape = HitShape::Rectangle;
    std::function<void()> m_action;
};

// Whether `pos` lies in `shape` fitted to `rect` (a circle centred in it, a
// capsule with round ends, or the whole rectangle).
bool hitShapeContains(PlainButton::HitShape shape, const QRectF &rect, const QPointF &pos);
