// Keeps a test process on this machine's loopback. Loaded into every process
// a test starts (LD_PRELOAD, set by tests/CMakeLists.txt), it refuses:
// - a name looked up (getaddrinfo, gethostbyname*, gethostbyaddr*, a
//   reverse getnameinfo, the res_* queries) unless it is "localhost" or a
//   numeric address;
// - a connection or a datagram (connect, sendto, sendmsg, sendmmsg) to an
//   IPv4 or IPv6 address outside loopback (127.0.0.0/8, ::1, and the
//   unspecified address, which Linux takes as this host). Other families
//   (local sockets: X11, D-Bus, netlink) pass. One exception: mDNS
//   datagrams (224.0.0.251 or ff02::fb, port 5353) pass in a network
//   namespace whose every interface is a loopback, where they cannot leave.
// Each refusal fails the call as an unreachable network would, is written to
// stderr, and is appended to the file named by ROOMWRIGHT_STAY_HOME_RECORD,
// which the check after the run reads; a process that cannot write that file
// aborts instead, so no refusal goes unseen.
//
// Built without the sanitizers and without the C++ library: it is loaded
// into every program a test starts (shells, Xvfb, the web engine's
// processes), and in front of the sanitizer runtime of the test programs.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Asks the dynamic linker for the next definition of name after this library in search order,
// which is the one the program would have called without the preload. The cast is unchecked, so
// Function must match the real signature exactly. Wrappers that forward keep the result in a
// function-local static, so the search runs once per wrapper.
template <typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Appends `what` (one line) to the record and to stderr.
void refuse(const char *what)
{
    // Callers pass at most 400 bytes, which leaves room for the program name and the fixed text.
    // Anything longer is cut by snprintf rather than overrunning the buffer.
    char line[600];
    const char *program = program_invocation_short_name ? program_invocation_short_name : "?";
    const int length = snprintf(line, sizeof line, "stay-home: %s (pid %d) %s; tests stay on loopback\n", program,
        static_cast<int>(getpid()), what);
    // snprintf returns the length it wanted, not the length it stored. A result of 650 therefore
    // becomes 599, the characters really in the buffer before the terminator, and a negative
    // result becomes 0, so write never reads past line.
    const size_t size = length < 0 ? 0 : (static_cast<size_t>(length) < sizeof line ? length : sizeof line - 1);
    // Writing, opening and closing below may all change errno. It is put back at the end, so a
    // refused lookup does not disturb the caller's value through its reporting, and a caller that
    // wants a particular errno has to set it after refuse returns.
    const int saved = errno;
    // Goes straight to the descriptor, with no stdio buffer that could hold the line back or mix
    // with the program's own. The result is dropped on purpose: a closed stderr is tolerated, a
    // failed record is not.
    [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, line, size);
    const char *record = getenv("ROOMWRIGHT_STAY_HOME_RECORD");
    // With the variable unset or empty, the refusal is reported on stderr alone and the process
    // carries on.
    if (record && *record) {
        // O_APPEND puts each write at the current end of the file, so several processes can share
        // one record without overwriting each other. O_CLOEXEC keeps the descriptor out of a
        // program that another thread may start meanwhile.
        const int file = open(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        // A short write counts as a failure too, since a partial line would not be a usable
        // record.
        if (file < 0 || write(file, line, size) != static_cast<ssize_t>(size)) {
            static const char cannot[] = "stay-home: cannot write the record; aborting\n";
            ignored = write(STDERR_FILENO, cannot, sizeof cannot - 1);
            abort();
        }
        close(file);
    }
    errno = saved;
}

bool isNumeric(const char *name)
{
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, name, address) == 1 || inet_pton(AF_INET6, name, address) == 1;
}

// Decides for the forward lookups and the res_* queries whether a name needs no outside resolver.
// A numeric address passes here even if it lies outside loopback, because turning it into binary
// reaches nobody; reachRefused judges it when it is used.
bool homeName(const char *name)
{
    // getaddrinfo allows a null node, which asks for a local address for the given service, so
    // there is no name to refuse.
    if (!name)
        return true;
    // Names are compared whole and without regard to case: "LOCALHOST" matches, "db.localhost"
    // does not. The form with a trailing dot is the fully qualified spelling of the same name.
    static const char *const local[] = {"localhost", "localhost.", "localhost.localdomain", "ip6-localhost",
        "ip6-loopback"};
    for (const char *each : local) {
        if (strcasecmp(name, each) == 0)
            return true;
    }
    return isNumeric(name);
}

