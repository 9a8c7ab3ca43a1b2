// TCP sockets over POSIX: non-blocking descriptors, and the notices of
// socket.h found with poll(). The notice table is indexed by descriptor;
// everything here runs under the engine's call lock.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "platform/system.h"

// Selected sockets have an entry in one table, and poll() is level-triggered, so arm flags turn
// its repeated answers into single notices. SockSelect sets up the entry, SockPollNotices clears a
// flag as it hands out that notice, and SockRecv, SockSend and SockAccept set it again. SockSelect
// wipes the entry, so it has to come before SockConnect for a connect notice to follow. Failing
// socket calls leave their errno in a per-thread slot.
const int kSockWouldBlock = EAGAIN;

namespace {

// A later success does not reset this, so it means something only right after a call that failed.
thread_local int t_sockError = 0;

struct SockEntry {
    uint8_t used;            // 1 while the descriptor is selected
    uint8_t events;          // notices asked for
    uint8_t readArmed;       // a read (or close) notice may be given
    uint8_t writeArmed;      // a write notice may be given
    uint8_t acceptArmed;     // an accept notice may be given
    uint8_t connectPending;  // an outgoing connection is under way
    uint8_t closeGiven;      // the close notice went out; nothing follows
};

// Entries and polls are allocated, replaced and freed together, always at the same capacity. A
// descriptor takes at most one poll slot, so filling polls cannot run past its end.
struct SockService {
    int open;            // 1 between SockServiceOpen and SockServiceClose
    SockEntry* entries;  // indexed by descriptor
    int capacity;        // entries allocated
    pollfd* polls;       // scratch of SockPollNotices, capacity entries
    // Kept from the allocator that made the two blocks, so they go back to it even if
    // g_sysAllocator has changed since.
    void (*freeFn)(void*);
};

SockService g_sock{};

// Must run before any other call that could overwrite errno.
int Fail() {
    t_sockError = errno;
    return -1;
}

// Null for a socket that is not selected, which callers accept: sockets work without notices. The
// pointer goes stale when Reserve moves the table, so do not hold it across SockSelect.
SockEntry* EntryOf(SockHandle s) {
    if (!g_sock.open || s < 0 || s >= g_sock.capacity) return nullptr;
    SockEntry* e = &g_sock.entries[s];
    return e->used ? e : nullptr;
}

// Room for descriptor s in the table: true when it is there.
bool Reserve(SockHandle s) {
    if (s < g_sock.capacity) return true;
    // Doubles from 64 until s is a valid index: descriptor 200 gives 64, 128, 256.
    int cap = g_sock.capacity ? g_sock.capacity : 64;
    while (cap <= s) cap *= 2;
    const SysAllocator a = g_sysAllocator;
    // Zeroed memory matters here: used is 0 in every new entry, so the poll loop skips them.
    auto* entries =
        static_cast<SockEntry*>(a.allocZero(sizeof(SockEntry) * cap, "QvSocket", __LINE__));
    auto* polls = static_cast<pollfd*>(a.allocZero(sizeof(pollfd) * cap, "QvSocket", __LINE__));
    // Both blocks must exist before the old table is touched; on failure it stays in use
    // unchanged.
    if (!entries || !polls) {
        if (entries) a.free(entries);
        if (polls) a.free(polls);
        return false;
    }
    if (g_sock.entries) {
        // Only the entries carry state over; polls is refilled on each SockPollNotices call.
        memcpy(entries, g_sock.entries, sizeof(SockEntry) * g_sock.capacity);
        g_sock.freeFn(g_sock.entries);
        g_sock.freeFn(g_sock.polls);
    }
    g_sock.entries = entries;
    g_sock.polls = polls;
    g_sock.capacity = cap;
    g_sock.freeFn = a.free;
    return true;
}

}  // namespace

int SockLastError() {
    return t_sockError;
}

// Allocates nothing; the table appears with the first SockSelect that asks for notices.
int SockServiceOpen() {
    g_sock.open = 1;
    return 0;
}

// Drops the notice state only. The descriptors stay open and remain the caller's to close.
void SockServiceClose() {
    if (g_sock.entries) {
        g_sock.freeFn(g_sock.entries);
        g_sock.freeFn(g_sock.polls);
    }
    g_sock = {};
}

int SockServiceIsOpen() {
    return g_sock.open;
}

int SockLocalAddress(uint8_t out[4]) {
    memset(out, 0, 4);
    char name[256];
    if (gethostname(name, sizeof name) != 0) return -1;
    // A name cut to fit the buffer may come back without its terminator.
    name[sizeof name - 1] = '\0';
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return -1;
    const auto* in = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    memcpy(out, &in->sin_addr, 4);
    freeaddrinfo(list);
    return 0;
}

