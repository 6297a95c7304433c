#pragma once

#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

// The user-defaults store: plain values by key; lists and records are kept
// as JSON text.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    virtual QVariant value(const QString &key) const = 0; // invalid when absent
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    bool contains(const QString &key) const { return value(key).isValid(); }

    // The JSON value stored as text under `key`; absent when missing or unreadable.
    std::optional<QJsonValue> json(const QString &key) const;
    void setJson(const QString &key, const QJsonValue &value);

    // `prefix` followed by `id` percent-encoded, so that ids holding "/" or
    // "\" stay one key.
    static QString scopedKey(const QString &prefix, const QString &id);

    // The application's settings (QSettings in the user's configuration folder).
    static KeyValueStore &standard();
};

class SettingsStore : public KeyValueStore {
public:
    SettingsStore();                             // the application's settings file
    explicit SettingsStore(const QString &iniPath); // a file of its own
    ~SettingsStore() override;

    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    void sync();
    QString fileName() const;

private:
    std::unique_ptr<QSettings> m_settings;
};

class MemoryStore : public KeyValueStore {
public:
    QVariant value(const QString &key) const override { return m_values.value(key); }
    void setValue(const QString &key, const QVariant &value) override { m_values.insert(key, value); }
    void remove(const QString &key) override { m_values.remove(key); }

private:
    QHash<QString, QVariant> m_values;
};
