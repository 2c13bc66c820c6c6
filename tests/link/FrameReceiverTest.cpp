#include "link/FrameReceiver.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/WorkerThread.h"
#include "support/FrameBytes.h"
#include "support/Loopback.h"
#include "support/WaitUntil.h"

namespace tavik {
namespace {

using test::Hex;
using test::WireFrame;

// A FrameReceiver on a non-blocking socket whose peer is a plain blocking socket.
struct LinkedReceiver {
    LinkedReceiver() {
        SocketHandle s = CreateTcpSocket(SOCK_STREAM, 1);
        ConnectHost(s, "127.0.0.1", listener.port());
        peer.Reset(listener.Accept());
        connected = peer.get() >= 0 && WaitWritable(s, 2000) == 1;
        receiver.Attach(s);
    }

    // Steps the machine until the line has been quiet for a while (bounded).
    void Drain() {
        int quiet = 0;
        const uint32_t start = NowMs();
        while (quiet < 30 && ElapsedMs(start, NowMs()) < 5000) {
            if (receiver.ReceiveStep() <= 0) {
                ++quiet;
                SleepMs(1);
            } else {
                quiet = 0;
            }
        }
    }

    test::LoopbackListener listener;
    test::ScopedFd peer;
    bool connected = false;
    test::RecordingSink sink;
    FrameReceiver receiver{&sink};
};

class FrameReceiverTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(link_.connected); }

    void PeerSends(const std::string& bytes) {
        ASSERT_TRUE(test::WriteAll(link_.peer.get(), bytes.data(), bytes.size()));
    }
    void Drain() { link_.Drain(); }
    std::string PeerReads(size_t n) { return test::ReadFor(link_.peer.get(), n, 2000); }

    LinkedReceiver link_;
};

TEST_F(FrameReceiverTest, SelectChannelOneIsTheFourteenBytesOnTheWire) {
    const uint8_t payload[] = {0x01, 0x00};
    ASSERT_TRUE(link_.receiver.SendPacket(MSG_SELECT_CHANNEL, 0, payload, 2));
    EXPECT_EQ(PeerReads(14), Hex("48 45 41 44 06 00 00 02 01 00 C2 B7 58 8B"));
}

TEST_F(FrameReceiverTest, MessageOf1025BytesGoesOutAsFourFrames) {
    std::string message(1025, '\0');
    for (size_t i = 0; i < message.size(); ++i) {
        message[i] = static_cast<char>(i * 7);
    }
    ASSERT_TRUE(link_.receiver.SendPacket(4, 0x11, reinterpret_cast<const uint8_t*>(message.data()),
                                          static_cast<int>(message.size())));
    const std::string expected = WireFrame(4, FRAG_BEGIN, Hex("01 04 00 00")) +
                                 WireFrame(4, FRAG_DATA, message.substr(0, 1024)) +
                                 WireFrame(4, FRAG_DATA, message.substr(1024)) +
                                 WireFrame(4, FRAG_END, Hex("01 04 00 00"));
    EXPECT_EQ(PeerReads(expected.size()), expected);
}

TEST_F(FrameReceiverTest, MessageOf1024BytesIsOneFrameWithTheCallersSubtype) {
    const std::string message(1024, 'm');
    ASSERT_TRUE(
        link_.receiver.SendPacket(9, 0x05, reinterpret_cast<const uint8_t*>(message.data()), 1024));
    EXPECT_EQ(PeerReads(1036), WireFrame(9, 0x05, message));
}

