/*
 * Shows a session's pinned favourites as a column of rows, or a line of text in their place when
 * there are none. A row's buttons call the session or its store and do not touch the pane; the
 * store's idsChanged and the session's favoritesChanged signals then lead to rebuild(), which
 * drops the rows and makes new ones from the store's list.
 */
#include "Controller/PinnedFavoritesPane.h"

#include "LookKit/Accessibility.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"
#include "Session/HouseSession.h"
#include "Session/QuickPicksStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// One pinned favourite on a rounded plate.
class PinnedRow : public QWidget {
public:
    PinnedRow(HouseSession *session, const SonosFavorite &favorite, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("pinnedFavorite-") + favorite.id);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(8);

        auto *play = new PlainButton(this);
        play->setSymbol(QStringLiteral("play.fill"), LookKit::symbolSize(13));
        play->setLabelText(favorite.name);
        play->setFont(LookKit::font(13));
        // With its width hint ignored, a long name gives way to the unpin button instead of
        // widening the row.
        play->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // The actions may run after the session is gone, so they hold a guarded pointer and then
        // do nothing.
        QPointer<HouseSession> weak = session;
        play->setAction([weak, favorite] {
            if (weak)
                weak->play(favorite, HouseSession::PlaybackOrder::roomSettings);
        });
        Accessibility::describe(play, QStringLiteral("quickPlay-") + favorite.id, QStringLiteral("Quick play ") + favorite.name);
        layout->addWidget(play, 1);

        auto *unpin = new PlainButton(this);
        unpin->setSymbol(QStringLiteral("pin.slash"), LookKit::symbolSize(13));
        unpin->setColor(Hardware::ink(0.55));
        const QString id = favorite.id;
        const QString name = favorite.name;
        unpin->setAction([weak, id, name, unpin] {
            if (!weak)
                return;
            // The row goes with the pin: what is told comes from its window.
            const QPointer<QWidget> window = unpin->window();
            weak->quickPicks()->toggle(id);
            // The ids are read back after the toggle, so the words are told only if this one
            // really left the store.
            if (!weak->quickPicks()->ids().contains(id))
                Accessibility::tell(window, QStringLiteral("Unpinned ") + name);
        });
        Accessibility::describe(unpin, QStringLiteral("unpin-") + favorite.id, QStringLiteral("Unpin ") + favorite.name);
        layout->addWidget(unpin);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(plate, Hardware::plate());
    }
};

} // namespace

PinnedFavoritesPane::PinnedFavoritesPane(HouseSession *session, QWidget *parent)
    : QWidget(parent), m_session(session), m_layout(new QVBoxLayout(this)), m_empty(new QLabel(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(18);
    m_layout->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    m_empty->setObjectName(QStringLiteral("pinnedFavoritesEmpty"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setText(QStringLiteral("Pin up to six favorites in Browse."));
    m_empty->setFont(LookKit::font(12));
    QPalette palette = m_empty->palette();
    palette.setColor(QPalette::WindowText, Hardware::ink(0.55));
    m_empty->setPalette(palette);
    m_layout->addWidget(m_empty);
    connect(session, &HouseSession::favoritesChanged, this, &PinnedFavoritesPane::rebuild);
    connect(session->quickPicks(), &QuickPicksStore::idsChanged, this, &PinnedFavoritesPane::rebuild);
    // The signals tell only of later changes, so the first list is read here.
    rebuild();
}

void PinnedFavoritesPane::rebuild()
{
    // A row may be asked to go from inside its own button's click.
    for (QWidget *row : std::as_const(m_rows)) {
        // deleteLater() keeps the row alive until the event loop runs, so it is hidden first and
        // does not show beside its replacement.
        row->hide();
        row->deleteLater();
    }
    // These pointers will soon dangle; another rebuild() must not find them.
    m_rows.clear();
    // A session that has gone gives an empty list, and so the empty text.
    const QList<SonosFavorite> pinned
        = m_session ? m_session->quickPicks()->items(m_session->favorites()) : QList<SonosFavorite>();
    m_empty->setVisible(pinned.isEmpty());
    for (const SonosFavorite &favorite : pinned) {
        auto *row = new PinnedRow(m_session, favorite, this);
        m_layout->addWidget(row);
        // A child made after its parent is on screen starts hidden, so it is shown here.
        row->show();
        m_rows.append(row);
    }
}
