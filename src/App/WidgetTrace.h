#pragma once

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

// Logs where each named widget is drawn, when the "com.quon.app.ui" category
// is on at debug level: "<objectName> at <x> <y> size <width> <height>", the
// widget's centre in its window's coordinates and its size, each time it is
// painted somewhere new or at a new size; and "<objectName> has the keyboard
// at <x> <y> <width> <height>, whole|cut, ringed|no ring, widget <id>[,
// inside <id>]" on the turn after a widget takes the keyboard focus
// ("(<class>)" for one without a name), and again whenever the focused
// widget paints and the line would read otherwise: its area in its window
// (of the frame its ring goes around, where it names one), whether its
// scroll views and window show it whole, whether the focus ring is drawn
// around it, and the widget's address in hex, which tells widgets of one
// name apart for as long as they live; "inside" names an ancestor that
// takes the focus by Tab too: one control stopped at twice, or a view of
// controls stopped at as if it were one. End-to-end checks click controls at these points and wait for the
// focus before they type.
class WidgetTrace : public QObject {
public:
    // Watches every widget of the application, only when the category is on.
    static void installIfEnabled(QObject *application);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WidgetTrace(QObject *parent) : QObject(parent) {}

    static QString keyboardLine(QWidget *control);
    // Logs the keyboard line for `widget` unless it is the last one logged.
    void tellKeyboard(QWidget *widget);

    struct Seen {
        QString name;
        QPoint centre;
        QSize size;
    };
    QHash<const QObject *, Seen> m_seen;
    QString m_keyboardLine;
};