// Refuses the lookup of `name` unless it stays home.
bool lookupRefused(const char *name)
{
    if (homeName(name))
        return false;
    // The precision caps the name at 300 characters, so the text takes at most 11 + 300 + 1
    // characters and the closing quote always fits.
    char what[400];
    snprintf(what, sizeof what, "looked up \"%.300s\"", name);
    refuse(what);
    return true;
}

bool loopback4(in_addr_t networkOrder)
{
    const uint32_t address = ntohl(networkOrder);
    return (address >> 24) == 127 || address == INADDR_ANY;
}

bool loopback6(const in6_addr &address)
{
    if (IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_UNSPECIFIED(&address))
        return true;
    if (IN6_IS_ADDR_V4MAPPED(&address)) {
        in_addr_t mapped;
        // The IPv4 address is the last 4 of the 16 bytes, hence the offset of 12. The copy keeps
        // them in network order, as loopback4 expects.
        memcpy(&mapped, address.s6_addr + 12, sizeof mapped);
        return loopback4(mapped);
    }
    return false;
}

// Whether every interface of this process's network namespace is a loopback.
bool onlyLoopbackHere()
{
    // The array is allocated by the call, ends with an entry whose index is 0, and must be
    // released with if_freenameindex. If it cannot be had, the answer is false, which withholds
    // the mDNS exception.
    struct if_nameindex *interfaces = if_nameindex();
    if (!interfaces)
        return false;
    // This socket only gives ioctl something to act on; nothing is sent through it.
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Without a probe socket the loop does not run and the answer is false. Otherwise it starts
    // true, and the first interface that is not a loopback, or whose flags cannot be read, turns
    // it false and ends the loop.
    bool only = probe >= 0;
    for (struct if_nameindex *each = interfaces; only && each->if_index != 0; ++each) {
        ifreq request{};
        // The request is zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays
        // terminated.
        strncpy(request.ifr_name, each->if_name, IFNAMSIZ - 1);
        only = ioctl(probe, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK);
    }
    if (probe >= 0)
        close(probe);
    if_freenameindex(interfaces);
    return only;
}

// Relies on reachRefused having already checked the family and length: whatever is not AF_INET is
// read as a full sockaddr_in6.
bool mdnsGroup(const sockaddr *address)
{
    if (address->sa_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
        return ntohs(v4->sin_port) == 5353 && ntohl(v4->sin_addr.s_addr) == 0xe00000fb;
    }
    const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(address);
    static const unsigned char group[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfb};
    return ntohs(v6->sin6_port) == 5353 && memcmp(v6->sin6_addr.s6_addr, group, sizeof group) == 0;
}

// Refuses reaching `address` (`verb`: "connected to", "sent to") unless it
// stays home; sets errno when refused.
bool reachRefused(const char *verb, const sockaddr *address, socklen_t length)
{
    // sendto and sendmsg carry no address on a connected socket. The peer was judged when connect
    // was called, so there is nothing to check again.
    if (!address)
        return false;
    char text[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    // The length is compared before the fields are used, so no more is read than the caller says
    // it supplied.
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
        if (loopback4(v4->sin_addr.s_addr))
            return false;
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(address);
        if (loopback6(v6->sin6_addr))
            return false;
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    } else {
        return false;
    }
    // The cheap comparison comes first, so the interfaces are listed only for an mDNS destination.
    // The answer is not cached and is worked out anew for each such call.
    if (mdnsGroup(address) && onlyLoopbackHere())
        return false;
    char what[200];
    snprintf(what, sizeof what, address->sa_family == AF_INET6 ? "%s [%s]:%u" : "%s %s:%u", verb, text, port);
    refuse(what);
    // Must follow refuse, which restores the errno it found on entry and would undo an earlier
    // assignment.
    errno = ENETUNREACH;
    return true;
}

