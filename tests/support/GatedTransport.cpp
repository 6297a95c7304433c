/*
 * Passes requests on to an inner transport while keeping a log entry for each, and parks chosen
 * replies on a latch. The gate is picked before the request goes out, and the entry counts as
 * finished only once the reply has passed it. The counting methods keep no totals of their own:
 * they scan the log, so clearing it resets them too.
 */
#include "support/GatedTransport.h"

#include <algorithm>

namespace {
bool isSoap(const HttpRequest &request, const QString &host, const QString &action)
{
    if (request.url.host() != host)
        return false;
    for (const auto &header : request.headers) {
        // The header may be sent with or without its closing quote. The "#" makes the whole action
        // name match: "Stop" fits "...#Stop" but not "...#NonStop".
        if (header.first.compare("SOAPACTION", Qt::CaseInsensitive) == 0)
            return header.second.endsWith("#" + action.toUtf8() + "\"") || header.second.endsWith("#" + action.toUtf8());
    }
    return false;
}
} // namespace

std::shared_ptr<GatedTransport::Hold> GatedTransport::hold(const QByteArray &method, const QString &path)
{
    auto gate = std::make_shared<Hold>();
    gate->method = method;
    gate->path = path;
    m_holds.append(gate);
    return gate;
}

void GatedTransport::release(const std::shared_ptr<Hold> &gate)
{
    // The hold leaves the list before the latch fires, because the waiting senders resume inside
    // fire() and a request they send in turn must not be caught by it.
    gate->active = false;
    m_holds.removeAll(gate);
    gate->latch.fire();
}

void GatedTransport::releaseAll()
{
    // A copy, since release() removes from m_holds during the loop.
    const auto holds = m_holds;
    for (const auto &gate : holds)
        release(gate);
}

QCoro::Task<HttpResponse> GatedTransport::send(HttpRequest request)
{
    // Shared with the log, so the entry stays valid here if the log is cleared while the request
    // is in flight.
    auto entry = std::make_shared<Entry>();
    entry->request = request;
    m_log.append(entry);
    std::shared_ptr<Hold> gate;
    // The oldest matching hold wins. A hold added after this point does not affect this request.
    for (const auto &candidate : std::as_const(m_holds)) {
        if (candidate->active && candidate->method == request.method && candidate->path == request.url.path()) {
            gate = candidate;
            break;
        }
    }
    HttpResponse response;
    // A failure is kept and rethrown after the gate, so it is held back like a reply; co_await is
    // not allowed inside a catch handler.
    std::exception_ptr error;
    try {
        response = co_await m_inner->send(request);
    } catch (...) {
        error = std::current_exception();
    }
    if (gate) {
        ++gate->arrived;
        co_await gate->latch;
    }
    entry->finished = true;
    if (error)
        std::rethrow_exception(error);
    co_return response;
}

int GatedTransport::sent(const QByteArray &method, const QString &path) const
{
    return int(std::count_if(m_log.cbegin(), m_log.cend(),
        [&](const auto &entry) { return entry->request.method == method && entry->request.url.path() == path; }));
}

int GatedTransport::answered(const QByteArray &method, const QString &path) const
{
    return int(std::count_if(m_log.cbegin(), m_log.cend(), [&](const auto &entry) {
        return entry->finished && entry->request.method == method && entry->request.url.path() == path;
    }));
}

int GatedTransport::soapSent(const QString &host, const QString &action) const
{
    return int(std::count_if(
        m_log.cbegin(), m_log.cend(), [&](const auto &entry) { return isSoap(entry->request, host, action); }));
}

int GatedTransport::soapAnswered(const QString &host, const QString &action) const
{
    return int(std::count_if(m_log.cbegin(), m_log.cend(),
        [&](const auto &entry) { return entry->finished && isSoap(entry->request, host, action); }));
}

int GatedTransport::inFlight() const
{
    return int(std::count_if(m_log.cbegin(), m_log.cend(), [](const auto &entry) { return !entry->finished; }));
}
