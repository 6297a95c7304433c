/*
 * Parses JSON text and reads typed members from objects, throwing DecodingError where the shape is
 * wrong. The required readers test the member's type and report the key through fail(). The
 * optional ones first test for absence and then hand over to their required twin, so a present
 * value of the wrong type still throws. Only integerValue() signals a mismatch by returning
 * nothing, which leaves the error to its caller.
 */
#include "Platform/Json.h"

#include <QJsonDocument>

#include <cmath>

// m_detail is declared before m_what and so is filled first; the UTF-8 copy must read the member,
// as the parameter has been moved from by then. Storing the bytes keeps the pointer from what()
// valid as long as the object lives.
DecodingError::DecodingError(QString detail) : m_detail(std::move(detail)), m_what(m_detail.toUtf8()) {}

QString DecodingError::description() const
{
    return QStringLiteral("The data couldn’t be read because it isn’t in the correct format.");
}

namespace {
// [[noreturn]] tells the compiler that no reader goes on after a failed check. For the key id the
// detail reads: "id": expected a string.
[[noreturn]] void fail(const QString &key, const char *expected)
{
    throw DecodingError(QStringLiteral("\"%1\": expected %2").arg(key, QLatin1String(expected)));
}

// {} and {"a": null} both count as absent for "a"; {"a": ""} does not and goes on to the type
// check.
bool isAbsent(const QJsonObject &object, const QString &key)
{
    const auto it = object.constFind(key);
    return it == object.constEnd() || it->isNull() || it->isUndefined();
}
} // namespace

// Malformed text and valid JSON of another kind, such as an array, give the same error; the
// parser's own message and offset are dropped.
QJsonObject Json::parseObject(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DecodingError(QStringLiteral("expected a JSON object"));
    return document.object();
}

QJsonArray Json::parseArray(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw DecodingError(QStringLiteral("expected a JSON array"));
    return document.array();
}

// A bare value has no key, so the caller passes `what` to name it in the error.
QJsonObject Json::object(const QJsonValue &value, const char *what)
{
    if (!value.isObject())
        throw DecodingError(QStringLiteral("%1: expected an object").arg(QLatin1String(what)));
    return value.toObject();
}

std::optional<qint64> Json::integerValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The bound lies below 2^53 (about 9.007e15), so an accepted whole number is exact as a double
    // and the cast cannot overflow.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return qint64(number);
}

QString Json::requiredString(const QJsonObject &object, const QString &key)
{
    // A missing key yields an undefined value, which fails the type test, so no separate lookup is
    // needed. The other required readers rely on this too.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        fail(key, "a string");
    return value.toString();
}

std::optional<QString> Json::optionalString(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return std::nullopt;
    return requiredString(object, key);
}

qint64 Json::requiredInteger(const QJsonObject &object, const QString &key)
{
    const auto value = integerValue(object.value(key));
    if (!value)
        fail(key, "an integer");
    return *value;
}

std::optional<qint64> Json::optionalInteger(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return std::nullopt;
    return requiredInteger(object, key);
}

// Unlike requiredInteger(), this takes fractions and sets no limit on the magnitude.
double Json::requiredNumber(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        fail(key, "a number");
    return value.toDouble();
}

std::optional<double> Json::optionalNumber(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return std::nullopt;
    return requiredNumber(object, key);
}

// Nothing is converted: 0, 1 and "true" are refused.
bool Json::requiredBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        fail(key, "a Boolean");
    return value.toBool();
}

std::optional<bool> Json::optionalBool(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return std::nullopt;
    return requiredBool(object, key);
}

QJsonArray Json::requiredArray(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        fail(key, "a list");
    return value.toArray();
}

// An empty list is present, so it comes back as an empty array and not as nullopt.
std::optional<QJsonArray> Json::optionalArray(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return std::nullopt;
    return requiredArray(object, key);
}

QJsonObject Json::requiredObject(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        fail(key, "an object");
    return value.toObject();
}

std::optional<QJsonObject> Json::optionalObject(const QJsonObject &object, const QString &key)
{
    if (isAbsent(object, key))
        return std::nullopt;
    return requiredObject(object, key);
}
