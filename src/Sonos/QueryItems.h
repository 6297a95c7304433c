#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One item of a URL's query: its name and, when the item holds "=", its
// value. Both are percent-decoded; "+" stays "+".
struct QueryItem {
    QString name;
    std::optional<QString> value;
};

// The items of `url`'s query in the order they appear, split on "&" only;
// empty when the URL has no query.
QList<QueryItem> queryItems(const QUrl &url);
