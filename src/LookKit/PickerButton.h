#pragma once

#include "LookKit/KitButton.h"

#include <QColor>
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
// setCurrentIndex() and a choice in the menu announce a change, and every
// choice in the menu is announced by activated(), changed or not. It is
// announced to screen readers as a combo box; the accessible value is the
// chosen option's text.
//
// A filter shows a title of its own, orange while it is in use, and may
// open a menu its owner builds:
//
//   filter->setTitle(tr("Recent"));
//   filter->setActive(section != all);
//   filter->setMenu(sections);                         // not owned
//
// The text is in ink at 0.75 unless a colour is set; 8 points lead the
// content unless a padding is set; a symbol may stand before the text.
class PickerButton : public KitButton {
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
    // A menu of the owner's, opened on a press in place of the options.
    void setMenu(QMenu *menu) { m_menu = menu; }
    QMenu *menu() const { return m_menu; }

    // Shown in place of the chosen option's text when not empty.
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    // Orange while the filter is in use.
    bool isActive() const { return m_active; }
    void setActive(bool active);
    void setColor(const QColor &color);
    void setSymbol(const QString &symbol, const QColor &color);
    void setPadding(int leading, int trailing);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void currentIndexChanged(int index);
    void activated(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showMenu();
    void choose(int index, bool announce);
    QString shownText() const;
    // The symbol and the space after it.
    qreal leadWidth() const;

    QList<Option> m_options;
    int m_current = -1;
    QMenu *m_menu = nullptr;
    QString m_title;
    bool m_active = false;
    QColor m_color;
    QString m_symbol;
    QColor m_symbolColor;
    int m_leading = 8;
    int m_trailing = 0;
};
