#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/Clock.h"

namespace tavik {

namespace {

bool IsWouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// The select-style wait: 1 when the wanted event is there, 0 on time-out,
// -1 when poll failed or the socket is in the "exception set" (error or invalid).
int PollFor(SocketHandle s, short events, uint32_t timeoutMs, short* revents) {
    const WaitTime t = SplitTimeout(timeoutMs);
    const long long ms = static_cast<long long>(t.seconds) * 1000 + t.microseconds / 1000;
    pollfd p{};
    p.fd = s;
    p.events = events;
    const int r = poll(&p, 1, ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
    if (r < 0) {
        return errno == EINTR ? 0 : -1;
    }
    *revents = p.revents;
    if (p.revents & (POLLERR | POLLNVAL)) {
        return -1;
    }
    return r;
}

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
    return WaitTime{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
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
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host == nullptr || *host == '\0' || getaddrinfo(host, nullptr, &hints, &found) != 0 ||
        found == nullptr) {
        return ConnectAddress(s, 0, 0);
    }
    const uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return ConnectAddress(s, address, port);
}

int WaitReadable(SocketHandle s, uint32_t timeoutMs) {
    if (s == kInvalidSocket) {
        return -1;
    }
    short revents = 0;
    const int r = PollFor(s, POLLIN, timeoutMs, &revents);
    if (r < 0) {
        return -1;
    }
    if (PendingError(s) != 0) {
        return -1;
    }
    return (r > 0 && (revents & (POLLIN | POLLHUP))) ? 1 : 0;
}

int WaitWritable(SocketHandle s, uint32_t timeoutMs) {
    if (s == kInvalidSocket) {
        return -1;
    }
    short revents = 0;
    const int r = PollFor(s, POLLOUT, timeoutMs, &revents);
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
    return TransferWithDeadline(s, static_cast<char*>(buffer), n, deadlineMs, RecvOnce, WaitReadable);
}

int SendWithDeadline(SocketHandle s, const void* buffer, int n, uint32_t deadlineMs) {
    return TransferWithDeadline(s, static_cast<const char*>(buffer), n, deadlineMs, SendOnce,
                                WaitWritable);
}

}  // namespace tavik
