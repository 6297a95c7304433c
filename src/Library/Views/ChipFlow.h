#pragma once

#include <QList>
#include <QRect>
#include <QWidget>

// Chips side by side, left to right, in as many rows as they need; a chip
// never breaks across rows. Each takes its preferred width (its text on
// one line), or the whole row when that is wider, and then elides its own
// text. Chips stand `spacing` apart; every chip is `rowHeight` high and the
// rows follow one another without a gap (a chip draws its own margin). The
// height follows the width.
//
//   auto *flow = new ChipFlow(8, 44, this);
//   flow->setChips({first, second});      // takes them over; old chips go
class ChipFlow : public QWidget {
    Q_OBJECT
public:
    ChipFlow(int spacing, int rowHeight, QWidget *parent = nullptr);

    void setChips(const QList<QWidget *> &chips);
    QList<QWidget *> chips() const { return m_chips; }
    // Where each chip goes at `width`, in chip order.
    QList<QRect> placements(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int m_spacing;
    int m_rowHeight;
    QList<QWidget *> m_chips;
};
