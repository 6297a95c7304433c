#pragma once

#include "Sonos/AppleSonosIdentity.h"
#include "Sonos/SonosModels.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class CapsuleButton;
class ClampedLabel;
class HouseSession;
class MusicBrowseSearchField;
class PlainButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class RefreshCoalescer;

// The sheet that links an Apple Music item to a Sonos favourite: the
// household's Apple Music favourites that the link store proposes, best
// match first, narrowed by a search over each favourite's name and detail.
// Choosing a row links it and asks to close; it never plays anything. The
// sheet can reload the favourites from Sonos and, without a Sonos
// connection, start the sign-in. It keeps no state but the search text.
//
// The presenter closes the sheet on dismissRequested (the close button, or a
// row chosen).
class AppleSonosLinkSheet : public QWidget {
    Q_OBJECT
public:
    AppleSonosLinkSheet(QPointer<HouseSession> session, AppleSonosIdentity identity, QWidget *parent = nullptr);

    const AppleSonosIdentity &identity() const { return m_identity; }
    QString query() const;
    void setQuery(const QString &query);
    // The favourites shown now, in order.
    QList<SonosFavorite> candidates() const;
    // Keeps, in order, the favourites whose folded name and detail contain
    // the folded `query`; an empty query keeps them all.
    static QList<SonosFavorite> matching(const QList<SonosFavorite> &favorites, const QString &query);

    QSize sizeHint() const override;

signals:
    void dismissRequested();

private:
    void refresh();
    void rebuildRows(const QList<SonosFavorite> &shown);
    void choose(const SonosFavorite &favorite);

    QPointer<HouseSession> m_session;
    AppleSonosIdentity m_identity;
    MusicBrowseSearchField *m_search = nullptr;
    PlainButton *m_refreshButton = nullptr;
    CapsuleButton *m_connect = nullptr;
    QLabel *m_libraryNote = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QLabel *m_footer = nullptr;
    QList<SonosFavorite> m_shown;
    bool m_rowsBuilt = false;
    RefreshCoalescer *m_refresh = nullptr;
};
