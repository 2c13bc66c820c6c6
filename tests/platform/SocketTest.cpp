/*
 * Checks the socket helpers over real loopback connections. The tests cover non-blocking connect
 * and the writable wait that reports how it went, receives and sends bounded by a deadline in
 * milliseconds, and RecvAvailable telling bytes, nothing and the end of the stream apart. They
 * also cover waits that a StopEvent's descriptor can end, and host resolution. ConnectedPair gives
 * most tests a connected client and its accepted server side. A test closes or resets the server
 * to make the peer go away.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/StopEvent.h"
#include "support/Loopback.h"

namespace tavik {
namespace {

using test::LoopbackListener;
using test::ScopedFd;

// A non-blocking client connected to a blocking server side on loopback.
struct ConnectedPair {
    LoopbackListener listener;
    ScopedFd client;
    ScopedFd server;

    // A non-blocking connect may not finish at once. The accept and the writable wait make sure
    // the client is connected before any test uses it.
    ConnectedPair() {
        client.Reset(CreateTcpSocket(SOCK_STREAM, 1));
        ConnectHost(client.get(), "127.0.0.1", listener.port());
        server.Reset(listener.Accept());
        EXPECT_EQ(WaitWritable(client.get(), 2000), 1);
    }
};

TEST(Socket, InvalidSocketFailsEveryCall) {
    char b[4];
    // The test expects each helper to fail on kInvalidSocket: false from the bool calls and -1
    // from the waits and transfers.
    EXPECT_FALSE(CloseTcpSocket(kInvalidSocket));
    EXPECT_FALSE(ConnectAddress(kInvalidSocket, 0, 1));
    EXPECT_FALSE(ConnectHost(kInvalidSocket, "127.0.0.1", 1));
    EXPECT_EQ(WaitReadable(kInvalidSocket, 0), -1);
    EXPECT_EQ(WaitWritable(kInvalidSocket, 0), -1);
    EXPECT_EQ(RecvWithDeadline(kInvalidSocket, b, 4, 0), -1);
    EXPECT_EQ(SendWithDeadline(kInvalidSocket, b, 4, 0), -1);
}

TEST(Socket, ReceiveWithDeadlineZeroOnEmptySocketReturnsAtOnce) {
    ConnectedPair pair;
    char b[16];
    const uint32_t start = NowMs();
    // With deadline 0 and nothing queued, the call returns 0 bytes instead of blocking.
    EXPECT_EQ(RecvWithDeadline(pair.client.get(), b, 16, 0), 0);
    EXPECT_LT(ElapsedMs(start, NowMs()), 1000u);  // no wait at all; generous for busy machines
}

TEST(Socket, ReceiveWithDeadlineZeroAfterPeerClosedLooksEmpty) {
    ConnectedPair pair;
    // Reset with no argument closes the server side. With deadline 0, the client then reads 0
    // bytes, the same result as for an empty socket.
    pair.server.Reset();
    char b[16];
    EXPECT_EQ(RecvWithDeadline(pair.client.get(), b, 16, 0), 0);
}

TEST(Socket, ReceiveReturnsTheHalfThatCameWhenTheDeadlinePasses) {
    ConnectedPair pair;
    ASSERT_TRUE(test::WriteAll(pair.server.get(), "abcd", 4));
    char b[8] = {};
    const uint32_t start = NowMs();
    // Only 4 of the 8 bytes asked for ever arrive. The call waits out the 500 ms deadline and
    // returns the partial count; the 450 ms floor allows for a coarse timer.
    EXPECT_EQ(RecvWithDeadline(pair.client.get(), b, 8, 500), 4);
    const uint32_t waited = ElapsedMs(start, NowMs());
    EXPECT_GE(waited, 450u);
    EXPECT_LT(waited, 3000u);
    EXPECT_EQ(std::memcmp(b, "abcd", 4), 0);
}

TEST(Socket, ReceiveStopsWaitingOnceThePeerHasClosed) {
    ConnectedPair pair;
    ASSERT_TRUE(test::WriteAll(pair.server.get(), "ab", 2));
    pair.server.Reset();
    char b[8] = {};
    const uint32_t start = NowMs();
    // Once the peer has closed, no more bytes can come, so the 2 that came are returned well
    // before the 3000 ms deadline.
    EXPECT_EQ(RecvWithDeadline(pair.client.get(), b, 8, 3000), 2);
    EXPECT_LT(ElapsedMs(start, NowMs()), 2000u);
}

TEST(Socket, ReceiveGathersBytesThatArriveInPieces) {
    ConnectedPair pair;
    ASSERT_TRUE(test::WriteAll(pair.server.get(), "ab", 2));
    std::thread later([&] {
        SleepMs(50);
        test::WriteAll(pair.server.get(), "cd", 2);
    });
    char b[4] = {};
    // Two bytes are there at once and two come 50 ms later. The call keeps gathering until all 4
    // are in or 2000 ms pass.
    EXPECT_EQ(RecvWithDeadline(pair.client.get(), b, 4, 2000), 4);
    later.join();
    EXPECT_EQ(std::memcmp(b, "abcd", 4), 0);
}

TEST(Socket, SendWithDeadlineZeroReturnsWhatTheFullBufferAccepted) {
    ConnectedPair pair;
    // The test expects an 8 MiB send with deadline 0 to be more than the connection takes at once,
    // so the count returned is below the size.
    std::vector<char> big(8 << 20, 'x');
    const int sent =
        SendWithDeadline(pair.client.get(), big.data(), static_cast<int>(big.size()), 0);
    EXPECT_GE(sent, 0);
    EXPECT_LT(sent, static_cast<int>(big.size()));
    // Once the buffer is full a further send accepts nothing rather than failing.
    EXPECT_GE(SendWithDeadline(pair.client.get(), big.data(), 1 << 20, 0), 0);
}

TEST(Socket, SendToAPeerThatHasGoneFailsWithoutEndingTheProcess) {
    ConnectedPair pair;
    // The server side is closed before any send. A send to a closed peer can still succeed until
    // the peer's reset comes back, so the loop tries up to 50 times, 5 ms apart, until one returns
    // -1.
    pair.server.Reset();
    std::vector<char> data(64 << 10, 'x');
    int result = 0;
    for (int i = 0; i < 50 && result >= 0; ++i) {
        result = SendWithDeadline(pair.client.get(), data.data(), static_cast<int>(data.size()), 0);
        SleepMs(5);
    }
    EXPECT_EQ(result, -1);
}

TEST(Socket, RefusedConnectIsNeverWritable) {
    int port;
    {
        // The listener closes at the end of this scope. That leaves a loopback port on which
        // nothing listens, so a connect there is refused.
        LoopbackListener closedAgain;
        port = closedAgain.port();
    }
    ScopedFd s(CreateTcpSocket(SOCK_STREAM, 1));
    ConnectHost(s.get(), "127.0.0.1", static_cast<uint16_t>(port));
    const int r = WaitWritable(s.get(), 10000);
    // The test accepts a timeout (0) or an error (-1) from the wait, but never writable (1).
    EXPECT_TRUE(r == 0 || r == -1) << r;
}

TEST(Socket, UnresolvableNameIsReportedByTheWaitNotTheConnect) {
    // A label longer than 63 characters cannot be put in a DNS query, so the resolver
    // fails without asking any name server: the test sends nothing off this machine.
    const std::string unresolvable = std::string(70, 'x') + ".invalid";
    ScopedFd s(CreateTcpSocket(SOCK_STREAM, 1));
    // ConnectHost's result is not checked here: the test expects the failed lookup to show in the
    // writable wait instead.
    ConnectHost(s.get(), unresolvable.c_str(), 5400);
    EXPECT_NE(WaitWritable(s.get(), 2000), 1);
}

TEST(Socket, WritableAfterConnectToAListener) {
    LoopbackListener listener;
    ScopedFd s(CreateTcpSocket(SOCK_STREAM, 1));
    EXPECT_TRUE(ConnectHost(s.get(), "127.0.0.1", listener.port()));
    EXPECT_EQ(WaitWritable(s.get(), 2000), 1);
    // The descriptor is taken out of the ScopedFd with release before CloseTcpSocket closes it,
    // and the test expects true from that close.
    EXPECT_TRUE(CloseTcpSocket(s.release()));
}

struct RecvCase {
    const char* name;
    const char* sent;  // by the peer before it ends
    int ending;        // 0 stays open, 1 closes, 2 resets
    int result;        // of RecvAvailable for 8 bytes
};

class RecvAvailableTest : public ::testing::TestWithParam<RecvCase> {};

TEST_P(RecvAvailableTest, TellsBytesNothingAndTheEndApart) {
    const RecvCase& c = GetParam();
    ConnectedPair pair;
    ASSERT_TRUE(test::WriteAll(pair.server.get(), c.sent, std::strlen(c.sent)));
    if (c.ending == 2) {
        // SO_LINGER switched on with a zero timeout makes close send a reset instead of an orderly
        // shutdown; this gives the Reset case.
        const linger abort{1, 0};
        setsockopt(pair.server.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    // In the closing and reset cases, the test waits until the client is readable, so the peer's
    // ending has arrived before RecvAvailable runs.
    if (c.ending != 0) {
        pair.server.Reset();
        // Whatever the peer did has arrived once the socket reports it.
        ASSERT_EQ(WaitReadableOrStop(pair.client.get(), 5000, -1), 1);
    } else if (*c.sent != '\0') {
        // With the stream still open, only sent bytes need waiting for; in the Nothing case there
        // is nothing to wait for.
        ASSERT_EQ(WaitReadable(pair.client.get(), 5000), 1);
    }
    char b[8] = {};
    // From the table: the count of bytes read, 0 when an open stream has none, and -1 at a close
    // or reset once any bytes sent before it are gone, as BytesBeforeTheClose returning 2 shows.
    EXPECT_EQ(RecvAvailable(pair.client.get(), b, 8), c.result);
}

INSTANTIATE_TEST_SUITE_P(Table, RecvAvailableTest,
                         ::testing::Values(RecvCase{"Bytes", "abc", 0, 3},
                                           RecvCase{"Nothing", "", 0, 0},
                                           RecvCase{"OrderlyClose", "", 1, -1},
                                           RecvCase{"BytesBeforeTheClose", "ab", 1, 2},
                                           RecvCase{"Reset", "", 2, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Socket, AReadableWaitEndsOnTheStopRequest) {
    ConnectedPair pair;
    StopEvent stop;
    // With the stop unset and no data, timeout 0 returns 0 at once.
    EXPECT_EQ(WaitReadableOrStop(pair.client.get(), 0, stop.Fd()), 0);
    // The setter may run before the wait or during it; either way, the wait below must return
    // kWaitStopped.
    std::thread setter([&] { stop.Set(); });
    // Generous bound: the wait must end on the Set, however late it runs.
    EXPECT_EQ(WaitReadableOrStop(pair.client.get(), 20000, stop.Fd()), kWaitStopped);
    setter.join();
}

struct HostCase {
    const char* name;
    std::string host;
    bool stopSet;
    int result;
    const char* address;  // when found
};

class ResolveHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(ResolveHostTest, FindsTheAddressOrSaysWhyNot) {
    const HostCase& c = GetParam();
    StopEvent stop;
    if (c.stopSet) {
        stop.Set();
    }
    uint32_t address = 0;
    // The test expects a set stop to abandon a name lookup but not a dotted address, which needs
    // no lookup.
    EXPECT_EQ(ResolveHost(c.host.c_str(), 10000, stop.Fd(), &address), c.result);
    if (c.result == 1) {
        in_addr expected{};
        // inet_pton gives network byte order, so address is expected in that order too.
        inet_pton(AF_INET, c.address, &expected);
        EXPECT_EQ(address, expected.s_addr);
    }
}

// Result 1 means found, 0 means not found and kWaitStopped means the lookup was abandoned.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolveHostTest,
    ::testing::Values(HostCase{"Dotted", "127.0.0.7", false, 1, "127.0.0.7"},
                      HostCase{"DottedNeedsNoLookupEvenWhenStopping", "127.0.0.7", true, 1,
                               "127.0.0.7"},
                      HostCase{"Localhost", "localhost", false, 1, "127.0.0.1"},
                      HostCase{"LookupAbandonedOnAStop", "localhost", true, kWaitStopped, ""},
                      HostCase{"Empty", "", false, 0, ""},
                      // Too long a label for a DNS query: fails without asking a server.
                      HostCase{"Unknown", std::string(70, 'x') + ".invalid", false, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik
