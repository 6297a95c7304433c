#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

// A speaker's reply read as one XML document in one pass from its first
// character to its last, in time linear in its size: a reply cut short, or
// one that is not well-formed, is no document. The walk takes a document as
// Qt's XML reader does without namespace processing, with two exceptions:
// - a document type declaration makes no document (speakers never send one,
//   and Qt's reader applies what it declares to every element);
// - bytes are UTF-8: a zero byte among the first four, which Qt's reader
//   takes for UTF-16 or UTF-32, makes no document.
// What speakers never write, and where Qt's reader has ways of its own, the
// walk leaves to that reader, which then reads the reply once more:
// - an XML declaration other than the plain one;
// - a name beyond ASCII letters, digits, "_", "-", "." and one ":", or one
//   longer than 4096 characters;
// - a character reference other than plain digits;
// - a zero character after "]]".
// Such a reply is no document either when a start tag in it may hold more
// than a few attributes (Qt's reader compares their names pairwise).
class ReplyDocument {
public:
    ReplyDocument() = delete;

    struct Element {
        QString name; // the local part, after a prefix
        // By qualified name; references decoded, and tab, line feed, carriage
        // return and CR LF each read as one space.
        QMap<QString, QString> attributes;
        // The character data directly inside, CDATA sections included,
        // references decoded, line breaks read as line feeds.
        QString text;

        bool operator==(const Element &) const = default;
    };

    // Whether `xml` is one whole XML document, every element closed.
    static bool isWhole(QStringView xml);
    // `utf8` with "&lt;", "&gt;", "&quot;", "&apos;" and "&amp;" decoded once
    // wherever they stand (an "&" that "&amp;" leaves is not read again),
    // decoded in the walk that finds the document whole; absent when the
    // bytes are no UTF-8 or no whole document.
    static std::optional<QByteArray> decodedOnce(const QByteArray &utf8);
    // For each of `names`, the trimmed text of the first element whose name
    // or local part (after a prefix) is that name: the character data of the
    // element and all within it, CDATA sections included, references
    // decoded, line breaks read as line feeds; absent for a name no element
    // has. Absent when `xml` is no whole document.
    static std::optional<QList<std::optional<QString>>> firstTexts(
        QStringView xml, const QList<QLatin1StringView> &names);
    // Every element of `xml` in the order of its start tag; absent when
    // `xml` is no whole document.
    static std::optional<QList<Element>> elements(QStringView xml);
};
