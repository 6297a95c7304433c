#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

// Runs `seen` for each event of one type an object receives while the
// watch lives.
//
//   int painted = 0;
//   EventWatch paints(widget, QEvent::Paint, [&] { ++painted; });
class EventWatch : public QObject {
public:
    EventWatch(QObject *watched, QEvent::Type type, std::function<void()> seen) : m_type(type), m_seen(std::move(seen))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            m_seen();
        return false;
    }

private:
    QEvent::Type m_type;
    std::function<void()> m_seen;
};
