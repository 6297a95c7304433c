#pragma once

#include "Widget/RoomProvider.h"

#include <QWidget>

#include <optional>

class QLabel;

// The desktop widget's face: the room, whether it plays, title and artist,
// and either up to three favourite chips (medium) or the controller link.
class RoomWidgetView : public QWidget {
    Q_OBJECT
public:
    using Family = RoomWidgetFamily;

    RoomWidgetView(const RoomEntry &entry, Family family, QWidget *parent = nullptr);

    // The size of a widget of that family.
    static QSize familySize(Family family);
    // `text` laid out in `width` and cut after `lines` lines, the last one
    // elided; the lines are joined with "\n".
    static QString cutToLines(const QString &text, const QFont &font, int width, int lines);
    // The widths of a row of chips whose whole widths are `natural` in
    // `available` pixels: whole when they fit, else the widest cut first.
    static QList<int> chipWidths(const QList<int> &natural, int available);
    // How long ago `updated` was, seen at `now`.
    static QString relativeText(const QDateTime &updated, const QDateTime &now);

    // Moves the relative-time line on to `now`.
    void setNow(const QDateTime &now);

signals:
    void linkActivated(const QUrl &link);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    RoomEntry m_entry;
    QLabel *m_updated = nullptr;
    std::optional<QPointF> m_pressedAt;
};
