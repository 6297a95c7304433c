/*
 * Shows the chosen option's text, or a title, beside a chevron and opens a menu under itself when
 * clicked. Each change of the current index goes through choose(), which corrects the index,
 * refreshes the accessible value and the size, and emits only when asked to. A choice in the built
 * menu runs setCurrentIndex() and then activated(). sizeHint(), minimumSizeHint() and paintEvent()
 * add up the same paddings, gaps and icon sizes, so a change to one of them belongs in all three.
 */
#include "LookKit/PickerButton.h"

#include "LookKit/Accessibility.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/Hardware.h"
#include "LookKit/HardwareKey.h"
#include "LookKit/LookKit.h"
#include "Platform/Icons.h"

#include <QActionGroup>
#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace {
constexpr int chevronGap = 5;
constexpr int symbolGap = 8;
constexpr qreal symbolPoints = 13;
constexpr qreal chevronPoints = 9;
constexpr int controlHeight = 44;
} // namespace

PickerButton::PickerButton(QWidget *parent) : KitButton(parent), m_color(Hardware::ink(0.75))
{
    setFont(ControllerType::label());
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // The size hint is the widest the button gets; a layout may narrow it down to
    // minimumSizeHint(), and the text is cut meanwhile.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &PickerButton::showMenu);
    Accessibility::setValue(this, QString());
    Accessibility::setComboBox(this);
}

void PickerButton::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    updateGeometry();
    update();
}

void PickerButton::setActive(bool active)
{
    m_active = active;
    update();
}

void PickerButton::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void PickerButton::setSymbol(const QString &symbol, const QColor &color)
{
    m_symbol = symbol;
    m_symbolColor = color;
    updateGeometry();
    update();
}

void PickerButton::setPadding(int leading, int trailing)
{
    m_leading = leading;
    m_trailing = trailing;
    updateGeometry();
    update();
}

// A title changes only what is drawn and measured; the accessible value set in choose() stays the
// option's text.
QString PickerButton::shownText() const { return m_title.isEmpty() ? currentText() : m_title; }

// With a symbol this is 16 + 8 = 24; without one it is 0, so the text starts right at the padding.
qreal PickerButton::leadWidth() const
{
    return m_symbol.isEmpty() ? 0 : LookKit::symbolSize(symbolPoints) + symbolGap;
}

void PickerButton::setOptions(const QList<Option> &options, const QString &current)
{
    // The new list has to be in place first, since findData() and choose() both work on it.
    m_options = options;
    choose(findData(current), false);
    updateGeometry();
}

// An index out of range gives an empty string, which is how currentText() and currentData() answer
// for -1, no choice.
QString PickerButton::itemText(int index) const
{
    return index >= 0 && index < count() ? m_options.at(index).text : QString();
}

QString PickerButton::itemData(int index) const
{
    return index >= 0 && index < count() ? m_options.at(index).value : QString();
}

// The first match wins when two options hold the same value.
int PickerButton::findData(const QString &value) const
{
    for (int i = 0; i < count(); ++i)
        if (m_options.at(i).value == value)
            return i;
    return -1;
}

int PickerButton::findText(const QString &text) const
{
    for (int i = 0; i < count(); ++i)
        if (m_options.at(i).text == text)
            return i;
    return -1;
}

void PickerButton::setCurrentIndex(int index) { choose(index, true); }

void PickerButton::choose(int index, bool announce)
{
    // With three options, 3 or -2 becomes -1, so m_current is a valid index or -1.
    if (index < -1 || index >= count())
        index = -1;
    const bool changed = index != m_current;
    m_current = index;
    // Refreshed even when the index stays the same, because setOptions() may have put another text
    // at that index.
    Accessibility::setValue(this, currentText());
    updateGeometry();
    update();
    // Emitted last, so that a slot reading currentIndex() or currentData() gets the new choice,
    // and nothing here touches the button after a slot that may delete it.
    if (changed && announce)
        emit currentIndexChanged(index);
}

