/*
 * Prepares the tray symbols for two kinds of tray. writeTheme copies the SVG drawings unrendered
 * into an icon theme, for trays that look an icon up by name. icon goes the other way, through
 * image and glyph, and paints the same drawings into pixmaps. Both routes find a drawing through
 * symbolicName and resource, so one name serves the resource and the theme file.
 */
#include "App/TrayIconImage.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QSvgRenderer>

// The resources live in a library that may be static: registered by hand.
static void registerTrayResources() { Q_INIT_RESOURCE(tray); }

namespace {
QString resource(const QString &name)
{
    // A static local is set once, on the first call, so the resources are registered before any
    // path to them is used. Q_INIT_RESOURCE does not work inside a namespace, hence the function
    // outside it.
    static const bool registered = (registerTrayResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/tray/%1.svg").arg(name);
}

const QStringList symbols{QStringLiteral("hifispeaker"), QStringLiteral("hifispeaker.fill")};

// The glyph alone, `size` pixels square, in `colour`.
QImage glyph(const QString &symbol, int size, const QColor &colour)
{
    QImage result(size, size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QSvgRenderer renderer(resource(TrayIconImage::symbolicName(symbol)));
    // A symbol without a readable drawing gives a fully transparent square, not a null image.
    if (!renderer.isValid())
        return result;
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    // SourceIn keeps the alpha already painted and replaces the colour, so the smooth edges stay.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), colour);
    return result;
}
} // namespace

QString TrayIconImage::symbolicName(const QString &symbol)
{
    // "hifispeaker.fill" becomes a name ending in "hifispeaker-fill-symbolic"; the last part marks
    // the icon as one to tint.
    QString name = symbol;
    return QStringLiteral("roomwright-") + name.replace(QLatin1Char('.'), QLatin1Char('-')) + QStringLiteral("-symbolic");
}

bool TrayIconImage::writeTheme(const QString &folder)
{
    const QString status = folder + QStringLiteral("/hicolor/scalable/status");
    if (!QDir().mkpath(status))
        return false;
    // GTK's trays read a theme folder only through its index.
    QSaveFile index(folder + QStringLiteral("/hicolor/index.theme"));
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier index
    // whole.
    if (!index.open(QIODevice::WriteOnly)
        || index.write("[Icon Theme]\nName=Hicolor\nDirectories=scalable/status\n\n"
                       "[scalable/status]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\nContext=Status\n") < 0
        || !index.commit())
        return false;
    for (const QString &symbol : symbols) {
        QFile source(resource(symbolicName(symbol)));
        if (!source.open(QIODevice::ReadOnly))
            return false;
        QSaveFile target(status + QLatin1Char('/') + symbolicName(symbol) + QStringLiteral(".svg"));
        if (!target.open(QIODevice::WriteOnly) || target.write(source.readAll()) < 0 || !target.commit())
            return false;
    }
    return true;
}

QImage TrayIconImage::image(const QString &symbol, int size)
{
    // The glyph one pixel in from every side, its rim drawn first: the glyph
    // shifted by a pixel each way, in a dark grey.
    const int inner = qMax(1, size - 2);
    const QImage rim = glyph(symbol, inner, QColor(32, 32, 32, 230));
    QImage result(size, size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // At size 16 the glyph is 14 wide, and shifts of 0 to 2 spread it over exactly 16 pixels. The
    // middle place, 1 and 1, is left for the light glyph.
    for (int dx = 0; dx <= 2; ++dx) {
        for (int dy = 0; dy <= 2; ++dy) {
            if (dx != 1 || dy != 1)
                painter.drawImage(dx, dy, rim);
        }
    }
    painter.drawImage(1, 1, glyph(symbol, inner, QColor(250, 250, 250)));
    painter.end();
    return result;
}

QIcon TrayIconImage::icon(const QString &symbol)
{
    QIcon result;
    // Each size is drawn on its own, which keeps the rim one pixel wide in all of them.
    for (int size : {16, 22, 24, 32, 48, 64})
        result.addPixmap(QPixmap::fromImage(image(symbol, size)));
    return result;
}
