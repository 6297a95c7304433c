/*
 * Shows artwork from a URL, scaled to fill a fixed-size rounded frame, with a symbol on a plain
 * fill while there is no image. A new URL, or the widget being shown, leads to a load, which takes
 * a cached image at once or awaits the loader; hiding drops the running task. Every image change
 * passes through one setter that repaints and signals.
 */
#include "LookKit/ArtworkView.h"

#include "LookKit/Hardware.h"
#include "Platform/ArtworkLoader.h"
#include "Platform/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

ArtworkView::ArtworkView(QSize size, qreal cornerRadius, QWidget *parent, ArtworkLoader *loader)
    : QWidget(parent),
      m_loader(loader ? loader : &ArtworkLoader::shared()),
      m_radius(cornerRadius),
      m_placeholderFill(Hardware::ink(0.06)),
      m_placeholderSymbolColor(Hardware::ink(0.3))
{
    setFixedSize(size);
}

void ArtworkView::setUrl(const std::optional<QUrl> &url)
{
    // The same URL again keeps the current image and any load under way.
    if (url == m_url)
        return;
    m_url = url;
    m_task.reset();
    // Must come before startLoad(), which does nothing while an image is held.
    setImage({});
    startLoad();
}

void ArtworkView::setPlaceholderSymbol(const QString &symbol)
{
    m_placeholder = symbol;
    update();
}

void ArtworkView::setPlaceholderColors(const QColor &fill, const QColor &symbol)
{
    m_placeholderFill = fill;
    m_placeholderSymbolColor = symbol;
    update();
}

QSize ArtworkView::pixelSize() const
{
    const qreal ratio = devicePixelRatioF();
    // Rounded up so that a fractional ratio never asks for too few pixels: 45 wide at 1.25 gives
    // 57.
    return QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
}

void ArtworkView::startLoad()
{
    // A hidden view waits for showEvent() to call this again.
    if (!m_url || !isVisible() || !m_image.isNull())
        return;
    const QSize pixels = pixelSize();
    if (auto image = m_loader->cached(*m_url, pixels)) {
        setImage(*image);
        return;
    }
    const QUrl url = *m_url;
    ArtworkLoader *loader = m_loader;
    m_task.run(url, [self = QPointer<ArtworkView>(this), loader, url, pixels](CancelToken cancel) -> QCoro::Task<void> {
        QImage image;
        try {
            image = co_await loader->load(url, pixels, cancel);
        } catch (const CancellationError &) {
            co_return;
        }
        // The view may have been destroyed or given another URL during the await, so `self` is
        // tested before its members are read.
        if (!self || cancel.isCancelled() || self->m_url != url)
            co_return;
        self->setImage(image);
    });
}

void ArtworkView::setImage(const QImage &image)
{
    // Only empty replaced by empty goes unsignalled.
    const bool changed = !(image.isNull() && m_image.isNull());
    m_image = image;
    update();
    if (changed)
        emit imageChanged();
}

void ArtworkView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startLoad();
}

void ArtworkView::hideEvent(QHideEvent *event)
{
    // A load in flight stops; the next show starts it again.
    m_task.reset();
    QWidget::hideEvent(event);
}

void ArtworkView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    painter.setClipPath(frame);
    if (m_image.isNull()) {
        painter.fillRect(rect(), m_placeholderFill);
        Icons::paint(painter, rect(), m_placeholder, m_placeholderSymbolColor,
            std::round(std::min(width(), height()) * 0.4));
        return;
    }
    // Filled and centred: the frame never changes with the image.
    const QSizeF source = m_image.size();
    // A 200x100 image in a 50x50 view becomes 100x50, drawn from x = -25, and the clip cuts both
    // sides.
    const QSizeF target = source.scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRectF drawn(QPointF((width() - target.width()) / 2, (height() - target.height()) / 2), target);
    painter.drawImage(drawn, m_image);
}