// Takes the bare address bytes, not a sockaddr. The family alone fixes how many are read, 4 or 16,
// so address must point to at least that many. It sets no error code; each wrapper reports the
// refusal in its own function's way.
bool reverseRefused(const void *address, int family)
{
    if (family == AF_INET) {
        in_addr_t v4;
        // Copied because the caller's pointer has no promised alignment.
        memcpy(&v4, address, sizeof v4);
        if (loopback4(v4))
            return false;
    } else if (family == AF_INET6) {
        in6_addr v6;
        memcpy(&v6, address, sizeof v6);
        if (loopback6(v6))
            return false;
    } else {
        // Other families are left for the real function to accept or reject.
        return false;
    }
    char text[INET6_ADDRSTRLEN] = "?";
    inet_ntop(family, address, text, sizeof text);
    char what[200];
    snprintf(what, sizeof what, "looked up the name of %s", text);
    refuse(what);
    return true;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------- names

int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **result)
{
    // A refusal returns before the real function is called and leaves result untouched, so there
    // is no list for the caller to free.
    if (lookupRefused(node))
        return EAI_NONAME;
    static const auto real = next<int (*)(const char *, const char *, const addrinfo *, addrinfo **)>("getaddrinfo");
    return real(node, service, hints, result);
}

int getaddrinfo_a(int mode, gaicb *list[], int count, sigevent *notify)
{
    // The whole batch is checked before any of it is queued. One outside name refuses the call,
    // and requests ahead of it are not started either. Null entries are skipped.
    for (int i = 0; i < count; ++i) {
        if (list[i] && lookupRefused(list[i]->ar_name))
            return EAI_NONAME;
    }
    static const auto real = next<int (*)(int, gaicb *[], int, sigevent *)>("getaddrinfo_a");
    return real(mode, list, count, notify);
}

hostent *gethostbyname(const char *name)
{
    if (lookupRefused(name)) {
        // This older interface reports failure through a null return and h_errno, not errno.
        h_errno = HOST_NOT_FOUND;
        return nullptr;
    }
    static const auto real = next<hostent *(*)(const char *)>("gethostbyname");
    return real(name);
}

hostent *gethostbyname2(const char *name, int family)
{
    if (lookupRefused(name)) {
        h_errno = HOST_NOT_FOUND;
        return nullptr;
    }
    static const auto real = next<hostent *(*)(const char *, int)>("gethostbyname2");
    return real(name, family);
}

int gethostbyname_r(const char *name, hostent *entry, char *buffer, size_t size, hostent **result, int *error)
{
    // The reentrant form reports through its own arguments and leaves h_errno alone. The return
    // value stays 0; the null result together with HOST_NOT_FOUND in error says that no entry was
    // found.
    if (lookupRefused(name)) {
        *result = nullptr;
        *error = HOST_NOT_FOUND;
        return 0;
    }
    static const auto real
        = next<int (*)(const char *, hostent *, char *, size_t, hostent **, int *)>("gethostbyname_r");
    return real(name, entry, buffer, size, result, error);
}

int gethostbyname2_r(const char *name, int family, hostent *entry, char *buffer, size_t size, hostent **result,
    int *error)
{
    if (lookupRefused(name)) {
        *result = nullptr;
        *error = HOST_NOT_FOUND;
        return 0;
    }
    static const auto real
        = next<int (*)(const char *, int, hostent *, char *, size_t, hostent **, int *)>("gethostbyname2_r");
    return real(name, family, entry, buffer, size, result, error);
}

hostent *gethostbyaddr(const void *address, socklen_t length, int family)
{
    // Here the address is what must be local, not a name. length takes no part in the check and is
    // just passed on.
    if (reverseRefused(address, family)) {
        h_errno = HOST_NOT_FOUND;
        return nullptr;
    }
    static const auto real = next<hostent *(*)(const void *, socklen_t, int)>("gethostbyaddr");
    return real(address, length, family);
}

int gethostbyaddr_r(const void *address, socklen_t length, int family, hostent *entry, char *buffer, size_t size,
    hostent **result, int *error)
{
    if (reverseRefused(address, family)) {
        *result = nullptr;
        *error = HOST_NOT_FOUND;
        return 0;
    }
    static const auto real = next<int (*)(const void *, socklen_t, int, hostent *, char *, size_t, hostent **,
        int *)>("gethostbyaddr_r");
    return real(address, length, family, entry, buffer, size, result, error);
}

