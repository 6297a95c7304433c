#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QObject>

#include <optional>

class KeyValueStore;
class QDBusVariant;

// The one Reduce Motion preference. With it on, every decorative animation
// (form morphs, press springs, resize animations, timeline-driven bars,
// scrolling animations) is off and changes show at once.
//
//   if (!ReduceMotion::isOn()) startAnimation(); else jumpToEnd();
//
// The setting "motion/reduce" (a boolean), else the environment variable
// ROOMWRIGHT_REDUCE_MOTION ("1"/"true"/"yes" or "0"/"false"/"no"), else the
// desktop portal's animation setting, else off. The portal is asked without
// waiting for it: until it answers (and where none does) motion is on; its
// answer, and each change of its setting after, come as `changed`.
class ReduceMotion : public QObject {
    Q_OBJECT
public:
    // The application's preference, from its settings, its environment and
    // the session bus's portal, read at the first call (on the main thread).
    static bool isOn();
    // The one instance behind isOn(), whose `changed` tells each change.
    static ReduceMotion &shared();
    // Forces isOn()'s answer (tests), told as a change where it is one;
    // std::nullopt goes back to the sources.
    static void setOverride(std::optional<bool> value);

    // The preference from `settings` and `environment`; where neither says,
    // from the portal on `bus`, asked at once and followed.
    ReduceMotion(const KeyValueStore &settings, const QByteArray &environment, QDBusConnection bus,
        QObject *parent = nullptr);

    bool on() const { return m_on; }
    // Whether the portal was asked (neither the setting nor the environment
    // said).
    bool asksPortal() const { return m_asksPortal; }

signals:
    void changed();

private slots:
    // The portal's SettingChanged signal; a slot, so that the bus finds it.
    void portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void read(QDBusConnection bus);
    // Takes the portal's "enable-animations", where `value` holds a boolean.
    void takeAnimations(const QVariant &value);

    bool m_on = false;
    bool m_asksPortal = false;
    // A change was heard: a later answer to the first read is older.
    bool m_heardChange = false;
};
