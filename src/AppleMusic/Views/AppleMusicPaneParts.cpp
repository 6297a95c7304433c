/*
 * Builds the small widgets and menus that the Apple Music panes share. The builders create their
 * widget under the given parent, which then owns it, and return a plain pointer. PaneGlyph, at the
 * end, draws the symbol for symbolTitle() and playSymbol().
 */
#include "AppleMusic/Views/AppleMusicPaneParts.h"

#include "BrowserKit/MusicBrowserControls.h"
#include "LookKit/Accessibility.h"
#include "LookKit/CapsuleButton.h"
#include "LookKit/Hardware.h"
#include "Platform/Icons.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>

#include <cmath>

namespace AppleMusicPaneParts {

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

QWidget *symbolTitle(const QString &symbol, const QString &text, QWidget *parent)
{
    auto *title = new QWidget(parent);
    auto *row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new PaneGlyph(symbol, 13, Hardware::ink(), title));
    auto *label = new QLabel(text, title);
    label->setFont(ControllerType::label());
    // The label takes the spare width, which keeps the glyph at its fixed size beside it.
    row->addWidget(label, 1);
    return title;
}

QAbstractButton *connectButton(const QString &identifier, bool busy, QWidget *parent)
{
    const QString text = QStringLiteral("Connect Apple Music");
    CapsuleButton *button = musicActionButton(text, Hardware::orange(), parent);
    // The spoken name is set apart from the face, so it is there in the busy state too.
    Accessibility::describe(button, identifier, text);
    button->setEnabled(!busy);
    button->setBusy(busy);
    return button;
}

QMenu *categoryMenu(const QStringList &values, const QString &prefix, std::function<void(int)> choose,
    QWidget *parent)
{
    auto *menu = new QMenu(parent);
    for (int i = 0; i < values.size(); ++i) {
        QAction *action = menu->addAction(values[i]);
        action->setObjectName(prefix + values[i]);
        // Each action keeps its own copy of the callback and its index. The menu is the context
        // object, so the connections end with it.
        QObject::connect(action, &QAction::triggered, menu, [choose, i] { choose(i); });
    }
    return menu;
}

// Relies on the entries still being in the order categoryMenu() added them. An index of -1, as
// indexOf() gives for a value it cannot find, clears every mark.
void markCategory(QMenu *menu, int current)
{
    const QList<QAction *> actions = menu->actions();
    for (int i = 0; i < actions.size(); ++i)
        actions[i]->setIcon(i == current ? Icons::symbol(QStringLiteral("checkmark")) : QIcon());
}

QWidget *playSymbol(QWidget *parent)
{
    auto *glyph = new PaneGlyph(QStringLiteral("play.fill"), 16, Hardware::orange(), parent);
    // Overrides the constructor's size, which would be 20 for a 16-point symbol; the symbol itself
    // is still drawn at 16.
    glyph->setFixedSize(44, 44);
    return glyph;
}

} // namespace AppleMusicPaneParts

// --- Glyph -------------------------------------------------------------------------

PaneGlyph::PaneGlyph(const QString &symbol, qreal points, const QColor &tint, QWidget *parent)
    : QWidget(parent), m_symbol(symbol), m_points(points), m_tint(tint)
{
    // Rounds up and leaves 4 pixels to spare: 13 points give a square of 17, and so do 12.5.
    setFixedSize(int(std::ceil(points)) + 4, int(std::ceil(points)) + 4);
    // Clicks on the glyph reach the widget beneath, so a row or button stays clickable there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    Accessibility::setHidden(this, true);
}

void PaneGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Icons::paint(painter, rect(), m_symbol, m_tint, m_points);
}

