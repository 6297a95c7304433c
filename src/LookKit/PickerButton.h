#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>

class QMenu;

// A menu that picks one value, drawn as the browser's filter menus: the
// chosen option's text and a chevron, no background. A press (click, Space)
// opens the options under it, the chosen one checked; an option can be shown
// and still not be choosable.
//
//   auto *room = new PickerButton(this);
//   Accessibility::describe(room, "newsRoom", tr("Room"));
//   room->setOptions({{tr("Choose a room"), QString()}, {"Kitchen", kitchenID}}, kitchenID);
//   connect(room, &PickerButton::currentIndexChanged, this, [room] { use(room->currentData()); });
//
// setOptions() and setCurrentIndex() work as a combo box's do: only
// setCurrentIndex() and a choice in the menu announce a change. The
// accessible value is the chosen option's text.
class PickerButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Option {
        QString text;
        QString value;
        bool enabled = true;
    };

    explicit PickerButton(QWidget *parent = nullptr);

    // Replaces the options and chooses the one holding `current` (none when
    // no option holds it), without announcing it.
    void setOptions(const QList<Option> &options, const QString &current);
    QList<Option> options() const { return m_options; }

    int count() const { return int(m_options.size()); }
    QString itemText(int index) const;
    QString itemData(int index) const;
    int findData(const QString &value) const;
    int findText(const QString &text) const;
    int currentIndex() const { return m_current; }
    QString currentText() const { return itemText(m_current); }
    QString currentData() const { return itemData(m_current); }
    void setCurrentIndex(int index);

    // The menu as it would open now (the caller owns it).
    QMenu *buildMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showMenu();
    void choose(int index, bool announce);

    QList<Option> m_options;
    int m_current = -1;
};
