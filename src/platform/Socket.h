// Non-blocking IPv4 TCP sockets with millisecond deadlines.
//
// Every network path of the program goes through these calls. Sockets are always
// non-blocking; the only waits are explicit poll/select time-outs, so no call can
// hang. A would-block (EAGAIN/EWOULDBLOCK) is never a failure: it counts as 0 bytes,
// and a connect under way (EINPROGRESS) counts as started.
#pragma once

#include <cstdint>

namespace tavik {

using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;

// Returns a TCP socket (type is SOCK_STREAM in this program), non-blocking when
// nonBlocking is non-zero, or kInvalidSocket.
SocketHandle CreateTcpSocket(int type, int nonBlocking);
// True when close succeeded; false for kInvalidSocket or a failed close.
bool CloseTcpSocket(SocketHandle s);
// address in network byte order, port in host order. True when the connection is
// made or under way.
bool ConnectAddress(SocketHandle s, uint32_t address, uint16_t port);
// host is dotted IPv4 text or a host name. A name that cannot be resolved connects
// to address 0, port 0, which the following WaitWritable reports as failure.
bool ConnectHost(SocketHandle s, const char* host, uint16_t port);
// 1 readable, 0 time-out, -1 failure.
int WaitReadable(SocketHandle s, uint32_t timeoutMs);
// 1 writable, 0 time-out or pending socket error, -1 failure.
int WaitWritable(SocketHandle s, uint32_t timeoutMs);
// Bytes moved (0..n) or -1 on a hard error. Deadline 0 means one call, no waiting.
int RecvWithDeadline(SocketHandle s, void* buffer, int n, uint32_t deadlineMs);
int SendWithDeadline(SocketHandle s, const void* buffer, int n, uint32_t deadlineMs);

// Splits a millisecond time-out the way the select-style waits take it.
struct WaitTime {
    long seconds;
    long microseconds;
};
WaitTime SplitTimeout(uint32_t timeoutMs);

}  // namespace tavik