int SockResolve(const char* name, uint8_t out[4]) {
    memset(out, 0, 4);
    if (!name || !name[0]) return -1;
    in_addr a{};
    // Numeric addresses are settled here without asking the resolver.
    if (inet_aton(name, &a) != 0) {
        memcpy(out, &a, 4);
        return 0;
    }
    if (strcasecmp(name, "localhost") == 0) {
        // The two middle bytes are already zero, which makes 127.0.0.1.
        out[0] = 127;
        out[3] = 1;
        return 0;
    }
    addrinfo hints{};
    // Asking for any family tells a host with only IPv6 addresses (-2) from one that is not found
    // (-1).
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return -1;
    int result = -2;
    for (const addrinfo* i = list; i; i = i->ai_next) {
        if (i->ai_family != AF_INET) continue;
        memcpy(out, &reinterpret_cast<const sockaddr_in*>(i->ai_addr)->sin_addr, 4);
        result = 0;
        break;
    }
    freeaddrinfo(list);
    return result;
}

SockHandle SockCreateTcp() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail();
    const int one = 1;
    // Turns off Nagle's algorithm, so small sends are not held back to be merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

int SockConnect(SockHandle s, const uint8_t address[4], int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    memcpy(&to.sin_addr, address, 4);
    SockEntry* e = EntryOf(s);
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        // Done at once: the connect notice still comes, from the poll.
        if (e) e->connectPending = 1;
        return 0;
    }
    if (errno != EINPROGRESS) return Fail();
    if (e) e->connectPending = 1;
    return 1;
}

SockHandle SockListen(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return Fail();
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, 64) != 0) {
        // Records the errno of bind or listen before close can replace it.
        Fail();
        close(fd);
        return kSockNone;
    }
    return fd;
}

int SockBoundPort(SockHandle s) {
    sockaddr_in at{};
    socklen_t len = sizeof at;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&at), &len) != 0) return Fail();
    return ntohs(at.sin_port);
}

SockHandle SockAccept(SockHandle listener, uint8_t peerAddress[4], int* peerPort) {
    // Armed even when the accept fails. If more connections are queued, the next poll reports them
    // at once.
    if (SockEntry* e = EntryOf(listener)) e->acceptArmed = 1;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
    // are given again.
    const int fd =
        accept4(listener, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return Fail();
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (peerAddress) memcpy(peerAddress, &from.sin_addr, 4);
    if (peerPort) *peerPort = ntohs(from.sin_port);
    return fd;
}

int SockPair(SockHandle out[2]) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return Fail();
    out[0] = fds[0];
    out[1] = fds[1];
    return 0;
}

int SockClose(SockHandle s) {
    if (s < 0) return -1;
    // The entry goes first: the kernel reuses descriptor numbers, and a new socket with this
    // number must not inherit the old notices.
    SockSelect(s, 0);
    return close(s) == 0 ? 0 : Fail();
}

int SockShutdownSend(SockHandle s) {
    return shutdown(s, SHUT_WR) == 0 ? 0 : Fail();
}

int SockRecv(SockHandle s, void* buffer, int size, int peek) {
    // Any receive re-arms, also a peek or one that fails. Data left unread therefore brings
    // another read notice at the next poll.
    if (SockEntry* e = EntryOf(s)) e->readArmed = 1;
    if (size < 0) {
        t_sockError = EINVAL;
        return -1;
    }
    const ssize_t n =
        recv(s, buffer, static_cast<size_t>(size), (peek ? MSG_PEEK : 0) | MSG_DONTWAIT);
    if (n < 0) {
        // Callers need to compare with kSockWouldBlock alone.
        if (errno == EWOULDBLOCK) errno = EAGAIN;
        return Fail();
    }
    return static_cast<int>(n);
}

// May send fewer bytes than asked. A short count does not arm the write notice; only a refused
// send does, so a caller that wants the notice sends until it gets kSockWouldBlock.
int SockSend(SockHandle s, const void* data, int size) {
    if (size < 0) {
        t_sockError = EINVAL;
        return -1;
    }
    const ssize_t n = send(s, data, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EWOULDBLOCK) errno = EAGAIN;
        if (errno == EAGAIN)
            if (SockEntry* e = EntryOf(s)) e->writeArmed = 1;
        return Fail();
    }
    return static_cast<int>(n);
}

int SockSelect(SockHandle s, int events) {
    if (s < 0) return -1;
    if (events == 0) {
        // The capacity test also covers a table not allocated yet, whose capacity is 0.
        if (s < g_sock.capacity) g_sock.entries[s] = {};
        return 0;
    }
    if (!g_sock.open || !Reserve(s)) {
        t_sockError = ENOMEM;
        return -1;
    }
    SockEntry& e = g_sock.entries[s];
    // Selecting again starts afresh: a pending connection, a given close and all arm flags are
    // forgotten.
    e = {};
    e.used = 1;
    e.events = static_cast<uint8_t>(events);
    if (events & kSockAccept) e.acceptArmed = 1;
    // With kSockConnect chosen, reading and writing stay unarmed until the poll sees the
    // connection succeed.
    if (!(events & kSockConnect)) {
        // A connection that is up already: its first write notice comes at once.
        e.readArmed = 1;
        e.writeArmed = 1;
    }
    return 0;
}

