#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A fake speaker fast enough not to be what a benchmark measures: a
// loopback server on port 1400 of its own 127.0.x.y address, one blocking
// thread per connection, keep-alive, answering each SOAP action (or GET path)
// with a reply written out in full beforehand.
class FastSpeaker {
public:
    FastSpeaker() = default;
    FastSpeaker(const FastSpeaker &) = delete;
    FastSpeaker &operator=(const FastSpeaker &) = delete;
    ~FastSpeaker();

    // The reply body for a SOAP action ("SetVolume") or a GET path.
    void answer(const std::string &actionOrPath, const std::string &xmlBody);
    bool start();
    std::string host() const { return m_host; }

private:
    void acceptLoop();
    void serve(int socket);
    const std::string &replyFor(const std::string &head) const;

    std::map<std::string, std::string> m_replies;
    std::string m_notFound;
    std::string m_host;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<int> m_clients;
    std::vector<std::thread> m_workers;
};

// A client of raw sockets that sends fixed requests one after another on one
// kept-alive connection: the floor the transports are measured against.
class RawClient {
public:
    RawClient() = default;
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;
    ~RawClient();

    bool connectTo(const std::string &host);
    // Sends the request and reads the whole reply; the reply body's size, or
    // -1 on failure.
    long exchange(const std::string &request);

private:
    int m_socket = -1;
    std::string m_buffer;
};

// An HTTP/1.1 POST of a SOAP action as the speaker transports send it.
std::string soapRequest(const std::string &host, const std::string &path, const std::string &soapAction,
    const std::string &body);
