#pragma once

#include <QList>
#include <QMap>
#include <QString>

// Reads every AlarmClock reply and alarm-list document: each element in the
// order of its start tag, with its attributes and the character data that
// stands directly inside it. External entities are never fetched.
namespace AlarmXML {
struct Element {
    QString name; // without its namespace prefix
    QMap<QString, QString> attributes;
    QString text; // entities resolved

    bool operator==(const Element &) const = default;
};

// Throws NewsAlarmClient::Failure (response) when the text is not
// well-formed XML, the empty text included.
QList<Element> elements(const QString &xml);
} // namespace AlarmXML