QMenu *PickerButton::buildMenu()
{
    auto *menu = new QMenu;
    // An action group is exclusive by default, so one option at most carries the check mark. The
    // menu is its parent and deletes it.
    auto *group = new QActionGroup(menu);
    QPointer<PickerButton> self(this);
    for (int i = 0; i < count(); ++i) {
        const Option &option = m_options.at(i);
        QAction *action = menu->addAction(menuSafeText(option.text));
        action->setCheckable(true);
        action->setChecked(i == m_current);
        action->setEnabled(option.enabled);
        group->addAction(action);
        // The menu has no parent and can outlive the button, hence the guarded pointer. It is
        // tested again after setCurrentIndex(), whose slots may delete the button.
        connect(action, &QAction::triggered, menu, [self, i] {
            if (!self)
                return;
            self->setCurrentIndex(i);
            if (self)
                emit self->activated(i);
        });
    }
    return menu;
}

// An owner's menu is opened as it is and left alive. Otherwise a fresh menu is built for each
// press and deletes itself on closing; with no options nothing opens.
void PickerButton::showMenu()
{
    QMenu *menu = m_menu;
    if (!menu) {
        if (count() == 0)
            return;
        menu = buildMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // buildMenu() adds one action per option in order, so the option's index finds its action,
        // and the arrow keys start from the chosen one.
        if (QAction *chosen = m_current >= 0 ? menu->actions().value(m_current) : nullptr)
            menu->setActiveAction(chosen);
    }
    // popup() returns at once, while the menu is still open, so the menu cannot be a local object
    // or be deleted here.
    menu->popup(mapToGlobal(QPoint(0, height())));
}

QSize PickerButton::sizeHint() const
{
    const QFontMetricsF metrics(font());
    // With the default padding, no symbol and a text 50.3 wide: 8 + 0 + 50.3 + 5 + 11 + 0 = 74.3,
    // rounded up to 75 so that the text is not cut for a fraction.
    const qreal width = m_leading + leadWidth() + metrics.horizontalAdvance(shownText()) + chevronGap
        + LookKit::symbolSize(chevronPoints) + m_trailing;
    return QSize(int(std::ceil(width)), controlHeight);
}

QSize PickerButton::minimumSizeHint() const
{
    // Leaves no room for the text: 8 + 11 + 5 + 0 = 24 by default, 48 with a symbol.
    return QSize(m_leading + int(std::ceil(leadWidth() + LookKit::symbolSize(chevronPoints))) + chevronGap + m_trailing,
        controlHeight);
}

void PickerButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(!isEnabled() ? 0.4 : QuietControlStyle::opacity(isDown()));
    const QColor tint = m_active ? Hardware::orange() : m_color;
    const qreal chevron = LookKit::symbolSize(chevronPoints);
    // Flush with the trailing edge, as the other controls of a form row are.
    const QRectF inner = QRectF(rect()).adjusted(m_leading + leadWidth(), 0, -m_trailing, 0);
    const QFontMetricsF metrics(font());
    const qreal room = std::max<qreal>(0, inner.width() - chevronGap - chevron);
    // One line, cut with an ellipsis when the space is short; the chevron
    // follows the text and the group keeps to the trailing edge.
    const QString shown = LookBasics::elide(this, metrics, shownText(), room);
    const qreal textWidth = std::min(room, metrics.horizontalAdvance(shown));
    // Placed from the right: in a button 100 wide with no trailing padding, a text of 50 starts at
    // 100 - 11 - 5 - 50 = 34, and spare width stays on the left.
    const qreal left = inner.right() - chevron - chevronGap - textWidth;
    if (!m_symbol.isEmpty()) {
        const qreal side = LookKit::symbolSize(symbolPoints);
        Icons::paint(painter, QRectF(left - leadWidth(), inner.center().y() - side / 2, side, side), m_symbol,
            m_symbolColor, side);
    }
    painter.setFont(font());
    painter.setPen(tint);
    // The extra pixel keeps a rounded width from clipping the last glyph.
    painter.drawText(QRectF(left, inner.top(), textWidth + 1, inner.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    const QRectF glyph(inner.right() - chevron, inner.center().y() - chevron / 2, chevron, chevron);
    Icons::paint(painter, glyph, QStringLiteral("chevron.down"), tint, chevron);
}
