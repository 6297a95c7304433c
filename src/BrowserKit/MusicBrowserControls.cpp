/*
 * Builds the small widgets the music panes are put together from: labels, a symbol, an action
 * button, a search field, a filter picker and a row that acts as a button. The free functions
 * return configured widgets, owned by the parent when one is given. In the search field the line
 * edit holds the only copy of the text: typing, the clear button and setQuery change it there, and
 * its textChanged signal then drives both the clear button's visibility and queryChanged. A row
 * button takes its size from the layout its user installs.
 */
#include "BrowserKit/MusicBrowserControls.h"

#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/FocusKeeper.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PickerButton.h"
#include "LookKit/PlainButton.h"
#include "Platform/Icons.h"
#include "Platform/LookBasics.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int minimumControlHeight = 44;

} // namespace

QColor musicSecondaryInk()
{
    return Hardware::ink(0.55);
}

QLabel *musicTextLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    // QLabel's default format guesses, and would render text that looks like markup as rich text;
    // plain text shows it as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Only the text colour is replaced in a copy of the label's palette, so the other roles stay
    // as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

ClampedLabel *musicNoteLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new ClampedLabel(font, color, 8, parent);
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Longer than that it is cut: the whole text is its tool tip and its
    // accessible name.
    LookBasics::setCutOnPurpose(label);
    return label;
}

MusicSymbolView::MusicSymbolView(const QString &symbol, qreal points, const QColor &tint, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_size(LookKit::symbolSize(points)), m_tint(tint)
{
    // The symbol size may be fractional and a widget's cannot: 17.3 gives an 18 pixel square, so
    // rounding never makes the widget smaller than the symbol. Painting still uses the unrounded
    // size.
    setFixedSize(qCeil(m_size), qCeil(m_size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Accessibility::setHidden(this, true);
}

void MusicSymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Icons::paint(painter, rect(), m_symbol, m_tint, m_size);
}

CapsuleButton *musicActionButton(const QString &text, const QColor &color, QWidget *parent)
{
    auto *button = new CapsuleButton(text, CapsuleButton::Fill::Solid, parent);
    button->setColor(color);
    button->setFixedHeight(minimumControlHeight);
    button->setPadding(15);
    button->setPress(CapsuleButton::Press::DimFill);
    return button;
}

// --- Search field -------------------------------------------------------------

MusicBrowseSearchField::MusicBrowseSearchField(const QString &placeholder, const QString &identifier,
    const QString &clearLabel, QWidget *parent)
    : QWidget(parent)
{
    setMinimumHeight(48);
    // With the Fixed policy the height follows the layout's size hint, but never goes below the 48
    // set above; extra width goes to the field.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(14, 0, 6, 0);
    m_layout->setSpacing(8);

    const QFont body = ControllerType::body();
    auto *glass = new MusicSymbolView(QStringLiteral("magnifyingglass"), body.pixelSize(), musicSecondaryInk(), this);
    m_layout->addWidget(glass);

    m_text = new QLineEdit(this);
    m_text->setFrame(false);
    m_text->setFont(body);
    m_text->setPlaceholderText(placeholder);
    // The platform's own focus ring is off because FocusRing draws one round the whole field, set
    // up at the end of this constructor.
    m_text->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Transparent, so that the rounded fill from paintEvent shows behind the text.
    m_text->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_text->setObjectName(identifier);
    m_text->setAccessibleName(placeholder);
    m_text->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // The stretch of 1 gives the line edit all the spare width, which keeps the clear button and a
    // later filter at the trailing end.
    m_layout->addWidget(m_text, 1);

    m_clear = new PlainButton(this);
    m_clear->setSymbol(QStringLiteral("xmark.circle.fill"), LookKit::symbolSize(body.pixelSize()));
    m_clear->setColor(musicSecondaryInk());
    m_clear->setFixedSize(44, 44);
    m_clear->setHitShape(PlainButton::HitShape::Rectangle);
    // A click on it gives the focus to the text field (no Tab stops at it):
    // the caret stays, ready for the next search.
    m_clear->setFocusPolicy(Qt::ClickFocus);
    m_clear->setFocusProxy(m_text);
    m_clear->setAccessibleName(clearLabel);
    m_clear->setToolTip(clearLabel);
    // Clearing runs through textChanged like typing does, so the button hides itself and
    // queryChanged goes out with an empty text.
    m_clear->setAction([this] { m_text->clear(); });
    // The field starts empty and textChanged has not fired yet, so the first state is set by hand.
    m_clear->setVisible(false);
    m_layout->addWidget(m_clear);

    // textChanged, unlike textEdited, also fires for setText, so a text set through setQuery shows
    // the clear button and is announced too.
    connect(m_text, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        emit queryChanged(text);
    });
    // Return ends the editing: the field lets the focus go, and Tab goes on
    // from it.
    connect(m_text, &QLineEdit::returnPressed, m_text, [this] { FocusKeeper::release(m_text); });
    // The ring goes round the capsule, clear of the text.
    FocusRing::setShape(this, FocusRing::Shape::Rounded, 12);
    FocusRing::drawAround(m_text, this);
}

QString MusicBrowseSearchField::query() const
{
    return m_text->text();
}

void MusicBrowseSearchField::setQuery(const QString &query)
{
    // Setting an equal text would still move the caret to the end and drop the selection and undo
    // history. The test matters when a listener of queryChanged hands the text straight back while
    // the user types in the middle of it.
    if (m_text->text() != query)
        m_text->setText(query);
}

void MusicBrowseSearchField::setFilter(QWidget *filter)
{
    // Deletion waits for the event loop, so a filter can be replaced from a handler of its own. A
    // null filter just empties the slot.
    if (m_filter)
        m_filter->deleteLater();
    m_filter = filter;
    if (filter)
        m_layout->addWidget(filter);
}

void MusicBrowseSearchField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Hardware::ink(0.045));
    // The corner radius of 12 equals the one given to FocusRing in the constructor; change both
    // together or the ring leaves the edge of the fill.
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

// --- Filter picker -------------------------------------------------------------

PickerButton *musicFilterPicker(QWidget *parent)
{
    auto *picker = new PickerButton(parent);
    picker->setFont(ControllerType::caption());
    picker->setColor(Hardware::ink(0.65));
    picker->setPadding(8, 8);
    return picker;
}

MusicRowButton::MusicRowButton(QWidget *parent) : KitButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Without a layout the size is invalid, which tells an enclosing layout that there is no
// preference.
QSize MusicRowButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(); }

QSize MusicRowButton::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(); }

bool MusicRowButton::hasHeightForWidth() const { return layout() && layout()->hasHeightForWidth(); }

// The layout answers for rows with wrapped text, which grow taller as they get narrower; -1 is
// Qt's answer for a height that does not depend on the width.
int MusicRowButton::heightForWidth(int width) const { return layout() ? layout()->totalHeightForWidth(width) : -1; }

void MusicRowButton::paintEvent(QPaintEvent *)
{
    // Nothing is drawn at rest, so the row shows whatever lies behind it.
    if (!isDown())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Hardware::ink(0.05));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}
