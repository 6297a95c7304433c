/*
 * Parses each form in two steps: a pattern fixes the exact shape of the text, then the conversion
 * rejects values that are well formed but impossible.
 */
#include "Platform/RetryAfter.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

std::optional<double> RetryAfter::seconds(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QDateTime> RetryAfter::date(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([A-Za-z]{3}), (\\d{1,2}) ([A-Za-z]{3}) (\\d{4}) (\\d{2}):(\\d{2}):(\\d{2}) (GMT|UTC|UT)$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QStringList days{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    static const QStringList months{"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    const QRegularExpressionMatch match = pattern.match(text);
    // The day name must be a known abbreviation but is not compared with the date.
    if (!match.hasMatch() || !days.contains(match.captured(1).toLower()))
        return std::nullopt;
    // "Nov" is at index 10 and gives 11; an unknown month gives -1 + 1 = 0, rejected below along
    // with dates such as 31 Feb.
    const int month = int(months.indexOf(match.captured(3).toLower())) + 1;
    const QDate day(match.captured(4).toInt(), month, match.captured(2).toInt());
    const QTime time(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(7).toInt());
    if (month == 0 || !day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, Qt::UTC);
}
