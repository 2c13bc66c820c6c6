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
// Dotted IPv4 text or a host name to an address (network byte order) within timeoutMs.
// Dotted text needs no lookup. A name is looked up on a helper thread, so the time
// limit or stopFd turning readable can abandon the wait; an abandoned lookup finishes
// on its own and frees what it made. 1 found, 0 unknown or not found in time,
// kWaitStopped.
int ResolveHost(const char* host, uint32_t timeoutMs, int stopFd, uint32_t* address);
// 1 readable, 0 time-out, -1 failure.
int WaitReadable(SocketHandle s, uint32_t timeoutMs);
// 1 writable, 0 time-out or pending socket error, -1 failure.
int WaitWritable(SocketHandle s, uint32_t timeoutMs);

// What the waits below return when stopFd (a StopEvent's descriptor, readable while the
// stop request is set; -1 for none) turned readable first.
inline constexpr int kWaitStopped = -2;
// Until the socket has something for a receive to report (bytes, the end of the stream
// or an error) or stopFd is set: 1, 0 time-out, -1 failure, kWaitStopped. Reads no
// socket state, so the receive that follows still sees a pending error.
int WaitReadableOrStop(SocketHandle s, uint32_t timeoutMs, int stopFd);
// As WaitWritable, and kWaitStopped when stopFd is set first.
int WaitWritableOrStop(SocketHandle s, uint32_t timeoutMs, int stopFd);

// Bytes moved (0..n) or -1 on a hard error. Deadline 0 means one call, no waiting.
int RecvWithDeadline(SocketHandle s, void* buffer, int n, uint32_t deadlineMs);
int SendWithDeadline(SocketHandle s, const void* buffer, int n, uint32_t deadlineMs);
// One non-blocking receive of up to n (> 0) bytes: the count, 0 when none are waiting,
// -1 when the peer has ended the stream or the socket failed.
int RecvAvailable(SocketHandle s, void* buffer, int n);

// Splits a millisecond time-out the way the select-style waits take it.
struct WaitTime {
    long seconds;
    long microseconds;
};
WaitTime SplitTimeout(uint32_t timeoutMs);

}  // namespace tavik
