#pragma once

#include <QPointer>
#include <QWidget>

class HouseSession;
class QLabel;
class QVBoxLayout;

// The house's pinned favourites (at most six) in pin order, each with a play
// button and an unpin button; "Pin up to six favorites in Browse." while
// none is pinned. Re-reads the list whenever the favourites or the pinned ids
// change, so an unpinned row leaves at once. Every effect is a call on the
// session or its pinned-favourites store.
class PinnedFavoritesPane : public QWidget {
    Q_OBJECT
public:
    explicit PinnedFavoritesPane(HouseSession *session, QWidget *parent = nullptr);

private:
    void rebuild();

    QPointer<HouseSession> m_session;
    QVBoxLayout *m_layout;
    QLabel *m_empty;
    QList<QWidget *> m_rows;
};
