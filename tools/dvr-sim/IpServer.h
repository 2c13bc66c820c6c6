// The IP server beside the simulated DVR: answers "INF2" lookups on its own port
// (12333 unless told otherwise). A request carrying the DVR's MAC at bytes 10..15 gets
// "OKKK" with the DVR's address at 4..7 and port (signed 32-bit little-endian) at
// 8..11; any other MAC gets "OKKK" with address 0.0.0.0. The rest of a reply is 0.
// Each lookup is served on the server's own thread and closed after the reply; a
// client that sends less than a request within kRequestWaitMs is closed unanswered.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/WorkerThread.h"
#include "platform/TcpListener.h"

namespace tavik::sim {

class IpServer {
public:
    static constexpr int kMessageBytes = 32;
    static constexpr uint32_t kRequestWaitMs = 2000;

    IpServer(std::array<uint8_t, 6> mac, std::array<uint8_t, 4> dvrAddress, uint16_t dvrPort)
        : mac_(mac), dvrAddress_(dvrAddress), dvrPort_(dvrPort) {}
    ~IpServer() { Stop(); }
    IpServer(const IpServer&) = delete;
    IpServer& operator=(const IpServer&) = delete;

    // Listens on address:port (loopback only). False when the port cannot be had.
    bool Start(const std::string& address, uint16_t port);
    void Stop();
    uint16_t port() const { return listener_.port(); }

    // The reply to one request; false when the request is not an "INF2" request.
    bool BuildReply(const uint8_t request[kMessageBytes], uint8_t reply[kMessageBytes]) const;

private:
    void Serve(WorkerThread& self);
    void ServeOne(WorkerThread& self, SocketHandle client);

    const std::array<uint8_t, 6> mac_;
    const std::array<uint8_t, 4> dvrAddress_;
    const uint16_t dvrPort_;
    TcpListener listener_;  // opened before and closed after the thread runs
    WorkerThread thread_;
};

}  // namespace tavik::sim
