/*
 * Hands the text to ReplyDocument and turns a missing result into the alarm client's response
 * failure.
 */
#include "News/AlarmXML.h"

#include "News/NewsAlarmClient.h"

QList<AlarmXML::Element> AlarmXML::elements(const QString &xml)
{
    std::optional<QList<Element>> elements = ReplyDocument::elements(xml);
    if (!elements)
        throw NewsAlarmClient::Failure(NewsAlarmClient::Failure::Kind::response);
    return std::move(*elements);
}
