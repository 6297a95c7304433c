#include "Platform/RefreshCoalescer.h"

RefreshCoalescer::RefreshCoalescer(std::function<void()> refresh, QObject *parent)
    : QObject(parent), m_refresh(std::move(refresh))
{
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
    m_scheduled = false;
    if (m_refresh)
        m_refresh();
}
