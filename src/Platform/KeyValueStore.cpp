/*
 * Stores JSON values as text on top of the plain value calls, and backs one kind of store with
 * QSettings. json() and setJson() go through the virtual value() and setValue(), so they work over
 * either subclass.
 */
#include "Platform/KeyValueStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QUrl>

std::optional<QJsonValue> KeyValueStore::json(const QString &key) const
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return std::nullopt;
    // Wrap so that scalars parse as well as arrays and objects.
    const QByteArray text = "[" + stored.toString().toUtf8() + "]";
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // The size test refuses text that only parses thanks to the added brackets: "1,2" becomes two
    // elements and empty text none.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

void KeyValueStore::setJson(const QString &key, const QJsonValue &value)
{
    // Wrapped in an array because a QJsonDocument holds only an array or object at the top: true
    // is written as [true].
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Strip the wrapping brackets.
    setValue(key, QString::fromUtf8(text.mid(1, text.size() - 2)));
}

QString KeyValueStore::scopedKey(const QString &prefix, const QString &id)
{
    // Percent-encoding yields pure ASCII, so Latin-1 loses nothing: "a/b" becomes "a%2Fb". The
    // prefix is left as it is.
    return prefix + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

KeyValueStore &KeyValueStore::standard()
{
    // Built at the first call, when QSettings takes the application and organisation names, so
    // these must be set earlier.
    static SettingsStore store;
    return store;
}

SettingsStore::SettingsStore() : m_settings(std::make_unique<QSettings>()) {}

SettingsStore::SettingsStore(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

// Defined here, where QSettings is a complete type, as the unique_ptr needs that to delete it.
SettingsStore::~SettingsStore() = default;

QVariant SettingsStore::value(const QString &key) const { return m_settings->value(key); }

void SettingsStore::setValue(const QString &key, const QVariant &value) { m_settings->setValue(key, value); }

void SettingsStore::remove(const QString &key) { m_settings->remove(key); }

void SettingsStore::sync() { m_settings->sync(); }

QString SettingsStore::fileName() const { return m_settings->fileName(); }
