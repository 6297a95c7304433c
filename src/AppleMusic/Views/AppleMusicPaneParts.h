#pragma once

#include "Controller/ArtworkView.h"
#include "Library/Views/MusicDestination.h"
#include "Sonos/AppleMusicAction.h"
#include "Sonos/AppleSonosIdentity.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPointer>

#include <functional>

class QAbstractScrollArea;

// Small pieces the Apple Music search and library panes share.
namespace AppleMusicPaneParts {

// A wrapped caption in the browser's secondary ink, plain text.
QLabel *secondaryText(const QString &text, const QFont &font, QWidget *parent = nullptr);

// Shows `makePage` (built with an environment for a sheet: no navigation,
// dismiss closes the sheet) on the environment's sheet host; `onClosed`
// runs when the sheet goes.
void presentSheet(const MusicEnvironment &environment,
    const std::function<QWidget *(const MusicEnvironment &)> &makePage, std::function<void()> onClosed = {});

// Hands the address to the desktop only when it is https.
bool openExternal(const QUrl &url);

} // namespace AppleMusicPaneParts

// Artwork of a pane row or page: the image filling a rounded square, and
// until it loads (or when there is none) a faint orange square with the
// kind's symbol in orange.
class PaneArtwork : public ArtworkView {
    Q_OBJECT
public:
    PaneArtwork(int side, qreal cornerRadius, const QString &placeholder, QWidget *parent = nullptr);

    qreal cornerRadius() const { return m_cornerRadius; }
    QString placeholderSymbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_cornerRadius;
    QString m_symbol;
};

// A symbol that only draws (the trailing glyph of a row); mouse and
// assistive technology pass through it.
class PaneGlyph : public QWidget {
    Q_OBJECT
public:
    PaneGlyph(const QString &symbol, qreal points, const QColor &tint, QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_points;
    QColor m_tint;
};

// A plain button whose face is any widget: the whole rectangle takes the
// click, the face dims while pressed. The face ignores the mouse itself.
class ContentButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ContentButton(QWidget *face, QWidget *parent = nullptr);

    QWidget *face() const { return m_face; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    QWidget *m_face;
    std::function<void()> m_action;
};

// Hands an Apple Music item with an action to the session's player, in a
// task that holds only the session; disabled while the session's queue is
// busy. Its face is `face` when given, else the "play.fill" symbol.
class AppleMusicPlayControl : public ContentButton {
    Q_OBJECT
public:
    AppleMusicPlayControl(const MusicEnvironment &environment, const AppleSonosIdentity &identity,
        AppleMusicAction action, QWidget *face = nullptr, QWidget *parent = nullptr);

    AppleSonosIdentity identity() const { return m_identity; }
    AppleMusicAction action() const { return m_musicAction; }

private:
    void refreshEnabled();

    QPointer<HouseSession> m_session;
    AppleSonosIdentity m_identity;
    AppleMusicAction m_musicAction;
};

// The "…" menu of an Apple Music item: Shuffle (when allowed), Play Next
// and Add to Queue; none of them for a station. Disabled while busy.
class AppleMusicMoreControl : public QAbstractButton {
    Q_OBJECT
public:
    AppleMusicMoreControl(const MusicEnvironment &environment, const AppleSonosIdentity &identity, bool allowsShuffle,
        QWidget *parent = nullptr);

    // The texts of the menu's entries, in order.
    QStringList entries() const;
    QSize sizeHint() const override { return QSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showMenu();
    void refreshEnabled();

    QPointer<HouseSession> m_session;
    AppleSonosIdentity m_identity;
    bool m_allowsShuffle;
};