// Queued messages go on the wire exactly as sent ones, fragments and all, once the
// receiving thread's SendQueued writes them.
TEST_F(FrameReceiverTest, AQueuedMessageGoesOutAsASentOneWouldAtTheNextSendQueued) {
    std::string message(1025, '\0');
    for (size_t i = 0; i < message.size(); ++i) {
        message[i] = static_cast<char>(i * 7);
    }
    const uint8_t select[] = {0x01, 0x00};
    ASSERT_TRUE(link_.receiver.QueuePacket(MSG_SELECT_CHANNEL, 0, select, 2));
    ASSERT_TRUE(link_.receiver.QueuePacket(4, 0x11,
                                           reinterpret_cast<const uint8_t*>(message.data()),
                                           static_cast<int>(message.size())));
    EXPECT_TRUE(link_.receiver.QueueReady().IsSet());
    EXPECT_TRUE(link_.receiver.HasQueued());
    ASSERT_TRUE(link_.receiver.SendQueued());
    EXPECT_FALSE(link_.receiver.HasQueued());
    const std::string expected = Hex("48 45 41 44 06 00 00 02 01 00 C2 B7 58 8B") +
                                 WireFrame(4, FRAG_BEGIN, Hex("01 04 00 00")) +
                                 WireFrame(4, FRAG_DATA, message.substr(0, 1024)) +
                                 WireFrame(4, FRAG_DATA, message.substr(1024)) +
                                 WireFrame(4, FRAG_END, Hex("01 04 00 00"));
    EXPECT_EQ(PeerReads(expected.size()), expected);
}

// A peer that reads nothing lets the queue fill to its limit; then messages are refused
// at once, and a message too large for the queue never gets in.
TEST_F(FrameReceiverTest, AQueueNobodySendsRefusesMessagesPastItsLimit) {
    const std::string message(1000, 'q');
    const auto queue = [&](int length) {
        return link_.receiver.QueuePacket(9, 0, reinterpret_cast<const uint8_t*>(message.data()),
                                          length);
    };
    size_t queued = 0;
    while (queue(1000)) {
        queued += kFrameOverheadBytes + 1000;
        ASSERT_LE(queued, FrameReceiver::kQueueLimitBytes);
    }
    EXPECT_GT(queued + kFrameOverheadBytes + 1000, FrameReceiver::kQueueLimitBytes);
    EXPECT_FALSE(queue(1000)) << "still full";
    EXPECT_FALSE(link_.receiver.QueuePacket(9, 0, nullptr, INT32_MAX));
}

TEST_F(FrameReceiverTest, SendAfterCloseFails) {
    link_.receiver.CloseSocket();
    const uint8_t b = 0;
    EXPECT_FALSE(link_.receiver.SendPacket(6, 0, &b, 1));
}

TEST_F(FrameReceiverTest, FramesOfLengthZeroAnd1024AreDispatchedWithHostOrderLength) {
    PeerSends(WireFrame(63, 0, "") + WireFrame(3, 0x40, std::string(1024, 'v')));
    Drain();
    ASSERT_EQ(link_.sink.frames.size(), 2u);
    EXPECT_EQ(link_.sink.frames[0].type, 63);
    EXPECT_EQ(link_.sink.frames[0].payload, "");
    EXPECT_EQ(link_.sink.frames[1].subtype, 0x40);
    EXPECT_EQ(link_.sink.frames[1].payload, std::string(1024, 'v'));
}

TEST_F(FrameReceiverTest, HeaderAnnouncing1025IsDroppedAndTheNextWindowIsHunted) {
    // The bad header is 8 bytes, so the good frame behind it starts on a window.
    PeerSends("HEAD" + Hex("03 00 04 01") + WireFrame(6, 0, Hex("02 00")));
    Drain();
    ASSERT_EQ(link_.sink.frames.size(), 1u);
    EXPECT_EQ(link_.sink.frames[0].payload, Hex("02 00"));
    EXPECT_EQ(link_.receiver.state(), FrameReceiver::HUNT);
}

struct GarbageCase {
    std::string garbage;
    size_t framesSeen;  // of the two frames sent behind it
};

class HuntWindows : public FrameReceiverTest, public ::testing::WithParamInterface<GarbageCase> {};

