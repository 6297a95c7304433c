/*
 * Collapses repeated schedule() calls into one queued run(), with m_scheduled marking a refresh as
 * owed. When the parent's Show event runs it early, the queued call finds the flag clear and does
 * nothing.
 */
#include "Platform/RefreshCoalescer.h"

#include <QEvent>

RefreshCoalescer::RefreshCoalescer(std::function<void()> refresh, QObject *parent)
    : QObject(parent), m_refresh(std::move(refresh))
{
    if (parent)
        parent->installEventFilter(this);
}

bool RefreshCoalescer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched == parent())
        run();
    return QObject::eventFilter(watched, event);
}

void RefreshCoalescer::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // Queued to this object: dropped by Qt when it is destroyed first.
    QMetaObject::invokeMethod(this, &RefreshCoalescer::run, Qt::QueuedConnection);
}

void RefreshCoalescer::run()
{
    if (!m_scheduled)
        return;
    // Cleared first, so a schedule() from inside m_refresh queues another run.
    m_scheduled = false;
    if (m_refresh)
        m_refresh();
}