int getnameinfo(const sockaddr *address, socklen_t length, char *host, socklen_t hostSize, char *service,
    socklen_t serviceSize, int flags)
{
    static const auto real
        = next<int (*)(const sockaddr *, socklen_t, char *, socklen_t, char *, socklen_t, int)>("getnameinfo");
    // Only a call that could look up a host name is checked. With no host buffer, or with
    // NI_NUMERICHOST set, the address is merely formatted or ignored.
    if (host && hostSize > 0 && !(flags & NI_NUMERICHOST) && address) {
        bool refused = false;
        if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in))
            refused = reverseRefused(&reinterpret_cast<const sockaddr_in *>(address)->sin_addr, AF_INET);
        else if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6))
            refused = reverseRefused(&reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, AF_INET6);
        // Unlike the other wrappers, a refusal need not fail the call. With NI_NAMEREQD a name is
        // mandatory, so the error is returned; otherwise the numeric flag is added and the real
        // function writes the address as text, as it does for a host without a name. The service
        // part is still filled in.
        if (refused) {
            if (flags & NI_NAMEREQD)
                return EAI_NONAME;
            flags |= NI_NUMERICHOST;
        }
    }
    return real(address, length, host, hostSize, service, serviceSize, flags);
}

// The resolver's own queries, under their plain names and the older ones
// that <resolv.h> once mapped them to.
#define ROOMWRIGHT_QUERY(name, ...)                                                                             \
    int name(const char *query, int type, int kind, unsigned char *answer, int size)                           \
    {                                                                                                           \
        if (lookupRefused(query)) {                                                                             \
            h_errno = HOST_NOT_FOUND;                                                                           \
            return -1;                                                                                          \
        }                                                                                                       \
        static const auto real = next<int (*)(const char *, int, int, unsigned char *, int)>(#name);           \
        return real(query, type, kind, answer, size);                                                          \
    }
// Each use defines one wrapper, and #name makes it forward to the function of the same name. A
// refusal is -1 with h_errno set. The variants further down that take a resolver state also store
// the code there, and the querydomain ones check both parts separately, so a local query with an
// outside domain is still refused.
ROOMWRIGHT_QUERY(res_query)
ROOMWRIGHT_QUERY(__res_query)
ROOMWRIGHT_QUERY(res_search)
ROOMWRIGHT_QUERY(__res_search)
#undef ROOMWRIGHT_QUERY

#define ROOMWRIGHT_NQUERY(name)                                                                                 \
    int name(res_state state, const char *query, int type, int kind, unsigned char *answer, int size)          \
    {                                                                                                           \
        if (lookupRefused(query)) {                                                                             \
            state->res_h_errno = HOST_NOT_FOUND;                                                                \
            h_errno = HOST_NOT_FOUND;                                                                           \
            return -1;                                                                                          \
        }                                                                                                       \
        static const auto real = next<int (*)(res_state, const char *, int, int, unsigned char *, int)>(#name); \
        return real(state, query, type, kind, answer, size);                                                   \
    }
ROOMWRIGHT_NQUERY(res_nquery)
ROOMWRIGHT_NQUERY(__res_nquery)
ROOMWRIGHT_NQUERY(res_nsearch)
ROOMWRIGHT_NQUERY(__res_nsearch)
#undef ROOMWRIGHT_NQUERY

#define ROOMWRIGHT_QUERYDOMAIN(name)                                                                            \
    int name(const char *query, const char *domain, int type, int kind, unsigned char *answer, int size)       \
    {                                                                                                           \
        if (lookupRefused(query) || lookupRefused(domain)) {                                                    \
            h_errno = HOST_NOT_FOUND;                                                                           \
            return -1;                                                                                          \
        }                                                                                                       \
        static const auto real                                                                                  \
            = next<int (*)(const char *, const char *, int, int, unsigned char *, int)>(#name);               \
        return real(query, domain, type, kind, answer, size);                                                  \
    }
ROOMWRIGHT_QUERYDOMAIN(res_querydomain)
ROOMWRIGHT_QUERYDOMAIN(__res_querydomain)
#undef ROOMWRIGHT_QUERYDOMAIN

#define ROOMWRIGHT_NQUERYDOMAIN(name)                                                                           \
    int name(res_state state, const char *query, const char *domain, int type, int kind, unsigned char *answer, \
        int size)                                                                                               \
    {                                                                                                           \
        if (lookupRefused(query) || lookupRefused(domain)) {                                                    \
            state->res_h_errno = HOST_NOT_FOUND;                                                                \
            h_errno = HOST_NOT_FOUND;                                                                           \
            return -1;                                                                                          \
        }                                                                                                       \
        static const auto real                                                                                  \
            = next<int (*)(res_state, const char *, const char *, int, int, unsigned char *, int)>(#name);    \
        return real(state, query, domain, type, kind, answer, size);                                           \
    }
ROOMWRIGHT_NQUERYDOMAIN(res_nquerydomain)
ROOMWRIGHT_NQUERYDOMAIN(__res_nquerydomain)
#undef ROOMWRIGHT_NQUERYDOMAIN

// A query made by hand goes to the configured name servers as it is.
int res_send(const unsigned char *, int, unsigned char *, int)
{
    // The message is already packed and is not parsed here, so every call is refused, even one
    // asking about localhost, and the report cannot say which name was wanted.
    refuse("sent a query to the name servers");
    h_errno = NO_RECOVERY;
    return -1;
}
int __res_send(const unsigned char *message, int length, unsigned char *answer, int size)
{
    // Delegating means the refusal is recorded once, in res_send, whichever spelling the program
    // used.
    return res_send(message, length, answer, size);
}
int res_nsend(res_state state, const unsigned char *message, int length, unsigned char *answer, int size)
{
    // Callers of the state-based form may read the error from their state, so it is set there as
    // well; res_send then sets h_errno. state must not be null.
    state->res_h_errno = NO_RECOVERY;
    return res_send(message, length, answer, size);
}
int __res_nsend(res_state state, const unsigned char *message, int length, unsigned char *answer, int size)
{
    return res_nsend(state, message, length, answer, size);
}

// ---------------------------------------------------------------- sockets

int connect(int socket, const sockaddr *address, socklen_t length)
{
    // The check comes before the real call, so a refused socket has not begun to connect.
    // reachRefused has already set errno to ENETUNREACH.
    if (reachRefused("connected to", address, length))
        return -1;
    static const auto real = next<int (*)(int, const sockaddr *, socklen_t)>("connect");
    return real(socket, address, length);
}

ssize_t sendto(int socket, const void *data, size_t size, int flags, const sockaddr *address, socklen_t length)
{
    // Runs for each datagram, so a program that retries a refused destination adds a line to the
    // record every time.
    if (reachRefused("sent to", address, length))
        return -1;
    static const auto real = next<ssize_t (*)(int, const void *, size_t, int, const sockaddr *, socklen_t)>("sendto");
    return real(socket, data, size, flags, address, length);
}

ssize_t sendmsg(int socket, const msghdr *message, int flags)
{
    // A null message skips the check and is left to the real function. The destination is the
    // optional msg_name, which is null on a connected socket and then passes.
    if (message && reachRefused("sent to", static_cast<const sockaddr *>(message->msg_name), message->msg_namelen))
        return -1;
    static const auto real = next<ssize_t (*)(int, const msghdr *, int)>("sendmsg");
    return real(socket, message, flags);
}

int sendmmsg(int socket, mmsghdr *messages, unsigned int count, int flags)
{
    // Every destination is checked before anything is sent. If the second of three messages is
    // bound outside, the call returns -1, the first is not sent and the third is not examined, so
    // one call records at most one refusal.
    for (unsigned int i = 0; i < count; ++i) {
        const msghdr &message = messages[i].msg_hdr;
        if (reachRefused("sent to", static_cast<const sockaddr *>(message.msg_name), message.msg_namelen))
            return -1;
    }
    static const auto real = next<int (*)(int, mmsghdr *, unsigned int, int)>("sendmmsg");
    return real(socket, messages, count, flags);
}

} // extern "C"
