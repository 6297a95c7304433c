#include "LookKit/Accessibility.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace {

// The accessibility record of one widget, kept as its child.
class AccessibleState : public QObject {
public:
    explicit AccessibleState(QWidget *widget) : QObject(widget) { setObjectName(QStringLiteral("_accessibleState")); }

    std::optional<QAccessible::Role> role;
    QString value;
    std::optional<double> number;
    std::optional<std::pair<double, double>> range;
    bool shownInName = false;
    // An "On"/"Off" control; `toggle` holds the state of one that is not a
    // checkable button (a checkable button holds its own).
    bool toggleTrait = false;
    std::optional<bool> toggle;
    std::optional<bool> selected;
    QString note;
    bool hidden = false;
    std::function<void()> increment;
    std::function<void()> decrement;
    bool adjustable = false;
    bool comboBox = false;
    std::vector<std::pair<QString, std::function<void()>>> actions;

    // A button chosen or not (a room in the group, a weekday): Orca reads no
    // selected state of a button, so it is also a check box, checked while
    // selected.
    bool choice(const QWidget *widget) const
    {
        return selected && !role && !adjustable && !range && !comboBox && qobject_cast<const QAbstractButton *>(widget);
    }

    // A text value is read after the label unless a state, a number that
    // reads as it shows or the control's own value says it.
    bool valueInName() const
    {
        if (range)
            return shownInName;
        return !toggleTrait && !selected && !adjustable && role != QAccessible::PageTab;
    }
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

QAbstractButton *checkableButton(QWidget *widget)
{
    auto *button = qobject_cast<QAbstractButton *>(widget);
    return button && button->isCheckable() ? button : nullptr;
}

// A button's text as a name: mnemonic marks dropped, "&&" read as "&".
QString buttonText(const QAbstractButton *button)
{
    static const QRegularExpression mark(QStringLiteral("&(.)"));
    return QString(button->text()).replace(mark, QStringLiteral("\\1"));
}

class AccessibleControl : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleControl(QWidget *widget) : QAccessibleWidget(widget, roleFor(widget)) {}

    static QAccessible::Role roleFor(QWidget *widget)
    {
        const AccessibleState *state = findState(widget);
        if (state && state->role)
            return *state->role;
        if (state && (state->adjustable || state->range))
            return QAccessible::Slider;
        if (state && state->comboBox)
            return QAccessible::ComboBox;
        if (qobject_cast<QAbstractButton *>(widget))
            return state && (state->toggleTrait || state->choice(widget)) ? QAccessible::CheckBox : QAccessible::Button;
        if (qobject_cast<QLabel *>(widget))
            return QAccessible::StaticText;
        return QAccessible::Client;
    }

    const AccessibleState *record() const { return findState(widget()); }

