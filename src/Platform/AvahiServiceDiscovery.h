#pragma once

#include "Platform/ServiceDiscovery.h"

// Service discovery through the Avahi daemon (libavahi-client), driven by the
// Qt event loop. Each browse has its own client connection, so a daemon that
// restarts is picked up by the next browse.
class AvahiServiceDiscovery : public ServiceDiscovery {
public:
    std::unique_ptr<ServiceBrowse> browse(
        const QString &type, const QString &domain, ServiceBrowseDelegate &delegate) override;
};
