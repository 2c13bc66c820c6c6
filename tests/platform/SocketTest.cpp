#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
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

    ConnectedPair() {
        client.Reset(CreateTcpSocket(SOCK_STREAM, 1));
        ConnectHost(client.get(), "127.0.0.1", listener.port());
        server.Reset(listener.Accept());
        EXPECT_EQ(WaitWritable(client.get(), 2000), 1);
    }
};

TEST(Socket, InvalidSocketFailsEveryCall) {
    char b[4];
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
    EXPECT_EQ(RecvWithDeadline(pair.client.get(), b, 16, 0), 0);
    EXPECT_LT(ElapsedMs(start, NowMs()), 1000u);  // no wait at all; generous for busy machines
}

TEST(Socket, ReceiveWithDeadlineZeroAfterPeerClosedLooksEmpty) {
    ConnectedPair pair;
    pair.server.Reset();
    char b[16];
    EXPECT_EQ(RecvWithDeadline(pair.client.get(), b, 16, 0), 0);
}

TEST(Socket, ReceiveReturnsTheHalfThatCameWhenTheDeadlinePasses) {
    ConnectedPair pair;
    ASSERT_TRUE(test::WriteAll(pair.server.get(), "abcd", 4));
    char b[8] = {};
    const uint32_t start = NowMs();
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
    EXPECT_EQ(RecvWithDeadline(pair.client.get(), b, 4, 2000), 4);
    later.join();
    EXPECT_EQ(std::memcmp(b, "abcd", 4), 0);
}

TEST(Socket, SendWithDeadlineZeroReturnsWhatTheFullBufferAccepted) {
    ConnectedPair pair;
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
        LoopbackListener closedAgain;
        port = closedAgain.port();
    }
    ScopedFd s(CreateTcpSocket(SOCK_STREAM, 1));
    ConnectHost(s.get(), "127.0.0.1", static_cast<uint16_t>(port));
    const int r = WaitWritable(s.get(), 10000);
    EXPECT_TRUE(r == 0 || r == -1) << r;
}

TEST(Socket, UnresolvableNameIsReportedByTheWaitNotTheConnect) {
    // A label longer than 63 characters cannot be put in a DNS query, so the resolver
    // fails without asking any name server: the test sends nothing off this machine.
    const std::string unresolvable = std::string(70, 'x') + ".invalid";
    ScopedFd s(CreateTcpSocket(SOCK_STREAM, 1));
    ConnectHost(s.get(), unresolvable.c_str(), 5400);
    EXPECT_NE(WaitWritable(s.get(), 2000), 1);
}

TEST(Socket, WritableAfterConnectToAListener) {
    LoopbackListener listener;
    ScopedFd s(CreateTcpSocket(SOCK_STREAM, 1));
    EXPECT_TRUE(ConnectHost(s.get(), "127.0.0.1", listener.port()));
    EXPECT_EQ(WaitWritable(s.get(), 2000), 1);
    EXPECT_TRUE(CloseTcpSocket(s.release()));
}

}  // namespace
}  // namespace tavik
