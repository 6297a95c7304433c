#pragma once

#include "Sonos/ReplyDocument.h"

#include <QList>
#include <QString>

// Reads every AlarmClock reply and alarm-list document: each element in the
// order of its start tag, with its attributes and the character data that
// stands directly inside it, in time linear in the text's size. External
// entities are never fetched: a document type declaration makes no document.
namespace AlarmXML {
using Element = ReplyDocument::Element;

// Throws NewsAlarmClient::Failure (response) when the text is not
// well-formed XML, the empty text included.
QList<Element> elements(const QString &xml);
} // namespace AlarmXML
