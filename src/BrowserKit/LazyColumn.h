#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractScrollArea;

// A column whose entries are made only while they are on screen (or near
// it): each entry gives its height for a width without being made, so the
// column is as tall as all of them, and the widgets of entries scrolled far
// away are dropped again. A column of thousands of rows holds a screenful.
//
//   column->setEntries({{"song-1", [](int) { return 60; }, [=] { return new Row(item); }}, …});
//
// An entry's height may be an estimate (`estimated`): once its widget is
// made, the widget's own height for the width counts instead (measured again
// whenever the widget asks for a new layout) and is kept after the widget is
// dropped.
// Entries whose key stays across setEntries keep their widget and height.
// The widget holding the keyboard focus stays made while it is out of view,
// and Tab goes through the made widgets in entry order.
class LazyColumn : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString key;
        std::function<int(int width)> height;
        std::function<QWidget *()> make;
        // The height is a guess until the widget is made and measured.
        bool estimated = false;
    };

    explicit LazyColumn(int spacing, QWidget *parent = nullptr);
    ~LazyColumn() override;

    void setEntries(QList<Entry> entries);
    qsizetype count() const { return m_entries.size(); }
    QStringList keys() const;
    // The widget of an entry while it is made, else null.
    QWidget *widget(const QString &key) const;
    // The widgets made now, in entry order.
    QList<QWidget *> madeWidgets() const;
    // Drops an entry's widget and measured height: it is made anew when in view.
    void remake(const QString &key);
    // Forgets every height: the entries' heights changed for a reason the
    // column cannot see.
    void forgetHeights();
    // The entry's area in the column's coordinates (empty for an unknown key).
    QRect entryRect(const QString &key) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Height {
        int width = -1;
        int height = 0;
        bool measured = false;
    };
    int entryHeight(const Entry &entry, int width) const;
    int measure(QWidget *made, int width) const;
    void adopt(const QString &key, QWidget *made, bool measured);
    void drop(QWidget *made);
    void heightsChanged();
    void orderFocus();
    QRect wantedArea() const;
    void followScrollArea();
    void schedulePlacement();
    void place();

    int m_spacing;
    QList<Entry> m_entries;
    QHash<QString, QPointer<QWidget>> m_made;
    QHash<QObject *, QString> m_keyOf; // made widget → its entry's key
    mutable QHash<QString, Height> m_heights;
    QPointer<QAbstractScrollArea> m_area;
    QRect m_covered;
    bool m_scheduled = false;
    bool m_focusOrderStale = false;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};
