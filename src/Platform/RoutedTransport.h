#pragma once

#include "Platform/HttpTransport.h"

#include <memory>

// Speaker requests (plain http to port 1400) go to one transport, every other
// request to another (Qt's network layer with its cookie jar).
class RoutedTransport : public HttpTransport {
public:
    RoutedTransport(std::shared_ptr<HttpTransport> speakers, std::shared_ptr<HttpTransport> web);

    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    static bool isSpeakerRequest(const HttpRequest &request);

private:
    std::shared_ptr<HttpTransport> m_speakers;
    std::shared_ptr<HttpTransport> m_web;
};
