#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/Clock.h"

namespace tavik {

namespace {

bool IsWouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// The select-style wait: 1 when the wanted event is there, 0 on time-out,
// -1 when poll failed or the socket is in the "exception set" (error or invalid),
// kWaitStopped when stopFd (ignored when negative) turned readable first.
int PollFor(SocketHandle s, short events, uint32_t timeoutMs, int stopFd, short* revents) {
    const WaitTime t = SplitTimeout(timeoutMs);
    const long long ms = static_cast<long long>(t.seconds) * 1000 + t.microseconds / 1000;
    pollfd p[2]{};
    p[0].fd = s;
    p[0].events = events;
    p[1].fd = stopFd;  // poll skips a negative descriptor
    p[1].events = POLLIN;
    const int r = poll(p, 2, ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
    if (r < 0) {
        return errno == EINTR ? 0 : -1;
    }
    if (p[1].revents & POLLIN) {
        return kWaitStopped;
    }
    *revents = p[0].revents;
    if (p[0].revents & (POLLERR | POLLNVAL)) {
        return -1;
    }
    return p[0].revents != 0 ? 1 : 0;
}

// The blocking lookup; false when the name is unknown.
bool LookUpName(const char* host, uint32_t* address) {
    if (host == nullptr || *host == '\0') {
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

// One lookup on a helper thread, shared with the thread that waits for it: whichever
// lets go last frees it, so a waiter that gives up simply leaves.
struct PendingLookup {
    PendingLookup() : doneFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~PendingLookup() {
        if (doneFd >= 0) {
            close(doneFd);
        }
    }
    PendingLookup(const PendingLookup&) = delete;
    PendingLookup& operator=(const PendingLookup&) = delete;

    const int doneFd;      // readable once the result below is set
    std::mutex lock;       // guards found and address
    bool found = false;    // lock
    uint32_t address = 0;  // lock
};

int PendingError(SocketHandle s) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        return errno;
    }
    return err;
}

// One non-blocking transfer: bytes moved, 0 for would-block, -1 for a hard error.
// closed is set when the peer has ended the stream (a receive of 0 bytes).
int RecvOnce(SocketHandle s, char* buffer, int n, bool* closed) {
    const ssize_t r = recv(s, buffer, static_cast<size_t>(n), 0);
    if (r < 0) {
        return IsWouldBlock(errno) ? 0 : -1;
    }
    *closed = r == 0 && n > 0;
    return static_cast<int>(r);
}

int SendOnce(SocketHandle s, const char* buffer, int n, bool*) {
    // MSG_NOSIGNAL: a DVR that hangs up must not end the process with SIGPIPE.
    const ssize_t r = send(s, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
    if (r < 0) {
        return IsWouldBlock(errno) ? 0 : -1;
    }
    return static_cast<int>(r);
}

template <typename Buffer, typename Once, typename Wait>
int TransferWithDeadline(SocketHandle s, Buffer buffer, int n, uint32_t deadlineMs, Once once,
                         Wait wait) {
    if (s == kInvalidSocket || n < 0) {
        return -1;
    }
    bool closed = false;
    int total = once(s, buffer, n, &closed);
    if (total < 0) {
        return -1;
    }
    if (total == n || deadlineMs == 0 || closed) {
        return total;
    }
    const uint32_t start = NowMs();
    for (;;) {
        const int got = once(s, buffer + total, n - total, &closed);
        if (got < 0) {
            return -1;
        }
        total += got;
        // A closed stream brings nothing more; waiting out the deadline would only spin.
        if (total == n || closed) {
            return total;
        }
        const uint32_t elapsed = ElapsedMs(start, NowMs());
        if (elapsed > deadlineMs) {
            return total;
        }
        if (wait(s, deadlineMs - elapsed) <= 0) {
            return total;
        }
    }
}

}  // namespace

WaitTime SplitTimeout(uint32_t timeoutMs) {
    return WaitTime{static_cast<long>(timeoutMs / 1000),
                    static_cast<long>(timeoutMs % 1000) * 1000};
}

SocketHandle CreateTcpSocket(int type, int nonBlocking) {
    const int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return kInvalidSocket;
    }
    if (nonBlocking != 0) {
        const int flags = fcntl(s, F_GETFL, 0);
        if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0) {
            close(s);
            return kInvalidSocket;
        }
    }
    return s;
}

bool CloseTcpSocket(SocketHandle s) {
    if (s == kInvalidSocket) {
        return false;
    }
    return close(s) == 0;
}

bool ConnectAddress(SocketHandle s, uint32_t address, uint16_t port) {
    if (s == kInvalidSocket) {
        return false;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    if (connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) >= 0) {
        return true;
    }
    return errno == EINPROGRESS || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

bool ConnectHost(SocketHandle s, const char* host, uint16_t port) {
    if (s == kInvalidSocket) {
        return false;
    }
    in_addr parsed{};
    if (host != nullptr && inet_pton(AF_INET, host, &parsed) == 1) {
        return ConnectAddress(s, parsed.s_addr, port);
    }
    uint32_t address = 0;
    if (!LookUpName(host, &address)) {
        return ConnectAddress(s, 0, 0);
    }
    return ConnectAddress(s, address, port);
}

int ResolveHost(const char* host, uint32_t timeoutMs, int stopFd, uint32_t* address) {
    in_addr parsed{};
    if (host != nullptr && inet_pton(AF_INET, host, &parsed) == 1) {
        *address = parsed.s_addr;
        return 1;
    }
    if (host == nullptr || *host == '\0') {
        return 0;
    }
    auto lookup = std::make_shared<PendingLookup>();
    if (lookup->doneFd < 0) {
        return 0;
    }
    try {
        std::thread([lookup, name = std::string(host)] {
            uint32_t found = 0;
            const bool ok = LookUpName(name.c_str(), &found);
            {
                std::lock_guard<std::mutex> guard(lookup->lock);
                lookup->found = ok;
                lookup->address = found;
            }
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(lookup->doneFd, &one, sizeof one);
        }).detach();
    } catch (const std::system_error&) {
        return 0;
    }
    const uint32_t start = NowMs();
    for (;;) {
        const uint32_t elapsed = ElapsedMs(start, NowMs());
        if (elapsed >= timeoutMs) {
            return 0;
        }
        pollfd p[2]{};
        p[0].fd = lookup->doneFd;
        p[0].events = POLLIN;
        p[1].fd = stopFd;
        p[1].events = POLLIN;
        const uint32_t left = timeoutMs - elapsed;
        const int r = poll(p, 2, left > INT_MAX ? INT_MAX : static_cast<int>(left));
        if (r < 0 && errno != EINTR) {
            return 0;
        }
        if (p[1].revents & POLLIN) {
            return kWaitStopped;
        }
        if (p[0].revents & POLLIN) {
            std::lock_guard<std::mutex> guard(lookup->lock);
            *address = lookup->address;
            return lookup->found ? 1 : 0;
        }
    }
}

int WaitReadable(SocketHandle s, uint32_t timeoutMs) {
    if (s == kInvalidSocket) {
        return -1;
    }
    short revents = 0;
    const int r = PollFor(s, POLLIN, timeoutMs, -1, &revents);
    if (r < 0) {
        return -1;
    }
    if (PendingError(s) != 0) {
        return -1;
    }
    return (r > 0 && (revents & (POLLIN | POLLHUP))) ? 1 : 0;
}

int WaitReadableOrStop(SocketHandle s, uint32_t timeoutMs, int stopFd) {
    if (s == kInvalidSocket) {
        return -1;
    }
    short revents = 0;
    const int r = PollFor(s, POLLIN, timeoutMs, stopFd, &revents);
    if (r == kWaitStopped) {
        return r;
    }
    if (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        return 1;
    }
    return r < 0 ? -1 : 0;
}

int WaitWritable(SocketHandle s, uint32_t timeoutMs) {
    return WaitWritableOrStop(s, timeoutMs, -1);
}

int WaitWritableOrStop(SocketHandle s, uint32_t timeoutMs, int stopFd) {
    if (s == kInvalidSocket) {
        return -1;
    }
    short revents = 0;
    const int r = PollFor(s, POLLOUT, timeoutMs, stopFd, &revents);
    if (r == kWaitStopped) {
        return r;
    }
    if (r < 0) {
        return -1;
    }
    if (r == 0 || !(revents & POLLOUT)) {
        return 0;
    }
    if (PendingError(s) != 0) {
        return 0;
    }
    // A connect that failed at once leaves no pending error but no peer either.
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
        return 0;
    }
    return 1;
}

int RecvWithDeadline(SocketHandle s, void* buffer, int n, uint32_t deadlineMs) {
    return TransferWithDeadline(s, static_cast<char*>(buffer), n, deadlineMs, RecvOnce,
                                WaitReadable);
}

int SendWithDeadline(SocketHandle s, const void* buffer, int n, uint32_t deadlineMs) {
    return TransferWithDeadline(s, static_cast<const char*>(buffer), n, deadlineMs, SendOnce,
                                WaitWritable);
}

int RecvAvailable(SocketHandle s, void* buffer, int n) {
    if (s == kInvalidSocket) {
        return -1;
    }
    if (n <= 0) {
        return 0;
    }
    bool closed = false;
    const int r = RecvOnce(s, static_cast<char*>(buffer), n, &closed);
    if (r > 0) {
        // Acknowledge at once rather than after the delayed-ACK timer: a sender that
        // holds its last small write until what it sent before is acknowledged (Nagle's
        // algorithm) would otherwise hold the end of a picture back by up to 40 ms. The
        // kernel clears the flag again by itself, so it is set after every read.
        const int on = 1;
        setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
    return closed ? -1 : r;
}

}  // namespace tavik
