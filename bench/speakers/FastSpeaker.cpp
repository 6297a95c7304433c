/*
 * Serves prepared HTTP replies on a loopback address at port 1400, and provides a blocking client
 * that sends requests to such a server. Replies are registered first, then start() binds an
 * address and runs an accept thread, which gives each connection its own worker. A worker reads a
 * request, looks up the reply by SOAP action or path and sends it, until the connection ends. The
 * reply table is read without a lock, so it must be complete before start(); the mutex guards the
 * lists of clients and workers. Both sides find the end of a message with the same reader.
 */
#include "FastSpeaker.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string lower(std::string text)
{
    // The length stays the same, so a position found in the lowered text also holds in the
    // original; replyFor() relies on this. The unsigned char keeps bytes above 127 valid for
    // tolower.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The value of a header in a lower-cased request head; empty when absent.
std::string headerValue(const std::string &lowerHead, const std::string &name)
{
    // The leading line break ties the name to the start of a line, so "x-content-length" does not
    // match "content-length".
    const std::string key = "\r\n" + name + ":";
    const size_t at = lowerHead.find(key);
    if (at == std::string::npos)
        return {};
    size_t begin = at + key.size();
    const size_t end = lowerHead.find("\r\n", begin);
    while (begin < end && lowerHead[begin] == ' ')
        ++begin;
    return lowerHead.substr(begin, end - begin);
}

std::string httpReply(int status, const std::string &body)
{
    // The connection stays open after a reply, so only Content-Length tells the client where the
    // body ends.
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found")
        + "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nServer: Linux UPnP/1.0 Sonos/79.1-56030 (ZPS9)\r\nConnection: keep-alive\r\n\r\n" + body;
}

bool sendAll(int socket, const std::string &data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer
        // an error here instead of a SIGPIPE that ends the process.
        const ssize_t n = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

void noDelay(int socket)
{
    // Without this, small messages could wait for an earlier acknowledgement and distort the
    // timings.
    const int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Reads one HTTP message (head and Content-Length body) from `buffer`,
// receiving more as needed; the head's end and the whole size, or false.
bool readMessage(int socket, std::string &buffer, size_t &headEnd, size_t &total)
{
    char chunk[65536];
    for (;;) {
        headEnd = buffer.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            // The two extra bytes keep the line break of the last header, which headerValue()
            // needs to find the end of its value.
            const std::string head = lower(buffer.substr(0, headEnd + 2));
            const std::string length = headerValue(head, "content-length");
            // With the blank line found at 100 and a Content-Length of 20, the message is 124
            // bytes. No such header means no body.
            total = headEnd + 4 + (length.empty() ? 0 : std::stoul(length));
            if (buffer.size() >= total)
                return true;
        }
        const ssize_t n = ::recv(socket, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        // This may also bring in the start of the next message, so callers erase only `total`
        // bytes.
        buffer.append(chunk, size_t(n));
    }
}

} // namespace

FastSpeaker::~FastSpeaker()
{
    m_stopping = true;
    // Wakes the thread blocked in accept(). Once it is joined, no further client or worker can be
    // added.
    if (m_listener >= 0)
        ::shutdown(m_listener, SHUT_RDWR);
    if (m_acceptor.joinable())
        m_acceptor.join();
    {
        std::lock_guard lock(m_mutex);
        for (int client : m_clients)
            ::shutdown(client, SHUT_RDWR);
    }
    // Joined without the mutex held, because each worker takes it at its end to remove its socket.
    for (auto &worker : m_workers)
        worker.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

void FastSpeaker::answer(const std::string &actionOrPath, const std::string &xmlBody)
{
    // The whole reply is built here, so serving it costs only a lookup and a send.
    m_replies[actionOrPath] = httpReply(200, xmlBody);
}

bool FastSpeaker::start()
{
    m_notFound = httpReply(404, "");
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is fixed, so the address varies instead: the search starts at a place taken from
    // the process id and moves on while bind() fails. Index 1234 gives 127.0.5.236.
    for (unsigned index = unsigned(::getpid()) % 50000u; index < 60000u; ++index) {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(1400);
        address.sin_addr.s_addr = htonl((127u << 24) | ((index / 250u + 1u) << 8) | (index % 250u + 2u));
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            char text[INET_ADDRSTRLEN];
            ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
            m_host = text;
            break;
        }
    }
    if (m_host.empty() || ::listen(m_listener, 64) != 0)
        return false;
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void FastSpeaker::acceptLoop()
{
    while (!m_stopping) {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        noDelay(client);
        std::lock_guard lock(m_mutex);
        m_clients.push_back(client);
        m_workers.emplace_back([this, client] { serve(client); });
    }
}

const std::string &FastSpeaker::replyFor(const std::string &head) const
{
    const std::string lowerHead = lower(head);
    std::string key = headerValue(lowerHead, "soapaction");
    if (!key.empty()) {
        // The action is what follows '#', as sent (quotes dropped).
        const std::string original = head.substr(lowerHead.find(key), key.size());
        // `"urn:x#Play"` in quotes becomes `Play`. Without a '#', find() gives npos, and adding
        // one wraps to 0, which keeps the whole value.
        key = original.substr(original.find('#') + 1);
        key.erase(std::remove(key.begin(), key.end(), '"'), key.end());
    } else {
        // "GET /status HTTP/1.1" gives "/status", the text between the first two spaces.
        const size_t begin = head.find(' ') + 1;
        key = head.substr(begin, head.find(' ', begin) - begin);
    }
    const auto found = m_replies.find(key);
    return found == m_replies.end() ? m_notFound : found->second;
}

void FastSpeaker::serve(int socket)
{
    // Named, so that a profile tells the speaker's time from the client's.
    ::pthread_setname_np(::pthread_self(), "fake-speaker");
    std::string buffer;
    size_t headEnd = 0, total = 0;
    while (readMessage(socket, buffer, headEnd, total)) {
        if (!sendAll(socket, replyFor(buffer.substr(0, headEnd + 2))))
            break;
        // Bytes after this message belong to the next request and stay in the buffer.
        buffer.erase(0, total);
    }
    ::close(socket);
    std::lock_guard lock(m_mutex);
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), socket), m_clients.end());
}

RawClient::~RawClient()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool RawClient::connectTo(const std::string &host)
{
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(1400);
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::connect(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return false;
    noDelay(m_socket);
    return true;
}

// Gives the size of the reply's body in bytes, or -1 when sending or receiving fails. It blocks
// until the whole reply is in.
long RawClient::exchange(const std::string &request)
{
    if (!sendAll(m_socket, request))
        return -1;
    size_t headEnd = 0, total = 0;
    if (!readMessage(m_socket, m_buffer, headEnd, total))
        return -1;
    const long body = long(total - headEnd - 4);
    m_buffer.erase(0, total);
    return body;
}

std::string soapRequest(const std::string &host, const std::string &path, const std::string &soapAction,
    const std::string &body)
{
    // The action goes in as given, so any quotes must come from the caller.
    return "POST " + path + " HTTP/1.1\r\nHost: " + host
        + ":1400\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPACTION: " + soapAction
        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
