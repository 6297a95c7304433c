/*
 * Turns bundled SVG resources into tinted pixmaps. Painting and icon building both go through
 * pixmap(), which checks the name, looks in QPixmapCache and renders only on a miss. A null pixmap
 * stands for failure, on which paint() draws nothing and symbol() returns an empty icon.
 */
#include "Platform/Icons.h"

#include <QDir>
#include <QFile>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>

// The resources live in a static library, so they are registered by hand.
static void registerResources() { Q_INIT_RESOURCE(resources); }

static QString resourcePath(const QString &symbol)
{
    // The comma expression registers the resources once, when this static is first initialised;
    // later calls only build the path.
    static const bool registered = (registerResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/icons/") + symbol + QStringLiteral(".svg");
}

bool Icons::exists(const QString &symbol)
{
    // A name never reaches outside the icon folder.
    if (symbol.isEmpty() || symbol.contains(QLatin1Char('/')))
        return false;
    return QFile::exists(resourcePath(symbol));
}

QStringList Icons::names()
{
    // Called only for its side effect: the resources must be registered before the folder is
    // listed.
    resourcePath(QString());
    QStringList result;
    // Chopping 4 characters drops the suffix, so "plus.svg" is listed as "plus".
    for (const QString &file : QDir(QStringLiteral(":/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files))
        result.append(file.chopped(4));
    return result;
}

QPixmap Icons::pixmap(const QString &symbol, const QColor &tint, qreal size, qreal devicePixelRatio)
{
    if (size <= 0 || !exists(symbol))
        return {};
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Rounds up so that a fractional size loses nothing: 15 at ratio 1.5 gives 22.5, hence 23
    // pixels.
    const int pixels = qMax(1, int(std::ceil(size * ratio)));
    const QString key = QStringLiteral("icon:%1:%2:%3").arg(symbol).arg(tint.rgba(), 8, 16, QLatin1Char('0')).arg(pixels);
    QPixmap cached;
    // The ratio belongs in the key beside the pixel count: 32 at 1.0 and 16 at 2.0 both take 32
    // pixels but must carry different ratios.
    if (QPixmapCache::find(key + QLatin1Char(':') + QString::number(ratio), &cached))
        return cached;

    QSvgRenderer renderer(resourcePath(symbol));
    if (!renderer.isValid())
        return {};
    QPixmap result(pixels, pixels);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // SourceIn keeps the alpha already drawn and replaces the colour, so the fill tints only the
    // icon's shape, scaled by the tint's own alpha.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), tint);
    painter.end();
    // Set only after drawing, because a ratio on the pixmap would scale the painter's coordinates,
    // which are raw pixels above.
    result.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key + QLatin1Char(':') + QString::number(ratio), result);
    return result;
}

void Icons::paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &tint, qreal size)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap image = pixmap(symbol, tint, size, ratio);
    if (image.isNull())
        return;
    // Can exceed `size` because of the rounding up: 23 pixels at ratio 1.5 are about 15.33 logical
    // ones, so centring uses the real extent.
    const QSizeF logical = QSizeF(image.size()) / ratio;
    const QPointF topLeft(rect.center().x() - logical.width() / 2, rect.center().y() - logical.height() / 2);
    // Whole device pixels keep the edges crisp.
    const QPointF snapped(std::round(topLeft.x() * ratio) / ratio, std::round(topLeft.y() * ratio) / ratio);
    painter.drawPixmap(snapped, image);
}

QIcon Icons::symbol(const QString &symbol, const QColor &tint, int size)
{
    QIcon icon;
    for (qreal scale : {1.0, 2.0}) {
        const QPixmap image = pixmap(symbol, tint, size, scale);
        if (image.isNull())
            return {};
        icon.addPixmap(image);
    }
    return icon;
}
