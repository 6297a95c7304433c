/*
 * Draws one symbol in the middle of a button and runs a stored callback when it is clicked. Mouse
 * and keyboard presses both arrive through KitButton's clicked signal.
 */
#include "LookKit/HardwareKey.h"

#include "LookKit/Accessibility.h"

#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "Platform/Icons.h"

#include <QPainter>

HardwareKey::HardwareKey(const QString &system, bool enabled, const QString &label, std::function<void()> action,
                         QWidget *parent)
    : KitButton(parent), m_system(system), m_action(std::move(action))
{
    setEnabled(enabled);
    setLabel(label);
    // Tab reaches the key, but a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(keyHeight);
    // The callback is looked up at each click, so one set later by setAction takes effect; calling
    // an empty std::function would throw, hence the check.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

void HardwareKey::setSystem(const QString &system)
{
    if (system == m_system)
        return;
    m_system = system;
    update();
}

void HardwareKey::setLabel(const QString &label) { Accessibility::setLabel(this, label); }

QSize HardwareKey::sizeHint() const { return QSize(glyphSquare, keyHeight); }

QSize HardwareKey::minimumSizeHint() const { return QSize(glyphSquare, keyHeight); }

void HardwareKey::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(QuietControlStyle::opacity(isDown()));
    // Centred in the actual size: a key 44 wide and 56 high puts the square at (2, 8).
    const QRectF square(QPointF(width() / 2.0 - glyphSquare / 2.0, height() / 2.0 - glyphSquare / 2.0),
                        QSizeF(glyphSquare, glyphSquare));
    Icons::paint(painter, square, m_system, Hardware::ink(isEnabled() ? 0.85 : 0.25), LookKit::symbolSize(glyphPoints));
}
