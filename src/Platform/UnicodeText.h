#pragma once

#include <QString>

#include <unicode/unistr.h>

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

// Full-width and half-width forms become their ordinary forms: every code
// point whose compatibility decomposition is tagged <wide> or <narrow> is
// replaced by that decomposition. Nothing else of NFKD is applied.
icu::UnicodeString widthFolded(const icu::UnicodeString &text);

// The first `count` user-perceived characters (extended grapheme clusters)
// of `text`; the whole text when it has no more.
QString leadingGraphemes(const QString &text, int count);
} // namespace UnicodeText
