#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QWidget>

// A column of rows placed one under the other, without a box layout: each
// row's height for the current width is asked once and kept until the row
// asks for a new layout, so that hundreds of rows reorder, hide and show
// without the whole column being measured again.
//
//   auto *rows = new StackedRows(12, pane);
//   rows->setRows({rowA, rowB});      // the rows shown, in order; others hide
class StackedRows : public QWidget {
    Q_OBJECT
public:
    explicit StackedRows(int spacing, QWidget *parent = nullptr);
    ~StackedRows() override;

    // The rows to show, in order (they become children); every other child
    // row is hidden.
    void setRows(const QList<QWidget *> &rows);
    QList<QWidget *> rows() const { return m_rows; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int rowHeight(QWidget *row, int width) const;
    void placeRows();
    void schedulePlacement();

    int m_spacing;
    QList<QWidget *> m_rows;
    QSet<QWidget *> m_known; // rows watched for their own layout requests
    mutable QHash<QWidget *, QPair<int, int>> m_heights; // row → (width, height)
    bool m_placementScheduled = false;
};
