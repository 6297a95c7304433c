#include "LookKit/Accessibility.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace {

// How long a told notification stays for a screen reader to read its words.
constexpr std::chrono::seconds toldNoteLifetime{30};

// The accessibility record of one widget, kept as its child.
class AccessibleState : public QObject {
public:
    explicit AccessibleState(QWidget *widget) : QObject(widget) { setObjectName(QStringLiteral("_accessibleState")); }

    // A note not yet told is told as its label shows.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void tellNote();

    std::optional<QAccessible::Role> role;
    QString value;
    std::optional<double> number;
    std::optional<std::pair<double, double>> range;
    // A number read as its shown text (a spin box's).
    bool readAsShown = false;
    // An "On"/"Off" control; `toggle` holds the state of one that is not a
    // checkable button (a checkable button holds its own).
    bool toggleTrait = false;
    std::optional<bool> toggle;
    std::optional<bool> selected;
    // The name of a notification; a label's note and the one last told of it;
    // the last sentence announced.
    QString note;
    QString toldNote;
    QString announced;
    bool hidden = false;
    std::function<void()> increment;
    std::function<void()> decrement;
    bool adjustable = false;
    bool comboBox = false;
    std::vector<std::pair<QString, std::function<void()>>> actions;
    // The words of a text the kit paints itself that moves on by itself (a
    // clock), read when asked.
    std::function<QString()> words;

    // A button chosen or not (a room in the group, a weekday): Orca reads no
    // selected state of a button, so it is also a check box, checked while
    // selected.
    bool choice(const QWidget *widget) const
    {
        return selected && !role && !adjustable && !range && !comboBox && qobject_cast<const QAbstractButton *>(widget);
    }

