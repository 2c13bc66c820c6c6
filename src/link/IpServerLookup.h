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
// How long the viewer gives the server before its one read.
inline constexpr uint32_t kIpServerReplyPauseMs = 1000;
// Both the request and the reply are this long.
inline constexpr int kIpServerMessageBytes = 32;

// Asks the IP server at server (dotted IPv4 or a host name) for the DVR with mac.
// Blocks the caller: up to 10000 ms for the name lookup and the connection together,
// then a pause of replyPauseMs (always kIpServerReplyPauseMs but in tests that need a
// longer one to act in) before the single read. Called on a worker, it gives up as soon
// as the worker is asked to stop, in the lookup, the connect or the pause, with
// LINK_ERR_CONNECT. 1 found (address written; port written only when in range); 0 not
// found or a bad reply; LINK_ERR_SOCKET; LINK_ERR_CONNECT also when the server was not
// reached in time.
int QueryIpServer(const char* server, const uint8_t mac[6], uint8_t address[4], int32_t* port,
                  uint32_t replyPauseMs = kIpServerReplyPauseMs);

// Reads the reply: got bytes of it arrived in reply (kIpServerMessageBytes of room). 1
// when it is a whole "OKKK" reply naming an address other than 0.0.0.0: the address is
// written, and the port when it is in range. 0 otherwise, with nothing written.
int ParseIpServerReply(const uint8_t* reply, int got, uint8_t address[4], int32_t* port);

}  // namespace tavik
