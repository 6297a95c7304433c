#include "LookKit/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace {

// The accessibility record of one widget, kept as its child.
class AccessibleState : public QObject {
public:
    explicit AccessibleState(QWidget *widget) : QObject(widget) { setObjectName(QStringLiteral("_accessibleState")); }

    QString value;
    std::optional<bool> toggle;
    bool selected = false;
    bool hidden = false;
    std::function<void()> increment;
    std::function<void()> decrement;
    bool adjustable = false;
    bool comboBox = false;
    std::vector<std::pair<QString, std::function<void()>>> actions;
};

AccessibleState *findState(const QObject *object)
{
    if (!object)
        return nullptr;
    for (QObject *child : object->children()) {
        if (child->objectName() == QLatin1String("_accessibleState"))
            return static_cast<AccessibleState *>(child);
    }
    return nullptr;
}

class AccessibleControl : public QAccessibleWidget {
public:
    explicit AccessibleControl(QWidget *widget) : QAccessibleWidget(widget, roleFor(widget)) {}

    static QAccessible::Role roleFor(QWidget *widget)
    {
        const AccessibleState *state = findState(widget);
        if (state && state->adjustable)
            return QAccessible::Slider;
        if (state && state->comboBox)
            return QAccessible::ComboBox;
        if (qobject_cast<QAbstractButton *>(widget))
            return state && state->toggle ? QAccessible::CheckBox : QAccessible::Button;
        if (qobject_cast<QLabel *>(widget))
            return QAccessible::StaticText;
        return QAccessible::Client;
    }

    QAccessible::Role role() const override { return roleFor(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            if (const AccessibleState *state = findState(widget()))
                return state->value;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (const AccessibleState *state = findState(widget())) {
            if (state->toggle) {
                s.checkable = true;
                s.checked = *state->toggle;
            }
            s.selected = state->selected;
            if (state->hidden)
                s.invisible = true;
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (qobject_cast<QAbstractButton *>(widget()))
            names << pressAction();
        if (const AccessibleState *state = findState(widget())) {
            if (state->adjustable)
                names << increaseAction() << decreaseAction();
            for (const auto &[name, action] : state->actions)
                names << name;
        }
        names << QAccessibleWidget::actionNames();
        return names;
    }

    void doAction(const QString &name) override
    {
        QWidget *w = widget();
        if (!w->isEnabled())
            return;
        if (name == pressAction()) {
            if (auto *button = qobject_cast<QAbstractButton *>(w))
                button->click();
            return;
        }
        if (AccessibleState *state = findState(w)) {
            if (name == increaseAction() && state->adjustable) {
                if (state->increment)
                    state->increment();
                return;
            }
            if (name == decreaseAction() && state->adjustable) {
                if (state->decrement)
                    state->decrement();
                return;
            }
            for (const auto &[actionName, action] : state->actions) {
                if (actionName == name) {
                    if (action)
                        action();
                    return;
                }
            }
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType() || !findState(object))
        return nullptr;
    return new AccessibleControl(static_cast<QWidget *>(object));
}

AccessibleState *stateOf(QWidget *widget)
{
    static const bool installed = (QAccessible::installFactory(factory), true);
    Q_UNUSED(installed);
    if (AccessibleState *state = findState(widget))
        return state;
    auto *state = new AccessibleState(widget);
    // An interface made before the record existed is dropped, so the next
    // query builds one that reads the record.
    if (QAccessibleInterface *old = QAccessible::queryAccessibleInterface(widget)) {
        if (!dynamic_cast<AccessibleControl *>(old))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
    }
    return state;
}

void announce(QWidget *widget, const QString &value)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

} // namespace

namespace Accessibility {

void describe(QWidget *widget, const QString &identifier, const QString &label, const QString &hint)
{
    setIdentifier(widget, identifier);
    if (!label.isNull())
        setLabel(widget, label);
    if (!hint.isNull())
        setHint(widget, hint);
}

void setIdentifier(QWidget *widget, const QString &identifier) { widget->setObjectName(identifier); }

void setLabel(QWidget *widget, const QString &label)
{
    widget->setAccessibleName(label);
    widget->setToolTip(label);
}

void setHint(QWidget *widget, const QString &hint) { widget->setAccessibleDescription(hint); }

void setValue(QWidget *widget, const QString &value)
{
    AccessibleState *state = stateOf(widget);
    if (state->value == value)
        return;
    state->value = value;
    announce(widget, value);
}

void setComboBox(QWidget *widget) { stateOf(widget)->comboBox = true; }

void setToggle(QWidget *widget, bool on)
{
    AccessibleState *state = stateOf(widget);
    state->toggle = on;
    setValue(widget, on ? QStringLiteral("On") : QStringLiteral("Off"));
}

void setSelected(QWidget *widget, bool selected) { stateOf(widget)->selected = selected; }

void setHidden(QWidget *widget, bool hidden) { stateOf(widget)->hidden = hidden; }

void setAdjustable(QWidget *widget, std::function<void()> increment, std::function<void()> decrement)
{
    AccessibleState *state = stateOf(widget);
    state->adjustable = true;
    state->increment = std::move(increment);
    state->decrement = std::move(decrement);
}

void addAction(QWidget *widget, const QString &name, std::function<void()> action)
{
    AccessibleState *state = stateOf(widget);
    for (auto &[existing, callback] : state->actions) {
        if (existing == name) {
            callback = std::move(action);
            return;
        }
    }
    state->actions.emplace_back(name, std::move(action));
}

void clearActions(QWidget *widget) { stateOf(widget)->actions.clear(); }

QString value(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Value) : QString();
}

QStringList actionNames(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    auto *actions = iface ? iface->actionInterface() : nullptr;
    return actions ? actions->actionNames() : QStringList();
}

bool isHidden(QWidget *widget)
{
    const AccessibleState *state = findState(widget);
    return state && state->hidden;
}

bool trigger(QWidget *widget, const QString &name)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    auto *actions = iface ? iface->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(name))
        return false;
    actions->doAction(name);
    return true;
}

} // namespace Accessibility
