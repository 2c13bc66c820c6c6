// A listening IPv4 TCP socket for the programs that play the other side of a link
// (the DVR simulator and its IP server). Non-blocking like every socket here: Accept
// never waits, and callers wait with WaitReadable on handle() in short slices.
#pragma once

#include <cstdint>

#include "platform/Socket.h"

namespace tavik {

class TcpListener {
public:
    TcpListener() = default;
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds address:port (dotted IPv4 text; port 0 picks a free one) and listens.
    // Only loopback addresses (127.0.0.0/8) are accepted: these programs stand in for
    // outside devices and must never be reachable from the network.
    bool Listen(const char* address, uint16_t port, int backlog);
    void Close();
    bool IsOpen() const { return socket_ != kInvalidSocket; }
    SocketHandle handle() const { return socket_; }
    // The bound port, in host order.
    uint16_t port() const { return port_; }

    // A pending connection as a non-blocking socket, or kInvalidSocket when none waits.
    SocketHandle Accept();

    // Parses dotted IPv4 text into its four numbers in written order.
    static bool ParseIpv4(const char* text, uint8_t out[4]);
    static bool IsLoopback(const char* text);

private:
    SocketHandle socket_ = kInvalidSocket;
    uint16_t port_ = 0;
};

}  // namespace tavik
