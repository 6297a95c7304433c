#include "News/AlarmXML.h"

#include "News/NewsAlarmClient.h"

#include <QXmlStreamReader>

namespace {

QString localName(QStringView qualified)
{
    const QList<QStringView> pieces = qualified.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? qualified.toString() : pieces.last().toString();
}

} // namespace

QList<AlarmXML::Element> AlarmXML::elements(const QString &xml)
{
    QList<Element> values;
    QList<qsizetype> stack;
    QXmlStreamReader reader(xml);
    // Prefixes are read as written; an undeclared one is no error.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            stack.append(values.size());
            Element element;
            element.name = localName(reader.qualifiedName());
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                element.attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            values.append(element);
            break;
        }
        case QXmlStreamReader::Characters:
            if (!stack.isEmpty())
                values[stack.last()].text += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            if (!stack.isEmpty())
                stack.removeLast();
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || values.isEmpty())
        throw NewsAlarmClient::Failure(NewsAlarmClient::Failure::Kind::response);
    return values;
}
