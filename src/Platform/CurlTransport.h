#pragma once

#include "Platform/HttpTransport.h"

#include <memory>

// HTTP over libcurl's multi interface, driven by the Qt event loop of the
// thread that made the transport. Connections are kept alive and reused, at
// most six at a time to one host, as Qt's layer does; redirects are followed
// as NetworkTransport follows them (never from https to http). No cookies are
// sent or kept, whatever the request's useCookies says.
class CurlTransport : public HttpTransport {
public:
    CurlTransport();
    ~CurlTransport() override;

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    class Engine;

private:
    std::shared_ptr<Engine> m_engine;
};

// Speaker requests (plain http to port 1400) go through libcurl, every other
// request through Qt's network layer with its cookie jar.
class RoutedTransport : public HttpTransport {
public:
    RoutedTransport(std::shared_ptr<HttpTransport> speakers, std::shared_ptr<HttpTransport> web);

    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    static bool isSpeakerRequest(const HttpRequest &request);

private:
    std::shared_ptr<HttpTransport> m_speakers;
    std::shared_ptr<HttpTransport> m_web;
};
