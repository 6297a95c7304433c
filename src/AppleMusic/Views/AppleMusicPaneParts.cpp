#include "AppleMusic/Views/AppleMusicPaneParts.h"

#include "Controller/Accessibility.h"
#include "Controller/ClampedLabel.h"
#include "Controller/Hardware.h"
#include "Controller/SheetHost.h"
#include "Library/Views/MusicBrowserControls.h"
#include "Platform/Icons.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace AppleMusicPaneParts {

QLabel *secondaryText(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, musicSecondaryInk());
    label->setPalette(palette);
    return label;
}

void presentSheet(const MusicEnvironment &environment,
    const std::function<QWidget *(const MusicEnvironment &)> &makePage, std::function<void()> onClosed)
{
    SheetHost *host = environment.sheetHost;
    if (!host)
        return;
    MusicEnvironment sheet = environment;
    sheet.openMusicDestination = nullptr;
    sheet.openMusicController = nullptr;
    sheet.dismiss = [host = QPointer(host)] {
        if (host)
            host->dismiss();
    };
    host->present(makePage(sheet), std::move(onClosed));
}

bool openExternal(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return false;
    return QDesktopServices::openUrl(url);
}

ArtworkView *artwork(int side, qreal cornerRadius, const QString &placeholder, QWidget *parent)
{
    auto *view = new ArtworkView(QSize(side, side), cornerRadius, parent);
    view->setPlaceholderSymbol(placeholder);
    view->setPlaceholderColors(Hardware::orange(0.08), Hardware::orange());
    Accessibility::setHidden(view, true);
    return view;
}

QAbstractButton *rowButton(QWidget *face, std::function<void()> action, QWidget *parent)
{
    auto *button = new MusicRowButton(parent);
    auto *layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    face->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(face);
    QObject::connect(button, &QAbstractButton::clicked, button, std::move(action));
    return button;
}

QWidget *playSymbol(QWidget *parent)
{
    auto *glyph = new PaneGlyph(QStringLiteral("play.fill"), 16, Hardware::orange(), parent);
    glyph->setFixedSize(44, 44);
    return glyph;
}

} // namespace AppleMusicPaneParts

// --- Glyph -------------------------------------------------------------------------

PaneGlyph::PaneGlyph(const QString &symbol, qreal points, const QColor &tint, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_points(points), m_tint(tint)
{
    setFixedSize(int(std::ceil(points)) + 4, int(std::ceil(points)) + 4);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Accessibility::setHidden(this, true);
}

void PaneGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Icons::paint(painter, rect(), m_symbol, m_tint, m_points);
}

