#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "Platform/DescribedError.h"

#include <exception>
#include <optional>

// A reply or stored record that does not have the expected shape.
class DecodingError : public DescribedError {
public:
    explicit DecodingError(QString detail);
    QString detail() const { return m_detail; }
    // The user's sentence.
    QString description() const override;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_detail;
    QByteArray m_what;
};

// Strict readers for hand-written decoders. "required" fails when the key is
// missing, null or of another type; "optional" gives absent for a missing or
// null key and fails for another type.
namespace Json {
QJsonObject parseObject(const QByteArray &data);   // fails unless the text is a JSON object
QJsonArray parseArray(const QByteArray &data);     // fails unless the text is a JSON array
QJsonObject object(const QJsonValue &value, const char *what);

QString requiredString(const QJsonObject &object, const QString &key);
std::optional<QString> optionalString(const QJsonObject &object, const QString &key);
qint64 requiredInteger(const QJsonObject &object, const QString &key);
std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key);
double requiredNumber(const QJsonObject &object, const QString &key);
std::optional<double> optionalNumber(const QJsonObject &object, const QString &key);
bool requiredBool(const QJsonObject &object, const QString &key);
std::optional<bool> optionalBool(const QJsonObject &object, const QString &key);
QJsonArray requiredArray(const QJsonObject &object, const QString &key);
std::optional<QJsonArray> optionalArray(const QJsonObject &object, const QString &key);
QJsonObject requiredObject(const QJsonObject &object, const QString &key);
std::optional<QJsonObject> optionalObject(const QJsonObject &object, const QString &key);
// A JSON number that is a whole number within range (1.0 counts, 1.5 does not).
std::optional<qint64> integerValue(const QJsonValue &value);
} // namespace Json
