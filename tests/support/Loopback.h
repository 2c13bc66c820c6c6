// Loopback sockets for tests: a listener on 127.0.0.1 with a kernel-chosen port and
// connected pairs. Every wait here is bounded, and a socket that failed to open makes
// the waits give up at once instead of touching it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "support/WaitUntil.h"

namespace tavik::test {

// Listens on address:port (port 0 picks a free one). Closes on destruction.
class LoopbackListener {
public:
    explicit LoopbackListener(const char* address = "127.0.0.1", uint16_t port = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        inet_pton(AF_INET, address, &sa.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd_, 16) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        socklen_t len = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    ~LoopbackListener() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool ok() const { return fd_ >= 0; }
    uint16_t port() const { return port_; }
    int fd() const { return fd_; }

    // Accepts one connection, waiting at most timeoutMs. Returns the blocking socket or -1.
    int Accept(int timeoutMs = 5000) {
        if (fd_ < 0) {
            return -1;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) {
            return -1;
        }
        return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Closes a socket on scope exit.
class ScopedFd {
public:
    explicit ScopedFd(int fd = -1) : fd_(fd) {}
    ~ScopedFd() { Reset(); }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

// Writes all bytes on a blocking socket; true when all went out.
inline bool WriteAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Reads until done(what came so far) holds, the peer closes, timeoutMs passed in all, or
// limit bytes came (never more than that). Returns what came.
template <typename Done>
std::string ReadUntil(int fd, Done done, int timeoutMs = kWaitLimitMs,
                      size_t limit = std::string::npos) {
    std::string out;
    if (fd < 0) {
        return out;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < limit && !done(out)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() < 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buf[4096];
        const size_t want = limit - out.size() < sizeof buf ? limit - out.size() : sizeof buf;
        const ssize_t r = recv(fd, buf, want, 0);
        if (r <= 0) {
            break;
        }
        out.append(buf, static_cast<size_t>(r));
    }
    return out;
}

// Reads up to n bytes, waiting at most timeoutMs in all. Returns what came.
inline std::string ReadFor(int fd, size_t n, int timeoutMs) {
    return ReadUntil(
        fd, [](const std::string&) { return false; }, timeoutMs, n);
}

// A bytes literal from hex text such as "48 45 41 44".
inline std::string Hex(const std::string& text) {
    std::string out;
    int nibbles = 0;
    int value = 0;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        value = value * 16 + v;
        if (++nibbles == 2) {
            out.push_back(static_cast<char>(value));
            nibbles = 0;
            value = 0;
        }
    }
    return out;
}

}  // namespace tavik::test
