#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <unicode/unistr.h>

#include <optional>
#include <utility>

// Small Unicode helpers shared by the text folding, the path encoders and
// the title matching.
namespace UnicodeText {
icu::UnicodeString toIcu(const QString &text);
QString fromIcu(const icu::UnicodeString &text);

// Letters, marks and numbers of any script (general categories L, M, N).
bool isLetterMarkOrNumber(char32_t character);

// `text` with every character that is neither a letter, mark or number nor
// one of `alsoKept` written as percent-encoded UTF-8 bytes (upper-case hex).
QString percentEncoded(const QString &text, QStringView alsoKept = {});

// The bytes as UTF-8 text; absent when they are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray &bytes);
// Whether `strictUtf8` reads the bytes as text.
bool isStrictUtf8(QByteArrayView bytes);

// How the values of a form are percent-encoded.
enum class FormValues {
    // Only ASCII letters, digits and "-._~" stay as they are (URL query
    // components).
    urlQuery,
    // Letters, marks and digits of any script and "-._~" stay as they are.
    anyScript,
};

// "name=value&..." as UTF-8, the pairs in the order given; names keep only
// ASCII letters, digits and "-._~", values as `values` says.
QByteArray formEncoded(const QList<std::pair<QString, QString>> &fields, FormValues values);

// Full-width and half-width forms become their ordinary forms: every code
// point whose compatibility decomposition is tagged <wide> or <narrow> is
// replaced by that decomposition. Nothing else of NFKD is applied.
icu::UnicodeString widthFolded(const icu::UnicodeString &text);

// The first `count` user-perceived characters (extended grapheme clusters)
// of `text`; the whole text when it has no more.
QString leadingGraphemes(const QString &text, int count);
} // namespace UnicodeText