TEST_P(HuntWindows, MagicIsFoundOnlyOnFourByteWindows) {
    const std::string first = WireFrame(6, 0, Hex("01 00"));   // 14 bytes
    const std::string second = WireFrame(6, 0, Hex("02 00"));  // 14 bytes
    PeerSends(GetParam().garbage + first + second);
    Drain();
    EXPECT_EQ(link_.sink.frames.size(), GetParam().framesSeen);
}

INSTANTIATE_TEST_SUITE_P(
    Garbage, HuntWindows,
    ::testing::Values(GarbageCase{"", 2},
                      GarbageCase{"abcd", 2},           // one whole window of garbage
                      GarbageCase{"abcdefgh", 2},       // two windows
                      GarbageCase{"xy", 1},             // off the boundary: first frame lost,
                                                        // second lands on a window again
                      GarbageCase{"xyz", 0},            // 3 + 14: neither frame is aligned
                      GarbageCase{"HEA", 0}));

TEST_F(FrameReceiverTest, ReceiveStepReturnsZeroWhenNothingCame) {
    EXPECT_EQ(link_.receiver.ReceiveStep(), 0);
}

// A read that took everything lets the receive thread wait for the socket without a
// second read; a read that filled the buffer does not, as more is waiting.
TEST_F(FrameReceiverTest, AReadTellsWhetherItEmptiedTheSocket) {
    PeerSends(WireFrame(MSG_SELECT_CHANNEL, 0, Hex("01 00")));
    ASSERT_TRUE(test::WaitUntil([&] { return link_.receiver.ReceiveStep() == 1; }));
    EXPECT_TRUE(link_.receiver.Drained());

    // More than one read's buffer, all of it queued before the first read; sent without
    // blocking, so a socket that took less fails the test instead of hanging it.
    const int room = 1 << 20;
    setsockopt(link_.receiver.socket(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    setsockopt(link_.peer.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    const std::string junk(96 * 1024, 'x');
    ASSERT_EQ(send(link_.peer.get(), junk.data(), junk.size(), MSG_DONTWAIT | MSG_NOSIGNAL),
              static_cast<ssize_t>(junk.size()));
    int available = 0;
    ASSERT_TRUE(test::WaitUntil([&] {
        ioctl(link_.receiver.socket(), FIONREAD, &available);
        return available == static_cast<int>(junk.size());
    }));
    ASSERT_EQ(link_.receiver.ReceiveStep(), 1);
    EXPECT_FALSE(link_.receiver.Drained());
}

// What a watcher tells a silent link by: the time of the last bytes, and only of bytes.
TEST_F(FrameReceiverTest, LastReceiveTimeMovesOnlyWhenBytesCome) {
    const uint32_t attached = link_.receiver.LastReceiveMs();
    // The clock moves on first, so a time taken later is a later one.
    ASSERT_TRUE(test::WaitUntil([&] { return NowMs() != attached; }));
    EXPECT_EQ(link_.receiver.ReceiveStep(), 0);
    EXPECT_EQ(link_.receiver.LastReceiveMs(), attached);
    const uint32_t beforeSend = NowMs();
    PeerSends(WireFrame(MSG_SELECT_CHANNEL, 0, Hex("01 00")));
    ASSERT_TRUE(test::WaitUntil([&] { return link_.receiver.ReceiveStep() == 1; }));
    // At or after the send (an earlier time would read as an elapsed time of ~49 days).
    EXPECT_LE(ElapsedMs(beforeSend, link_.receiver.LastReceiveMs()),
              static_cast<uint32_t>(test::kWaitLimitMs));
}

TEST_F(FrameReceiverTest, MessagesFromTwoThreadsNeverInterleaveOnTheWire) {
    // Each message is fragmented into four frames; the wire must hold whole messages.
    constexpr int kPerThread = 500;
    const std::string a(2000, 'a');
    const std::string b(2000, 'b');
    std::atomic<int> ready{0};
    auto sendAll = [&](uint8_t type, const std::string& message) {
        ++ready;
        while (ready.load() < 2) {  // both start together, so their sends overlap
            std::this_thread::yield();
        }
        for (int i = 0; i < kPerThread; ++i) {
            link_.receiver.SendPacket(type, 0, reinterpret_cast<const uint8_t*>(message.data()),
                                      static_cast<int>(message.size()));
        }
    };
    const std::string wireA = WireFrame(40, FRAG_BEGIN, Hex("D0 07 00 00")) +
                              WireFrame(40, FRAG_DATA, a.substr(0, 1024)) +
                              WireFrame(40, FRAG_DATA, a.substr(1024)) +
                              WireFrame(40, FRAG_END, Hex("D0 07 00 00"));
    const std::string wireB = WireFrame(41, FRAG_BEGIN, Hex("D0 07 00 00")) +
                              WireFrame(41, FRAG_DATA, b.substr(0, 1024)) +
                              WireFrame(41, FRAG_DATA, b.substr(1024)) +
                              WireFrame(41, FRAG_END, Hex("D0 07 00 00"));
    std::thread first(sendAll, 40, a);
    std::thread second(sendAll, 41, b);
    const std::string wire = test::ReadFor(link_.peer.get(), 2 * kPerThread * wireA.size(), 10000);
    first.join();
    second.join();
    ASSERT_EQ(wire.size(), 2 * kPerThread * wireA.size());
    int seenA = 0;
    for (size_t at = 0; at < wire.size(); at += wireA.size()) {
        const std::string message = wire.substr(at, wireA.size());
        ASSERT_TRUE(message == wireA || message == wireB) << "torn message at byte " << at;
        seenA += message == wireA;
    }
    EXPECT_EQ(seenA, kPerThread);
}

TEST_F(FrameReceiverTest, SendToAPeerThatStopsReadingFailsInsteadOfHanging) {
    // The peer reads nothing, so the socket buffers fill and a send finds no room.
    const std::string message(1024, 'x');
    bool failed = false;
    for (int i = 0; i < 100000 && !failed; ++i) {  // far more than any socket buffer holds
        failed = !link_.receiver.SendPacket(9, 0, reinterpret_cast<const uint8_t*>(message.data()),
                                            static_cast<int>(message.size()));
    }
    EXPECT_TRUE(failed);
}

// A DVR on a slow line: it takes a little, then pauses, so a long message keeps making
// some progress and would take minutes to go out.
class TricklingPeer {
public:
    explicit TricklingPeer(int fd) : thread_([this, fd] { Drain(fd); }) {}
    ~TricklingPeer() {
        done_ = true;
        thread_.join();
    }
    TricklingPeer(const TricklingPeer&) = delete;
    TricklingPeer& operator=(const TricklingPeer&) = delete;
    size_t Taken() const { return taken_.load(); }

private:
    void Drain(int fd) {
        char buffer[4096];
        while (!done_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                const ssize_t r = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (r > 0) {
                    taken_ += static_cast<size_t>(r);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the slow line
        }
    }

    std::atomic<bool> done_{false};
    std::atomic<size_t> taken_{0};
    std::thread thread_;
};

TEST_F(FrameReceiverTest, StopEndsAWorkerWhoseSendTheDvrTakesSlowly) {
    // Small buffers, so each bite the peer takes makes room for the sender at once.
    const int small = 16384;
    setsockopt(link_.receiver.socket(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(link_.peer.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const std::string message(8 << 20, 'x');
    TricklingPeer peer(link_.peer.get());
    std::atomic<int> sent{-1};
    WorkerThread sender;
    ASSERT_TRUE(sender.StartFunction([&](WorkerThread&) {
        sent = link_.receiver.SendPacket(9, 0, reinterpret_cast<const uint8_t*>(message.data()),
                                         static_cast<int>(message.size()));
        return 0;
    }));
    // Far more than the buffers hold has gone through: the send is well under way.
    const uint32_t waitStart = NowMs();
    while (peer.Taken() < (256u << 10) && ElapsedMs(waitStart, NowMs()) < 60000) {
        SleepMs(5);
    }
    const uint32_t start = NowMs();
    sender.Stop();
    EXPECT_LT(ElapsedMs(start, NowMs()), 5000u);
    EXPECT_EQ(sent, 0);
}

struct HangUpCase {
    const char* name;
    bool reset;
};

class PeerHangsUp : public FrameReceiverTest, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(PeerHangsUp, ReceiveStepReportsTheLinkLostAndSendsFail) {
    if (!GetParam().reset) {
        PeerSends(WireFrame(6, 0, Hex("01 00")));  // what came before an orderly close counts
    } else {
        const linger abort{1, 0};
        setsockopt(link_.peer.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    link_.peer.Reset();
    int step = 0;
    const uint32_t start = NowMs();
    while ((step = link_.receiver.ReceiveStep()) >= 0 && ElapsedMs(start, NowMs()) < 5000) {
        WaitReadableOrStop(link_.receiver.socket(), 100, -1);
    }
    EXPECT_EQ(step, -1);
    EXPECT_TRUE(link_.receiver.LinkLost());
    EXPECT_EQ(link_.sink.frames.size(), GetParam().reset ? 0u : 1u);
    const uint8_t b = 0;
    EXPECT_FALSE(link_.receiver.SendPacket(6, 0, &b, 1));
}

INSTANTIATE_TEST_SUITE_P(Table, PeerHangsUp,
                         ::testing::Values(HangUpCase{"OrderlyClose", false},
                                           HangUpCase{"Reset", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts how often the receiver says its link ended.
class EndCountingSink : public FrameSink {
public:
    void DispatchFrame(const uint8_t*, const uint8_t*) override {}
    void LinkEnded() override { ++ends; }
    std::atomic<int> ends{0};
};

// A command sent after the DVR reset the connection reads as the lost link it is, even
// before the receiving side has come to the end of the stream; whoever finds the loss
// first tells the sink, and only once.
TEST(FrameReceiverLoss, ASendThatFindsTheConnectionResetReportsTheLinkLost) {
    test::LoopbackListener listener;
    EndCountingSink sink;
    FrameReceiver receiver(&sink);
    const SocketHandle s = CreateTcpSocket(SOCK_STREAM, 1);
    ConnectHost(s, "127.0.0.1", listener.port());
    test::ScopedFd peer(listener.Accept());
    ASSERT_EQ(WaitWritable(s, 2000), 1);
    receiver.Attach(s);
    const linger abort{1, 0};
    setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    peer.Reset();
    const uint8_t b = 0;
    ASSERT_TRUE(test::WaitUntil([&] { return !receiver.SendPacket(6, 0, &b, 1); }));
    EXPECT_TRUE(receiver.LinkLost());
    EXPECT_EQ(sink.ends.load(), 1);
    EXPECT_EQ(receiver.ReceiveStep(), -1);
    EXPECT_EQ(sink.ends.load(), 1);
}

TEST(FrameReceiverBitFlips, AnySingleFlippedBitMakesTheFrameVanish) {
    const std::string good = WireFrame(6, 0, Hex("01 00"));
    for (size_t bit = 0; bit < good.size() * 8; ++bit) {
        LinkedReceiver link;
        ASSERT_TRUE(link.connected);
        std::string bad = good;
        bad[bit / 8] = static_cast<char>(bad[bit / 8] ^ (1 << (bit % 8)));
        ASSERT_TRUE(test::WriteAll(link.peer.get(), bad.data(), bad.size()));
        link.Drain();
        EXPECT_TRUE(link.sink.frames.empty()) << "bit " << bit;
    }
}

}  // namespace
}  // namespace tavik
