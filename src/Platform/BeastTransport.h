#pragma once

#include "Platform/HttpTransport.h"

#include <memory>

// Plain HTTP to numeric addresses (a speaker's) over non-blocking sockets on
// the Qt event loop of the thread that made the transport; Boost.Beast writes
// each request and reads each reply. Connections are kept alive and reused, at
// most six at a time to one address, as Qt's layer does; redirects are
// followed as NetworkTransport follows them (never from https to http). A
// request this transport does not speak (https, a host name, user info) goes
// to `other`. No cookies are sent or kept, whatever the request's useCookies
// says.
class BeastTransport : public HttpTransport {
public:
    explicit BeastTransport(std::shared_ptr<HttpTransport> other = std::make_shared<NetworkTransport>());
    ~BeastTransport() override;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    class Pool;

private:
    std::shared_ptr<Pool> m_pool;
    std::shared_ptr<HttpTransport> m_other;
};