    QAccessible::Role role() const override { return roleFor(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface) {
            const AccessibleState *state = record();
            return state && state->range ? static_cast<QAccessibleValueInterface *>(this) : nullptr;
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        const AccessibleState *state = record();
        if (t == QAccessible::Value && state) {
            if (state->toggleTrait)
                return isOn() ? QStringLiteral("On") : QStringLiteral("Off");
            return state->value;
        }
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        QString name = QAccessibleWidget::text(t);
        if (name.isEmpty()) {
            if (const auto *button = qobject_cast<const QAbstractButton *>(widget()))
                name = buttonText(button);
            else if (state && !state->note.isEmpty())
                name = state->note;
        }
        if (state && state->valueInName() && role() != QAccessible::Client && !state->value.isEmpty()
            && state->value != name)
            name = name.isEmpty() ? state->value : name + QStringLiteral(", ") + state->value;
        return name;
    }

    bool isOn() const
    {
        if (QAbstractButton *button = checkableButton(widget()))
            return button->isChecked();
        const AccessibleState *state = record();
        return state && state->toggle.value_or(false);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const AccessibleState *state = record();
        if (!state)
            return s;
        if (state->role == QAccessible::PageTab) {
            s.checkable = false;
            s.checked = false;
        } else if (state->toggleTrait || checkableButton(widget())) {
            s.checkable = true;
            s.checked = isOn();
        }
        if (state->selected) {
            s.selectable = true;
            s.selected = *state->selected;
            if (state->choice(widget())) {
                s.checkable = true;
                s.checked = *state->selected;
            }
        }
        if (state->hidden)
            s.invisible = true;
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (qobject_cast<QAbstractButton *>(widget()))
            names << pressAction();
        if (const AccessibleState *state = record()) {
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

    // The value interface, present while a range is set. A slider's own
    // scale is shown in the range's units.
    QVariant currentValue() const override
    {
        const AccessibleState *state = record();
        if (!state || !state->range)
            return {};
        if (const auto *slider = qobject_cast<const QAbstractSlider *>(widget())) {
            const double span = slider->maximum() - slider->minimum();
            const auto [low, high] = *state->range;
            return span > 0 ? low + (slider->value() - slider->minimum()) * (high - low) / span : low;
        }
        return state->number.value_or(state->range->first);
    }
    // Changes come through the control's own actions and keys.
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override
    {
        const AccessibleState *state = record();
        return state && state->range ? QVariant(state->range->second) : QVariant();
    }
    QVariant minimumValue() const override
    {
        const AccessibleState *state = record();
        return state && state->range ? QVariant(state->range->first) : QVariant();
    }
    QVariant minimumStepSize() const override { return 1.0; }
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

// Qt sends it on when a screen reader listens, as it does its own widgets' events.
void tell(QAccessibleEvent &&event) { QAccessible::updateAccessibility(&event); }

void tellChecked(QWidget *widget)
{
    QAccessible::State changed;
    changed.checked = true;
    tell(QAccessibleStateChangeEvent(widget, changed));
}

// Qt's AT-SPI bridge tells the selected state as a change of selection.
void tellSelected(QWidget *widget, bool selected)
{
    tell(QAccessibleEvent(widget, selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove));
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

// Qt tells a name change on every set, changed or not.
void setLabel(QWidget *widget, const QString &label)
{
    if (widget->accessibleName() != label)
        widget->setAccessibleName(label);
    if (widget->toolTip() != label)
        widget->setToolTip(label);
}

void setHint(QWidget *widget, const QString &hint)
{
    if (widget->accessibleDescription() != hint)
        widget->setAccessibleDescription(hint);
}

void setValue(QWidget *widget, const QString &value)
{
    AccessibleState *state = stateOf(widget);
    if (state->value == value && !state->number)
        return;
    state->value = value;
    state->number.reset();
    if (!state->valueInName())
        return;
    // Qt's bridge tells a combo box's new value as its name and selection.
    if (AccessibleControl::roleFor(widget) == QAccessible::ComboBox)
        tell(QAccessibleValueChangeEvent(widget, value));
    else
        tell(QAccessibleEvent(widget, QAccessible::NameChanged));
}

void setValue(QWidget *widget, double number, const QString &shown, Change change)
{
    AccessibleState *state = stateOf(widget);
    const bool renamed = state->value != shown && state->valueInName();
    state->value = shown;
    if (renamed)
        tell(QAccessibleEvent(widget, QAccessible::NameChanged));
    if (state->number == number)
        return;
    state->number = number;
    if (state->range && change == Change::told)
        tell(QAccessibleValueChangeEvent(widget, number));
}

void setRange(QWidget *widget, double minimum, double maximum, Reading reading)
{
    AccessibleState *state = stateOf(widget);
    state->range = std::pair(minimum, maximum);
    state->shownInName = reading == Reading::shown;
}

void setComboBox(QWidget *widget) { stateOf(widget)->comboBox = true; }

void setToggle(QWidget *widget, bool on)
{
    AccessibleState *state = stateOf(widget);
    state->toggleTrait = true;
    // A checkable button tells its own changes.
    if (checkableButton(widget))
        return;
    const bool changed = state->toggle.has_value() && *state->toggle != on;
    state->toggle = on;
    if (changed)
        tellChecked(widget);
}

void setSelected(QWidget *widget, bool selected)
{
    AccessibleState *state = stateOf(widget);
    const bool changed = state->selected.has_value() && *state->selected != selected;
    state->selected = selected;
    if (!changed)
        return;
    tellSelected(widget, selected);
    if (state->choice(widget))
        tellChecked(widget);
}

void setPageTabList(QWidget *widget) { stateOf(widget)->role = QAccessible::PageTabList; }

void setPageTab(QWidget *widget, bool selected)
{
    stateOf(widget)->role = QAccessible::PageTab;
    setSelected(widget, selected);
}

void setStaticText(QWidget *widget) { stateOf(widget)->role = QAccessible::StaticText; }

void setNote(QWidget *widget, const QString &text)
{
    AccessibleState *state = stateOf(widget);
    state->role = QAccessible::Notification;
    if (state->note == text)
        return;
    state->note = text;
    if (text.isEmpty())
        return;
    tell(QAccessibleEvent(widget, QAccessible::NameChanged));
    // A screen reader speaks a notification as it shows: one already
    // showing is told as showing again; Qt tells a hidden one as it shows.
    if (widget->isVisible())
        tell(QAccessibleEvent(widget, QAccessible::ObjectShow));
}

// A notification of no size among the widget's children, showing while it
// has a text: a screen reader hears it show (Qt tells a widget that shows).
void announce(QWidget *widget, const QString &text)
{
    static const QString name = QStringLiteral("_announcement");
    QWidget *note = widget->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
    if (!note && text.isEmpty())
        return;
    if (!note) {
        note = new QWidget(widget);
        note->setObjectName(name);
        note->setAttribute(Qt::WA_TransparentForMouseEvents);
        note->setGeometry(0, 0, 0, 0);
        note->hide();
    }
    setNote(note, text);
    note->setVisible(!text.isEmpty());
}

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