    // A text value is read after the label unless a state, a number or the
    // control's own value says it.
    bool valueInName() const
    {
        return !range && !toggleTrait && !selected && !adjustable && role != QAccessible::PageTab;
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

class AccessibleControl : public QAccessibleWidget,
                          public QAccessibleValueInterface,
                          public QAccessibleTextInterface {
public:
    explicit AccessibleControl(QWidget *widget) : QAccessibleWidget(widget, roleFor(widget)) {}

    static QAccessible::Role roleFor(QWidget *widget)
    {
        const AccessibleState *state = findState(widget);
        if (state && state->role)
            return *state->role;
        if (state && state->range && state->readAsShown)
            return QAccessible::SpinBox;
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
        if (type == QAccessible::TextInterface) {
            const AccessibleState *state = record();
            return state && state->range && state->readAsShown ? static_cast<QAccessibleTextInterface *>(this)
                                                               : nullptr;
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
            else if (const auto *label = qobject_cast<const QLabel *>(widget()))
                name = label->text();
            else if (state && !state->note.isEmpty())
                name = state->note;
            else if (state && state->words)
                name = state->words();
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

    // The text interface of a number read as shown: the shown text, read
    // only, with no selection and the cursor at its start.
    QString shownText() const
    {
        const AccessibleState *state = record();
        return state ? state->value : QString();
    }
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override
    {
        const QString all = shownText();
        start = std::clamp(start, 0, int(all.size()));
        end = end < 0 ? int(all.size()) : std::clamp(end, start, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(shownText().size()); }
    QRect characterRect(int) const override { return rect(); }
    int offsetAtPoint(const QPoint &) const override { return 0; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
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

// Qt sends it on when a screen reader listens, as it does its own widgets' events.
void send(QAccessibleEvent &&event) { QAccessible::updateAccessibility(&event); }

void tellChecked(QWidget *widget)
{
    QAccessible::State changed;
    changed.checked = true;
    send(QAccessibleStateChangeEvent(widget, changed));
}

// Qt's AT-SPI bridge tells the selected state as a change of selection.
void tellSelected(QWidget *widget, bool selected)
{
    send(QAccessibleEvent(widget, selected ? QAccessible::SelectionAdd : QAccessible::SelectionRemove));
}

// Orca 43 takes a caret move of a focused field that comes before the
// field's focus event for the focus arriving there, and then reads nothing
// of the field. A QLineEdit sends one as it takes the focus (its cursor
// moves for the first time, or all its text is selected), and so does every
// field of a web page. Such a move is held back: the field is read as its
// focus event comes, its caret with it.
QAccessible::Id toldFocus = 0;
QAccessible::UpdateHandler passedOn = nullptr;

void sendOn(QAccessibleEvent *event)
{
    if (passedOn) {
        passedOn(event);
        return;
    }
    // Qt's own way to the screen reader is the one without a handler.
    const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(self);
}

// The web engine's interfaces carry no type information (it is built
// without it), which the sanitizer's check of a virtual call would refuse.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("vptr")))
#endif
void filterUpdate(QAccessibleEvent *event)
{
    QAccessibleInterface *iface = event->accessibleInterface();
    if (iface && event->type() == QAccessible::Focus) {
        toldFocus = QAccessible::uniqueId(iface);
    } else if (iface && event->type() == QAccessible::TextCaretMoved && iface->state().focused
        && QAccessible::uniqueId(iface) != toldFocus) {
        return;
    }
    sendOn(event);
}

bool AccessibleState::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched == parent())
        tellNote();
    return false;
}

void AccessibleState::tellNote()
{
    if (note.isEmpty() || note == toldNote)
        return;
    toldNote = note;
    Accessibility::tell(static_cast<QWidget *>(parent()), note);
}

} // namespace

namespace Accessibility {

void install()
{
    static const bool installed = (passedOn = QAccessible::installUpdateHandler(filterUpdate), true);
    Q_UNUSED(installed);
}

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
        send(QAccessibleValueChangeEvent(widget, value));
    else
        send(QAccessibleEvent(widget, QAccessible::NameChanged));
}

void setValue(QWidget *widget, double number, const QString &shown, Change change)
{
    AccessibleState *state = stateOf(widget);
    state->value = shown;
    if (state->number == number)
        return;
    state->number = number;
    // A spin box's shown text is read anew for its new value.
    if (state->range && change == Change::told)
        send(QAccessibleValueChangeEvent(widget, number));
}

void setRange(QWidget *widget, double minimum, double maximum, Reading reading)
{
    AccessibleState *state = stateOf(widget);
    state->range = std::pair(minimum, maximum);
    state->readAsShown = reading == Reading::shown;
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
    // A chosen button is told once, as the check box it reads as (told as
    // selected too, a screen reader would say both).
    if (state->choice(widget))
        tellChecked(widget);
    else
        tellSelected(widget, selected);
}

void setPageTabList(QWidget *widget) { stateOf(widget)->role = QAccessible::PageTabList; }

void setPageTab(QWidget *widget, bool selected)
{
    stateOf(widget)->role = QAccessible::PageTab;
    setSelected(widget, selected);
}

void setStaticText(QWidget *widget) { stateOf(widget)->role = QAccessible::StaticText; }

void setStaticText(QWidget *widget, std::function<QString()> words)
{
    AccessibleState *state = stateOf(widget);
    state->role = QAccessible::StaticText;
    state->words = std::move(words);
}

void setNote(QWidget *widget, const QString &text)
{
    AccessibleState *state = stateOf(widget);
    // Installed once: Qt keeps one of each filter.
    widget->installEventFilter(state);
    state->note = text;
    if (text.isEmpty())
        state->toldNote.clear();
    else if (widget->isVisible())
        state->tellNote();
}

void announce(QWidget *widget, const QString &text)
{
    AccessibleState *state = stateOf(widget);
    if (state->announced == text)
        return;
    state->announced = text;
    if (widget->isVisible())
        tell(widget, text);
}

// A notification of no size, new for every sentence (a screen reader keeps
// what it read of an object: one renamed could be read with its old words),
// shown and hidden at once: a screen reader speaks it as it shows and asks
// for its words a moment later, so each is kept for a while, however many
// come at once.
void tell(QWidget *from, const QString &text)
{
    if (!from || text.isEmpty())
        return;
    // In a hidden window the notification would not show: nothing is told,
    // and nothing is kept.
    QWidget *window = from->window();
    if (!window->isVisible())
        return;
    static const QString name = QStringLiteral("_announcement");
    auto *note = new QWidget(window);
    note->setObjectName(name);
    note->setAttribute(Qt::WA_TransparentForMouseEvents);
    note->setFocusPolicy(Qt::NoFocus);
    note->setGeometry(0, 0, 0, 0);
    AccessibleState *state = stateOf(note);
    state->role = QAccessible::Notification;
    state->note = text;
    note->show();
    note->hide();
    QTimer::singleShot(toldNoteLifetime, note, &QObject::deleteLater);
}

void setGroup(QWidget *widget, const QString &title)
{
    stateOf(widget)->role = QAccessible::Grouping;
    if (widget->accessibleName() != title)
        widget->setAccessibleName(title);
}

void setGroup(QWidget *widget, std::function<QString()> title)
{
    AccessibleState *state = stateOf(widget);
    state->role = QAccessible::Grouping;
    state->words = std::move(title);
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
