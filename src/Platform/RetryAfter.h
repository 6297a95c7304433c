#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The two forms of a "Retry-After" value. Callers decide the default, the
// lower bound and the cap.
namespace RetryAfter {
// A decimal number of seconds: optional sign, fraction and exponent; absent
// for anything else ("0x10", "nan", "inf", blanks around it) and for numbers
// beyond the range of a double.
std::optional<double> seconds(const QString &text);

// An HTTP date, "Sun, 06 Nov 1994 08:49:37 GMT": English day and month
// abbreviations in any letter case, a one- or two-digit day, zone GMT, UTC
// or UT; absent when the text is not one or names no real date.
std::optional<QDateTime> date(const QString &text);
} // namespace RetryAfter
