#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;

// A column whose entries are made only while they are on screen (or near
// it): each entry knows its height for a width without being made, so the
// column is as tall as all of them, and the widgets of entries scrolled far
// away are dropped again. A column of thousands of rows holds a screenful.
//
//   column->setEntries({{"song-1", [](int) { return 60; }, [=] { return new Row(item); }}, …});
//
// Entries whose key stays across setEntries keep their widget.
class LazyColumn : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString key;
        std::function<int(int width)> height;
        std::function<QWidget *()> make;
    };

    explicit LazyColumn(int spacing, QWidget *parent = nullptr);

    void setEntries(QList<Entry> entries);
    qsizetype count() const { return m_entries.size(); }
    QStringList keys() const;
    // The widget of an entry while it is made, else null.
    QWidget *widget(const QString &key) const;
    // The widgets made now, in entry order.
    QList<QWidget *> madeWidgets() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect wantedArea() const;
    void followScrollArea();
    void schedulePlacement();
    void place();

    int m_spacing;
    QList<Entry> m_entries;
    QHash<QString, QPointer<QWidget>> m_made;
    QPointer<QAbstractScrollArea> m_area;
    QRect m_covered;
    bool m_scheduled = false;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};
