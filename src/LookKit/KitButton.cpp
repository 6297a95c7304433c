/*
 * Gives buttons Return and Enter clicks and keeps a single Tab stop in an exclusive group. The
 * stop moves on the toggled signal, so a choice made in code moves it just as a click does.
 */
#include "LookKit/KitButton.h"

#include "LookKit/FocusRing.h"

#include <QButtonGroup>
#include <QKeyEvent>

KitButton::KitButton(QWidget *parent) : QAbstractButton(parent)
{
    const int room = FocusRing::padding;
    setContentsMargins(room, room, room, room);
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        if (checked)
            holdGroupStop();
    });
}

void KitButton::holdGroupStop()
{
    QList<QAbstractButton *> members;
    if (QButtonGroup *buttons = group()) {
        if (!buttons->exclusive())
            return;
        members = buttons->buttons();
    } else if (autoExclusive() && parentWidget()) {
        // Without a QButtonGroup, only direct children of the same parent count. A button in
        // neither kind of group leaves the list empty, and no policy changes.
        for (auto *sibling : parentWidget()->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly)) {
            if (sibling->autoExclusive())
                members.append(sibling);
        }
    }
    for (QAbstractButton *member : std::as_const(members)) {
        if (!member->isCheckable())
            continue;
        // Only the Tab bit changes: a StrongFocus member that loses it still takes focus by click.
        const Qt::FocusPolicy policy = member->focusPolicy();
        member->setFocusPolicy(member == this ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                              : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
}

bool KitButton::isEnterKey(const QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    return enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void KitButton::keyPressEvent(QKeyEvent *event)
{
    // Repeats are accepted too, so a held key does not travel on to the parent widget.
    if (isEnterKey(event)) {
        // A held key clicks once.
        if (!event->isAutoRepeat() && isEnabled())
            click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
