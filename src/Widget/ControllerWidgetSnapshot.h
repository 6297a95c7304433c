#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What the application tells its desktop widget: the room the controller
// shows, what plays there, whether it plays and the pinned favourites. The
// application writes it as one JSON file in the container shared with the
// widget; the widget only reads it. Depends on QtCore alone, so the widget
// links it without the application's views.
struct ControllerWidgetSnapshot {
    struct Pick {
        QString id;
        QString name;
        bool operator==(const Pick &) const = default;
    };

    QString room;
    QString title;
    QString artist;
    bool playing = false;
    QList<Pick> picks;
    QDateTime updated;

    bool operator==(const ControllerWidgetSnapshot &) const = default;

    // The earliest date a record carries; comparing two records that both
    // carry it compares their content only.
    static QDateTime distantPast();

    // Compact JSON with the keys "room", "title", "artist", "playing",
    // "picks" (objects with "id" and "name") and "updated" (seconds since
    // 1 January 2001 UTC, with fractions).
    QByteArray toJson() const;
    // Every key above with its type, or nothing: a missing key, a null or a
    // value of another type rejects the whole text. Other keys are ignored.
    static std::optional<ControllerWidgetSnapshot> fromJson(const QByteArray &data);

    // The folder shared by the application and the widget,
    // "$XDG_DATA_HOME/HX414141QV.com.quon.roomwright", made with mode 0700;
    // empty when it cannot be made.
    static QString container();
    // "controller-widget.json" in that folder, looked up anew on every use;
    // nothing without a container.
    static std::optional<QString> file();

    // The widget kind whose timeline a reload request names.
    static QString widgetKind() { return QStringLiteral("RoomwrightRoom"); }
};
