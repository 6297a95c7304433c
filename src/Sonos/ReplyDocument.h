#pragma once

#include <QByteArray>
#include <QStringView>

#include <optional>

// A speaker's reply read as one XML document, in one walk from its first
// character to its last: a reply cut short, or one that is not well-formed,
// is no document. The walk takes a document as Qt's XML reader does without
// namespace processing. What speakers never write, and where Qt's reader
// has ways of its own, it leaves to that reader, which then reads the reply
// once more: a document type declaration, an XML declaration other than the
// plain one, a name beyond ASCII letters, digits, "_", "-", "." and one ":",
// a character reference other than plain digits, a zero character after
// "]", and bytes whose start says UTF-16 or UTF-32.
class ReplyDocument {
public:
    ReplyDocument() = delete;

    // Whether `xml` is one whole XML document, every element closed.
    static bool isWhole(QStringView xml);
    // `utf8` with "&lt;", "&gt;", "&quot;", "&apos;" and "&amp;" decoded once
    // wherever they stand (an "&" that "&amp;" leaves is not read again),
    // decoded in the walk that finds the document whole; absent when the
    // bytes are no UTF-8 or no whole document.
    static std::optional<QByteArray> decodedOnce(const QByteArray &utf8);
};
