#include "LookKit/SheetHost.h"

#include "LookKit/FocusKeeper.h"
#include "LookKit/TabOrder.h"
#include "LookKit/Hardware.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {
class Scrim : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.18f)); }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};
} // namespace

SheetHost::SheetHost(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content), m_scrim(new Scrim(this))
{
    if (m_content)
        m_content->setParent(this);
    m_scrim->hide();
    // It takes the focus for Escape, never as a Tab stop of its own.
    setFocusPolicy(Qt::ClickFocus);
}

QWidget *SheetHost::topSheet() const
{
    for (auto it = m_sheets.rbegin(); it != m_sheets.rend(); ++it) {
        if (it->sheet)
            return it->sheet;
    }
    return nullptr;
}

void SheetHost::present(QWidget *sheet, std::function<void()> onDismiss)
{
    if (!sheet)
        return;
    const bool wasPresenting = isPresenting();
    sheet->setParent(this);
    // Its plate is drawn round, as the panel's corners (eventFilter).
    sheet->setAutoFillBackground(false);
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, Hardware::chassis());
    sheet->setPalette(palette);
    sheet->installEventFilter(this);
    // The focused control opened it: the focus goes back there when it closes.
    FocusKeeper::opens(sheet);
    m_sheets.push_back({sheet, std::move(onDismiss)});
    m_scrim->show();
    m_scrim->raise();
    sheet->show();
    sheet->raise();
    layoutChildren();
    // The sheet's first control takes the focus (with the ring when the
    // keyboard opened the sheet).
    if (!TabOrder::moveFocus(sheet, true))
        sheet->setFocus(Qt::OtherFocusReason);
    updateGeometry();
    emit sizeHintChanged();
    if (!wasPresenting)
        emit presentingChanged(true);
}

bool SheetHost::dismiss()
{
    while (!m_sheets.empty() && !m_sheets.back().sheet)
        m_sheets.pop_back();
    if (m_sheets.empty())
        return false;
    Entry entry = std::move(m_sheets.back());
    m_sheets.pop_back();
    QWidget *below = topSheet();
    // The focus goes back to the control that opened the sheet (or waits
    // near it while it is off), before the sheet hides; without one, to
    // what the sheet covered.
    QWidget *focus = window()->focusWidget();
    const bool inSheet = !focus || focus == this || focus == entry.sheet || entry.sheet->isAncestorOf(focus);
    if (inSheet && !FocusKeeper::giveBack(entry.sheet)) {
        if (QWidget *under = below ? below : m_content)
            under->setFocus(Qt::OtherFocusReason);
    }
    entry.sheet->removeEventFilter(this);
    entry.sheet->hide();
    entry.sheet->deleteLater();
    if (below)
        below->raise();
    else
        m_scrim->hide();
    layoutChildren();
    updateGeometry();
    emit sizeHintChanged();
    if (!isPresenting())
        emit presentingChanged(false);
    if (entry.onDismiss)
        entry.onDismiss();
    return true;
}

void SheetHost::dismissAll()
{
    while (dismiss()) {
    }
}

// A widget's least size: its minimum size hint, or its minimum size where set.
static QSize leastSize(const QWidget *widget)
{
    return widget->minimumSizeHint().expandedTo(widget->minimumSize()).expandedTo(QSize(0, 0));
}

// A widget's ideal size: its size hint, never under its least size.
static QSize idealSize(const QWidget *widget)
{
    return widget->sizeHint().expandedTo(leastSize(widget));
}

QSize SheetHost::largest(QSize (*measure)(const QWidget *)) const
{
    QSize size = m_content ? measure(m_content) : QSize(0, 0);
    for (const Entry &entry : m_sheets) {
        if (entry.sheet)
            size = size.expandedTo(measure(entry.sheet));
    }
    return size;
}

QSize SheetHost::sizeHint() const { return largest(idealSize); }

QSize SheetHost::minimumSizeHint() const { return largest(leastSize); }

void SheetHost::layoutChildren()
{
    if (m_content)
        m_content->setGeometry(rect());
    m_scrim->setGeometry(rect());
    for (const Entry &entry : m_sheets) {
        if (!entry.sheet)
            continue;
        const QSize frameSize = idealSize(entry.sheet).boundedTo(size());
        QRect frame(QPoint(0, 0), frameSize);
        frame.moveCenter(rect().center());
        entry.sheet->setGeometry(frame);
    }
}

void SheetHost::resizeEvent(QResizeEvent *event)
{
    layoutChildren();
    QWidget::resizeEvent(event);
}

void SheetHost::paintEvent(QPaintEvent *) {}

void SheetHost::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && dismiss()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool SheetHost::focusNextPrevChild(bool next)
{
    // Tab goes round the top sheet, off the content the scrim covers.
    if (QWidget *sheet = topSheet())
        return TabOrder::moveFocus(sheet, next);
    return QWidget::focusNextPrevChild(next);
}

bool SheetHost::eventFilter(QObject *watched, QEvent *event)
{
    // Under what a sheet paints itself: its plate, cut round as the panel.
    if (event->type() == QEvent::Paint && watched->isWidgetType()
        && std::any_of(m_sheets.cbegin(), m_sheets.cend(), [watched](const Entry &entry) { return entry.sheet == watched; })) {
        auto *sheet = static_cast<QWidget *>(watched);
        QPainter painter(sheet);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Hardware::chassis());
        painter.drawRoundedRect(QRectF(sheet->rect()), Hardware::panelRadius, Hardware::panelRadius);
    }
    // An overlay that grows or shrinks its ideal size regrows the panel.
    if (event->type() == QEvent::LayoutRequest && watched == topSheet()) {
        layoutChildren();
        updateGeometry();
        emit sizeHintChanged();
    }
    return QWidget::eventFilter(watched, event);
}
