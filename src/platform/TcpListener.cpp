/*
 * Wraps one non-blocking listening socket on a loopback address: Listen drops any earlier socket,
 * checks the address, binds, listens and reads back the real port; Close releases the socket and
 * clears the port; and Accept takes one pending connection without waiting.
 */
#include "platform/TcpListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tavik {

TcpListener::~TcpListener() {
    Close();
}

bool TcpListener::ParseIpv4(const char* text, uint8_t out[4]) {
    if (text == nullptr) {
        return false;
    }
    in_addr parsed{};
    // inet_pton takes only the strict four-part dotted form, no octal or short forms.
    if (inet_pton(AF_INET, text, &parsed) != 1) {
        return false;
    }
    std::memcpy(out, &parsed.s_addr, 4);
    return true;
}

bool TcpListener::IsLoopback(const char* text) {
    uint8_t parts[4];
    return ParseIpv4(text, parts) && parts[0] == 127;
}

bool TcpListener::Listen(const char* address, uint16_t port, int backlog) {
    // Closing first means a failed Listen leaves the listener closed.
    Close();
    uint8_t parts[4];
    if (!ParseIpv4(address, parts) || parts[0] != 127) {
        return false;
    }
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) {
        return false;
    }
    // A restarted simulator must get its port back while old connections linger.
    int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    std::memcpy(&sa.sin_addr.s_addr, parts, 4);
    socklen_t len = sizeof sa;
    // getsockname reads back the port the kernel picked when port was 0.
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(s, backlog) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        close(s);
        return false;
    }
    socket_ = s;
    port_ = ntohs(sa.sin_port);
    return true;
}

void TcpListener::Close() {
    if (socket_ != kInvalidSocket) {
        close(socket_);
        socket_ = kInvalidSocket;
        port_ = 0;
    }
}

SocketHandle TcpListener::Accept() {
    if (socket_ == kInvalidSocket) {
        return kInvalidSocket;
    }
    const int s = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // No pending connection and a failed accept both give kInvalidSocket.
    return s < 0 ? kInvalidSocket : s;
}

}  // namespace tavik
