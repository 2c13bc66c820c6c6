// Finds a DVR's current address and port from its MAC address through an IP server:
// one 32-byte "INF2" request and one 32-byte "OKKK" reply on a short TCP connection.
#pragma once

#include <cstdint>

namespace tavik {

inline constexpr uint16_t IP_SERVER_PORT = 12333;
// Sent unchanged in every request; the IP server identifies viewers by it.
inline constexpr uint8_t kIpServerClientId[6] = {'T', 'V', 'K', 'V', 0x01, 0x00};
// The reply's port is taken only from this range; otherwise the caller's stays.
inline constexpr int32_t kDvrPortMin = 5400;
inline constexpr int32_t kDvrPortMax = 5499;

// Asks the IP server at server (dotted IPv4 or a host name) for the DVR with mac.
// Blocks the caller: up to 10000 ms for the name lookup and the connection, then a
// 1000 ms pause before the single read. On a worker thread every wait also ends on the
// worker's stop request, which then gives LINK_ERR_CONNECT. 1 found (address written;
// port written only when in range); 0 not found or a bad reply; LINK_ERR_SOCKET;
// LINK_ERR_CONNECT.
int QueryIpServer(const char* server, const uint8_t mac[6], uint8_t address[4], int32_t* port);

}  // namespace tavik
