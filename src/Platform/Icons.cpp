#include "Platform/Icons.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The resources live in a static library, so they are registered by hand.
static void registerResources() { Q_INIT_RESOURCE(resources); }

static QString resourcePath(const QString &symbol)
{
    static const bool registered = (registerResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/icons/") + symbol + QStringLiteral(".svg");
}

bool Icons::exists(const QString &symbol) { return QFile::exists(resourcePath(symbol)); }

QIcon Icons::symbol(const QString &symbol, const QColor &tint, int size)
{
    QSvgRenderer renderer(resourcePath(symbol));
    if (!renderer.isValid())
        return {};
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), tint);
        painter.end();
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}
