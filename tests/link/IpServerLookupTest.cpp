#include "link/IpServerLookup.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <string>
#include <thread>

#include "link/DvrConnection.h"
#include "platform/WorkerThread.h"
#include "support/Loopback.h"

namespace tavik {
namespace {

using test::Hex;

const uint8_t kMac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
constexpr int32_t kCallersPort = 1234;

// An IP server on its own loopback address (the port is always 12333), answering one
// request with a scripted reply after a delay. It keeps the connection open until the
// viewer closes it, so the viewer's single read decides what is heard. A viewer that
// closes before the delay is over gets no reply: it could not have heard one anyway.
class FakeIpServer {
public:
    FakeIpServer(const char* address, std::string reply, int delayMs)
        : listener_(address, IP_SERVER_PORT) {
        thread_ = std::thread([this, reply = std::move(reply), delayMs] {
            test::ScopedFd client(listener_.Accept(test::kWaitLimitMs));
            if (client.get() < 0) {
                return;
            }
            request = test::ReadFor(client.get(), 32, test::kWaitLimitMs);
            // The viewer sends nothing more, so the socket turns readable only when it
            // closes.
            pollfd closed{client.get(), POLLIN, 0};
            if (poll(&closed, 1, delayMs) == 0 && !reply.empty()) {
                test::WriteAll(client.get(), reply.data(), reply.size());
            }
            test::ReadFor(client.get(), 1, test::kWaitLimitMs);  // until the viewer closes
        });
    }
    ~FakeIpServer() { thread_.join(); }

    bool ok() const { return listener_.ok(); }
    std::string request;  // read it after the lookup returned

private:
    test::LoopbackListener listener_;
    std::thread thread_;
};

std::string Reply(const std::string& address, const std::string& port) {
    return "OKKK" + Hex(address) + Hex(port) + std::string(20, '\0');
}

struct LookupCase {
    const char* name;
    const char* server;  // a loopback address of its own, so cases may run in parallel
    std::string reply;
    int delayMs;
    int result;
    std::string address;  // written address, when the result is 1
    int32_t port;         // port output afterwards
};

std::ostream& operator<<(std::ostream& out, const LookupCase& c) {
    return out << c.name;
}

class Lookups : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookups, ReplyGivesResultAddressAndPort) {
    const LookupCase& c = GetParam();
    FakeIpServer server(c.server, c.reply, c.delayMs);
    ASSERT_TRUE(server.ok());
    uint8_t address[4] = {9, 9, 9, 9};
    int32_t port = kCallersPort;
    EXPECT_EQ(QueryIpServer(c.server, kMac, address, &port), c.result);
    EXPECT_EQ(port, c.port);
    if (c.result == 1) {
        EXPECT_EQ(std::string(reinterpret_cast<char*>(address), 4), Hex(c.address));
    } else {
        EXPECT_EQ(std::string(reinterpret_cast<char*>(address), 4), Hex("09 09 09 09"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lookups,
    ::testing::Values(
        LookupCase{"Port5397IsLeftAlone", "127.0.0.2", Reply("C0 A8 01 0A", "15 15 00 00"), 0, 1,
                   "C0 A8 01 0A", kCallersPort},
        LookupCase{"Port5400IsTaken", "127.0.0.3", Reply("C0 A8 01 0A", "18 15 00 00"), 0, 1,
                   "C0 A8 01 0A", 5400},
        LookupCase{"Port5499IsTaken", "127.0.0.4", Reply("0A 00 00 07", "7B 15 00 00"), 0, 1,
                   "0A 00 00 07", 5499},
        LookupCase{"Port5500IsNot", "127.0.0.5", Reply("0A 00 00 07", "7C 15 00 00"), 0, 1,
                   "0A 00 00 07", kCallersPort},
        LookupCase{"NegativePortIsNot", "127.0.0.6", Reply("0A 00 00 07", "18 15 00 80"), 0, 1,
                   "0A 00 00 07", kCallersPort},
        LookupCase{"AddressZeroIsNotFound", "127.0.0.7", Reply("00 00 00 00", "18 15 00 00"), 0, 0,
                   "", kCallersPort},
        LookupCase{"ShortReplyIsNotFound", "127.0.0.8",
                   Reply("C0 A8 01 0A", "18 15 00 00").substr(0, 31), 0, 0, "", kCallersPort},
        LookupCase{"WrongMagicIsNotFound", "127.0.0.9",
                   "OKKX" + Reply("C0 A8 01 0A", "18 15 00 00").substr(4), 0, 0, "", kCallersPort},
        // Well beyond the viewer's one-second pause, whenever the viewer wakes from it.
        LookupCase{"ReplyAfter5000msIsNotHeard", "127.0.0.10", Reply("C0 A8 01 0A", "18 15 00 00"),
                   5000, 0, "", kCallersPort},
        LookupCase{"NoReplyIsNotFound", "127.0.0.11", "", 0, 0, "", kCallersPort}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(IpServerLookup, RequestIsInf2ClientIdMacAndZeros) {
    FakeIpServer server("127.0.0.12", Reply("C0 A8 01 0A", "18 15 00 00"), 0);
    uint8_t address[4];
    int32_t port = kCallersPort;
    ASSERT_EQ(QueryIpServer("127.0.0.12", kMac, address, &port), 1);
    const std::string expected = "INF2" +
                                 std::string(reinterpret_cast<const char*>(kIpServerClientId), 6) +
                                 Hex("00 1A 2B 3C 4D 5E") + std::string(16, '\0');
    EXPECT_EQ(server.request, expected);
}

TEST(IpServerLookup, RefusedConnectionGivesConnectError) {
    uint8_t address[4] = {};
    int32_t port = kCallersPort;
    // Nothing listens on 127.0.0.13:12333.
    EXPECT_EQ(QueryIpServer("127.0.0.13", kMac, address, &port), LINK_ERR_CONNECT);
    EXPECT_EQ(port, kCallersPort);
}

// A viewer looks up on a worker thread that it may have to stop, as when its window
// closes: the lookup ends at the stop instead of waiting out its pause, and finds
// nothing even though the server has answered by then.
TEST(IpServerLookup, AStopDuringThePauseEndsTheLookupWithoutAResult) {
    test::LoopbackListener listener("127.0.0.15", IP_SERVER_PORT);
    ASSERT_TRUE(listener.ok());
    std::atomic<int> result{-1};
    WorkerThread worker;
    ASSERT_TRUE(worker.StartFunction([&](WorkerThread&) {
        uint8_t address[4];
        int32_t port = kCallersPort;
        result = QueryIpServer("127.0.0.15", kMac, address, &port);
        return 0;
    }));
    test::ScopedFd client(listener.Accept(test::kWaitLimitMs));
    // The request is in: the lookup has passed its send and pauses before its read.
    ASSERT_EQ(test::ReadFor(client.get(), 32, test::kWaitLimitMs).size(), 32u);
    const std::string reply = Reply("C0 A8 01 0A", "18 15 00 00");
    ASSERT_TRUE(test::WriteAll(client.get(), reply.data(), reply.size()));
    worker.Stop();
    EXPECT_EQ(result.load(), LINK_ERR_CONNECT);
}

}  // namespace
}  // namespace tavik
