/*
 * Serves lookups one client at a time on a worker thread. Serve polls the listener in 20 ms slices
 * so a stop request is seen, ServeOne reads one 32-byte request, and BuildReply turns it into the
 * reply. Start opens the listener before the thread starts, and Stop stops the thread before
 * closing the listener.
 */
#include "IpServer.h"

#include <cstring>

#include "platform/Clock.h"
#include "platform/Log.h"

namespace tavik::sim {

namespace {
constexpr uint32_t kPollSliceMs = 20;
}

bool IpServer::Start(const std::string& address, uint16_t port) {
    if (!listener_.Listen(address.c_str(), port, 16)) {
        return false;
    }
    if (!thread_.StartFunction([this](WorkerThread& self) {
            Serve(self);
            return 0;
        })) {
        // If the thread cannot start, the listener is closed so a failed Start leaves nothing
        // listening.
        listener_.Close();
        return false;
    }
    return true;
}

void IpServer::Stop() {
    thread_.Stop();
    listener_.Close();
}

bool IpServer::BuildReply(const uint8_t request[kMessageBytes],
                          uint8_t reply[kMessageBytes]) const {
    if (std::memcmp(request, "INF2", 4) != 0) {
        return false;
    }
    std::memset(reply, 0, kMessageBytes);
    std::memcpy(reply, "OKKK", 4);
    if (std::memcmp(request + 10, mac_.data(), mac_.size()) == 0) {
        std::memcpy(reply + 4, dvrAddress_.data(), dvrAddress_.size());
        const uint32_t port = dvrPort_;
        for (int i = 0; i < 4; ++i) {
            // Little-endian: port 8000 (0x1F40) gives bytes 40 1F 00 00 at 8..11.
            reply[8 + i] = static_cast<uint8_t>(port >> (8 * i));
        }
    }
    return true;
}

void IpServer::Serve(WorkerThread& self) {
    for (;;) {
        self.CheckStop();
        if (WaitReadable(listener_.handle(), kPollSliceMs) != 1) {
            continue;
        }
        const SocketHandle client = listener_.Accept();
        if (client == kInvalidSocket) {
            continue;
        }
        // Each client is served to the end before the loop polls again, so a slow client holds up
        // the next accept for up to kRequestWaitMs plus the send.
        ServeOne(self, client);
    }
}

void IpServer::ServeOne(WorkerThread& self, SocketHandle client) {
    // Closes the client however this ends, including a stop request mid-way.
    struct Closer {
        SocketHandle s;
        ~Closer() { CloseTcpSocket(s); }
    } closer{client};

    uint8_t request[kMessageBytes];
    int got = 0;
    const uint32_t start = NowMs();
    // The deadline counts from the first read and covers the whole request, so a client sending a
    // few bytes at a time cannot stretch it past kRequestWaitMs.
    while (got < kMessageBytes && ElapsedMs(start, NowMs()) < kRequestWaitMs) {
        self.CheckStop();
        const int r = RecvWithDeadline(client, request + got, kMessageBytes - got, 0);
        if (r < 0) {
            return;
        }
        if (r > 0) {
            got += r;
            continue;
        }
        const int readable = WaitReadable(client, kPollSliceMs);
        if (readable < 0) {
            return;
        }
        if (readable == 1) {
            // Readable yet empty: the client hung up.
            const int more = RecvWithDeadline(client, request + got, kMessageBytes - got, 0);
            if (more <= 0) {
                return;
            }
            got += more;
        }
    }
    uint8_t reply[kMessageBytes];
    if (got < kMessageBytes || !BuildReply(request, reply)) {
        LogInfo("ip server: incomplete or unknown request (%d bytes) dropped", got);
        return;
    }
    SendWithDeadline(client, reply, kMessageBytes, 1000);
}

}  // namespace tavik::sim
