/*
 * Splits a URL's query first and percent-decodes the pieces afterwards.
 */
#include "Sonos/QueryItems.h"

QList<QueryItem> queryItems(const QUrl &url)
{
    QList<QueryItem> items;
    if (!url.hasQuery())
        return items;
    // Kept encoded so that an escaped "&" can't split an item: "a=b%26c" stays one.
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    if (query.isEmpty())
        return items;
    for (const QByteArray &field : query.split('&')) {
        // The first "=" divides: "a=b=c" has the value "b=c".
        const qsizetype equals = field.indexOf('=');
        QueryItem item;
        if (equals < 0) {
            item.name = QUrl::fromPercentEncoding(field);
        } else {
            item.name = QUrl::fromPercentEncoding(field.left(equals));
            item.value = QUrl::fromPercentEncoding(field.mid(equals + 1));
        }
        items.append(item);
    }
    return items;
}
