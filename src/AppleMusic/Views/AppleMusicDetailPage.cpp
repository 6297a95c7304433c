/*
 * Lays out the shared frame of the detail pages and the small helpers they build their rows from.
 * The frame is a vertical stack of header, scroll area and footer, and a derived page adds its own
 * widgets to rows() with column() as their parent. The scroll area holds an outer widget that
 * carries the padding, and the column of limited width sits inside that. openAppleCatalogItem() is
 * the common way from a pane to an item's page.
 */
#include "AppleMusic/Views/AppleMusicDetailPage.h"

#include "AppleMusic/Views/AppleMusicPlaybackFooter.h"
#include "AppleMusic/Views/MusicDetailHeader.h"
#include "BrowserKit/MusicBrowserControls.h"
#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/FocusRing.h"
#include "LookKit/Hardware.h"
#include "LookKit/ScrollView.h"
#include "LookKit/Spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int columnWidth = 640;
}

MusicRowButton *appleMusicFaceButton(QWidget *face, QWidget *parent)
{
    auto *button = new MusicRowButton(parent);
    auto *layout = new QVBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    face->setParent(button);
    // The attribute covers the face's children too. Without it Qt would deliver presses to the
    // artwork or the texts and not to the button.
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(face);
    return button;
}

AppleMusicDetailPage::AppleMusicDetailPage(const MusicEnvironment &environment, const QString &title, bool artist,
    QWidget *parent)
    : QWidget(parent), m_environment(environment)
{
    // Set on the page so that its children inherit it. The window role has the same colour
    // paintEvent() fills with, so a child that paints its own background still matches.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Hardware::chassis());
    palette.setColor(QPalette::WindowText, Hardware::ink());
    palette.setColor(QPalette::Text, Hardware::ink());
    palette.setColor(QPalette::ButtonText, Hardware::ink());
    palette.setColor(QPalette::Highlight, Hardware::orange());
    setPalette(palette);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_header = new MusicDetailHeader(m_environment, title, artist, std::nullopt, this);
    stack->addWidget(m_header);

    m_scroll = new ScrollView(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *centring = new QWidget;
    centring->setAutoFillBackground(false);
    auto *centre = m_centre = new QHBoxLayout(centring);
    centre->setContentsMargins(20, 20, 20, 20);
    m_column = new QWidget(centring);
    m_column->setMaximumWidth(columnWidth);
    m_rows = new QVBoxLayout(m_column);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setAlignment(Qt::AlignTop);
    // The column grows with the page up to its maximum, and the space left over is split evenly.
    // In a viewport 1000 wide, the padding leaves 960: the column takes 640, with 160 more on
    // either side. At 500 it takes the full 460.
    centre->addWidget(m_column, 1, Qt::AlignTop);
    m_scroll->setWidget(centring);
    stack->addWidget(m_scroll, 1);

    m_footer = new AppleMusicPlaybackFooter(m_environment, this);
    stack->addWidget(m_footer);
}

// Replaces the default padding of 20 on all sides; a page that never calls it keeps that.
void AppleMusicDetailPage::setColumnSpacing(const QMargins &padding, int spacing)
{
    m_centre->setContentsMargins(padding);
    m_rows->setSpacing(spacing);
}

QSize AppleMusicDetailPage::sizeHint() const { return QSize(500, 620); }

QSize AppleMusicDetailPage::minimumSizeHint() const { return QSize(400, 500); }

void AppleMusicDetailPage::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Hardware::chassis());
}

QWidget *appleMusicActionFace(const QString &symbol, const QString &text, QWidget *parent)
{
    auto *face = musicActionButton(text, Hardware::orange(), parent);
    face->setSymbol(symbol);
    // The button around it takes the focus, and its ring follows the
    // capsule, in ink beside the orange: the face is its shape and fills it.
    face->setFocusPolicy(Qt::NoFocus);
    // Without a parent there is no button to give the ring to, and the face is returned as a bare
    // capsule.
    if (parent) {
        FocusRing::setShape(parent, FocusRing::Shape::Capsule);
        FocusRing::setOnAccent(parent);
        parent->setContentsMargins(0, 0, 0, 0);
    }
    return face;
}

QWidget *appleMusicProgressRow(const QString &identifier, const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(identifier);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Spinner(Spinner::Size::Small, row));
    QLabel *label = musicTextLabel(text, ControllerType::caption(), Hardware::ink(), row);
    // Told to a screen reader as the row shows.
    Accessibility::setNote(label, text);
    layout->addWidget(label);
    layout->addStretch(1);
    return row;
}

void openAppleCatalogItem(const MusicEnvironment &environment, QWidget *from, const AppleCatalogItem &item)
{
    if (environment.openMusicDestination) {
        environment.openMusicDestination(MusicDestination::catalog(item));
        return;
    }
    // The item is captured by value because the callback may outlive the caller's reference. The
    // page is built with the environment passed to the callback and not the caller's, so it
    // belongs to the overlay it is shown in.
    presentMusicSheet(environment, from, [item](const MusicEnvironment &sheet) {
        return sheet.pageFactory().catalogDestination(item, sheet);
    });
}
