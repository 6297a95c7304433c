#include "LookKit/KitButton.h"

#include <QKeyEvent>

KitButton::KitButton(QWidget *parent) : QAbstractButton(parent) {}

bool KitButton::isEnterKey(const QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    return enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void KitButton::keyPressEvent(QKeyEvent *event)
{
    if (isEnterKey(event)) {
        // A held key clicks once.
        if (!event->isAutoRepeat() && isEnabled())
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
