/*
 * Picks one of two transports for each request by its URL alone and hands back that transport's
 * response.
 */
#include "Platform/RoutedTransport.h"

RoutedTransport::RoutedTransport(std::shared_ptr<HttpTransport> speakers, std::shared_ptr<HttpTransport> web)
    : m_speakers(std::move(speakers)), m_web(std::move(web))
{
}

bool RoutedTransport::isSpeakerRequest(const HttpRequest &request)
{
    // port() is -1 when the URL names none, so such a request goes to m_web.
    return request.url.scheme() == QLatin1String("http") && request.url.port() == 1400;
}

QCoro::Task<HttpResponse> RoutedTransport::send(HttpRequest request)
{
    HttpTransport &transport = isSpeakerRequest(request) ? *m_speakers : *m_web;
    HttpResponse response = co_await transport.send(std::move(request));
    co_return response;
}