// Works in two passes: build the poll set from the armed flags, then turn the results into
// notices. A notice that does not fit in max keeps its flag, so a later call can still give it.
int SockPollNotices(SockNotice* out, int max, int timeoutMs) {
    if (!g_sock.open || max <= 0) return 0;
    int n = 0;
    for (int fd = 0; fd < g_sock.capacity; ++fd) {
        const SockEntry& e = g_sock.entries[fd];
        if (!e.used) continue;
        short want = 0;
        if (e.connectPending) want |= POLLOUT;
        if (e.acceptArmed && (e.events & kSockAccept)) want |= POLLIN;
        if (!e.connectPending && !e.closeGiven) {
            if (e.readArmed && (e.events & kSockRead)) want |= POLLIN;
            // The peer's close is noticed even while unread data waits.
            if (e.events & kSockClose) want |= POLLRDHUP;
        }
        if (!e.connectPending && e.writeArmed && (e.events & kSockWrite)) want |= POLLOUT;
        // poll() reports errors and hang-ups even for an empty event mask, so an idle descriptor
        // left in the set could end each wait early.
        if (!want) continue;
        g_sock.polls[n++] = {fd, want, 0};
    }
    if (n == 0) {
        if (timeoutMs > 0) SysSleepMs(static_cast<uint32_t>(timeoutMs));
        return 0;
    }
    // A timeout and an interrupting signal both give no notices; no flag has been changed yet.
    if (poll(g_sock.polls, static_cast<nfds_t>(n), timeoutMs) <= 0) return 0;

    int count = 0;
    for (int i = 0; i < n && count < max; ++i) {
        const pollfd& p = g_sock.polls[i];
        if (!p.revents) continue;
        SockEntry& e = g_sock.entries[p.fd];
        if (e.connectPending) {
            int err = 0;
            socklen_t len = sizeof err;
            // SO_ERROR holds the result of the finished connect, 0 for success, and reading it
            // clears it.
            if (getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            if (err == 0 && !(p.revents & POLLOUT)) continue;
            e.connectPending = 0;
            if (err)
                e.closeGiven = 1;  // a failed connection gives nothing more
            else {
                e.readArmed = 1;
                e.writeArmed = 1;
            }
            if (e.events & kSockConnect) out[count++] = {p.fd, kSockConnect, err};
            continue;
        }
        if ((e.events & kSockAccept) && e.acceptArmed && (p.revents & POLLIN)) {
            e.acceptArmed = 0;
            out[count++] = {p.fd, kSockAccept, 0};
            continue;
        }
        const bool ended = !e.closeGiven && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        if ((!e.closeGiven && e.readArmed && (p.revents & POLLIN)) || ended) {
            char one;
            // Peeking one byte tells waiting data (1), an orderly end (0) and an error (-1) apart
            // without consuming anything.
            const ssize_t got = recv(p.fd, &one, 1, MSG_PEEK | MSG_DONTWAIT);
            const int err = got < 0 ? errno : 0;
            if (got > 0 && e.readArmed && (e.events & kSockRead)) {
                e.readArmed = 0;
                out[count++] = {p.fd, kSockRead, 0};
            }
            // The close follows the last read notice; what is left stays
            // readable after it.
            if (ended || got == 0 || (got < 0 && err != EAGAIN && err != EWOULDBLOCK)) {
                int soError = 0;
                socklen_t len = sizeof soError;
                if (p.revents & POLLERR) getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &soError, &len);
                // The peek may already have taken the pending error, leaving SO_ERROR at 0; its
                // errno then stands in.
                if (!soError && got < 0 && err != EAGAIN && err != EWOULDBLOCK) soError = err;
                // The read notice may have filled the last place. If the peer sends 5 bytes and
                // closes, max 2 gives read and close together; max 1 gives read now and leaves
                // closeGiven at 0, so the close comes with a later call.
                if (count < max) {
                    e.closeGiven = 1;
                    if (e.events & kSockClose) out[count++] = {p.fd, kSockClose, soError};
                }
            }
        }
        if (e.writeArmed && (p.revents & POLLOUT) && (e.events & kSockWrite) && count < max) {
            // An idle socket is nearly always writable, so without this each poll would return at
            // once with another write notice.
            e.writeArmed = 0;
            out[count++] = {p.fd, kSockWrite, 0};
        }
    }
    return count;
}
