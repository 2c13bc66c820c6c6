#include "link/IpServerLookup.h"

#include <sys/socket.h>

#include <cstring>

#include "link/DvrConnection.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "platform/WorkerThread.h"

namespace tavik {

namespace {

constexpr int kMessageBytes = kIpServerMessageBytes;
constexpr char kRequestMagic[4] = {'I', 'N', 'F', '2'};
constexpr char kReplyMagic[4] = {'O', 'K', 'K', 'K'};

// Waits ms; on a worker, true as soon as its stop request is set instead.
bool PauseUnlessStopped(WorkerThread* self, uint32_t ms) {
    if (self == nullptr) {
        SleepMs(ms);
        return false;
    }
    return self->StopRequest().WaitMs(ms);
}

}  // namespace

int QueryIpServer(const char* server, const uint8_t mac[6], uint8_t address[4], int32_t* port,
                  uint32_t replyPauseMs) {
    const SocketHandle s = CreateTcpSocket(SOCK_STREAM, 1);
    if (s == kInvalidSocket) {
        return LINK_ERR_SOCKET;
    }
    // One clock for the name lookup and the connect, so together they keep to the limit.
    const uint32_t start = NowMs();
    WorkerThread* self = WorkerThread::Current();
    const int stopFd = self != nullptr ? self->StopRequest().Fd() : -1;
    uint32_t serverAddress = 0;
    if (ResolveHost(server, kConnectLimitMs, stopFd, &serverAddress) != 1) {
        CloseTcpSocket(s);
        return LINK_ERR_CONNECT;
    }
    ConnectAddress(s, serverAddress, IP_SERVER_PORT);
    const uint32_t spent = ElapsedMs(start, NowMs());
    if (WaitWritableOrStop(s, spent < kConnectLimitMs ? kConnectLimitMs - spent : 0, stopFd) <= 0) {
        CloseTcpSocket(s);
        return LINK_ERR_CONNECT;
    }
    uint8_t request[kMessageBytes] = {};
    std::memcpy(request, kRequestMagic, 4);
    std::memcpy(request + 4, kIpServerClientId, 6);
    std::memcpy(request + 10, mac, 6);
    if (SendWithDeadline(s, request, kMessageBytes, 0) != kMessageBytes) {
        CloseTcpSocket(s);
        return 0;
    }
    // The server answers at once or not at all: there is one read, after this pause.
    // A worker asked to stop meanwhile has no use for the answer.
    if (PauseUnlessStopped(self, replyPauseMs)) {
        CloseTcpSocket(s);
        return LINK_ERR_CONNECT;
    }
    uint8_t reply[kMessageBytes] = {};
    const int got = RecvWithDeadline(s, reply, kMessageBytes, 0);
    CloseTcpSocket(s);
    return ParseIpServerReply(reply, got, address, port);
}

int ParseIpServerReply(const uint8_t* reply, int got, uint8_t address[4], int32_t* port) {
    static constexpr uint8_t kUnknown[4] = {0, 0, 0, 0};
    if (got != kMessageBytes || std::memcmp(reply, kReplyMagic, 4) != 0 ||
        std::memcmp(reply + 4, kUnknown, 4) == 0) {
        return 0;
    }
    std::memcpy(address, reply + 4, 4);
    const auto found =
        static_cast<int32_t>(static_cast<uint32_t>(reply[8]) | reply[9] << 8 | reply[10] << 16 |
                             static_cast<uint32_t>(reply[11]) << 24);
    if (found >= kDvrPortMin && found <= kDvrPortMax) {
        *port = found;
    }
    return 1;
}

}  // namespace tavik
