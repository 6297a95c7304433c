#include "BrowserKit/MusicBrowserControls.h"

#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "Platform/Icons.h"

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
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

MusicSymbolView::MusicSymbolView(const QString &symbol, qreal points, const QColor &tint, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_size(LookKit::symbolSize(points)), m_tint(tint)
{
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
    m_text->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_text->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_text->setObjectName(identifier);
    m_text->setAccessibleName(placeholder);
    m_text->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_layout->addWidget(m_text, 1);

    m_clear = new PlainButton(this);
    m_clear->setSymbol(QStringLiteral("xmark.circle.fill"), LookKit::symbolSize(body.pixelSize()));
    m_clear->setColor(musicSecondaryInk());
    m_clear->setFixedSize(44, 44);
    m_clear->setHitShape(PlainButton::HitShape::Rectangle);
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setAccessibleName(clearLabel);
    m_clear->setToolTip(clearLabel);
    m_clear->setAction([this] { m_text->clear(); });
    m_clear->setVisible(false);
    m_layout->addWidget(m_clear);

    connect(m_text, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        emit queryChanged(text);
    });
    connect(m_text, &QLineEdit::returnPressed, m_text, &QWidget::clearFocus);
}

QString MusicBrowseSearchField::query() const
{
    return m_text->text();
}

void MusicBrowseSearchField::setQuery(const QString &query)
{
    if (m_text->text() != query)
        m_text->setText(query);
}

void MusicBrowseSearchField::setFilter(QWidget *filter)
{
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
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

// --- Filter label ---------------------------------------------------------------

namespace {
constexpr int filterPadding = 8;
constexpr int filterSpacing = 5;
constexpr qreal chevronPoints = 9;
} // namespace

MusicBrowseFilterLabel::MusicBrowseFilterLabel(QWidget *parent) : QAbstractButton(parent)
{
    setFont(ControllerType::caption());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_menu)
            m_menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

void MusicBrowseFilterLabel::setTitle(const QString &title)
{
    if (m_title == title)
        return;
    m_title = title;
    updateGeometry();
    update();
}

void MusicBrowseFilterLabel::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    update();
}

QSize MusicBrowseFilterLabel::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const qreal width = metrics.horizontalAdvance(m_title) + filterSpacing + LookKit::symbolSize(chevronPoints)
        + 2 * filterPadding;
    return QSize(qCeil(width), minimumControlHeight);
}

QSize MusicBrowseFilterLabel::minimumSizeHint() const
{
    return QSize(2 * filterPadding + qCeil(LookKit::symbolSize(chevronPoints)) + filterSpacing, minimumControlHeight);
}

void MusicBrowseFilterLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = m_active ? Hardware::orange() : Hardware::ink(0.65);
    const qreal chevron = LookKit::symbolSize(chevronPoints);
    const QRectF inner = QRectF(rect()).adjusted(filterPadding, 0, -filterPadding, 0);
    const qreal textWidth = qMax<qreal>(0, inner.width() - filterSpacing - chevron);
    const QFontMetricsF metrics(font());
    // One line, cut with an ellipsis when the space is short.
    const QString shown = LookBasics::elide(this, metrics, m_title, textWidth);
    painter.setFont(font());
    painter.setPen(tint);
    const qreal drawnWidth = qMin(textWidth, metrics.horizontalAdvance(shown));
    painter.drawText(QRectF(inner.left(), inner.top(), textWidth, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
        shown);
    const QRectF glyph(inner.left() + drawnWidth + filterSpacing, inner.center().y() - chevron / 2, chevron, chevron);
    Icons::paint(painter, glyph, QStringLiteral("chevron.down"), tint, chevron);
}

MusicRowButton::MusicRowButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize MusicRowButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(); }

QSize MusicRowButton::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(); }

bool MusicRowButton::hasHeightForWidth() const { return layout() && layout()->hasHeightForWidth(); }

int MusicRowButton::heightForWidth(int width) const { return layout() ? layout()->totalHeightForWidth(width) : -1; }

void MusicRowButton::paintEvent(QPaintEvent *)
{
    if (!isDown())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Hardware::ink(0.05));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}
