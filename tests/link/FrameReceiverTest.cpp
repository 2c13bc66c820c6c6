#include "link/FrameReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "support/Loopback.h"

namespace tavik {
namespace {

using test::Hex;

struct Received {
    uint8_t type;
    uint8_t subtype;
    std::string payload;
};

class RecordingSink : public FrameSink {
public:
    void DispatchFrame(const uint8_t* header, const uint8_t* payload) override {
        const int length = header[2] | header[3] << 8;  // host order after the rewrite
        frames.push_back({header[0], header[1],
                          std::string(reinterpret_cast<const char*>(payload), length)});
    }
    std::vector<Received> frames;
};

// A frame built independently of the sender: big-endian length, little-endian CRC.
std::string Frame(uint8_t type, uint8_t subtype, const std::string& payload) {
    std::string f = "HEAD";
    f.push_back(static_cast<char>(type));
    f.push_back(static_cast<char>(subtype));
    f.push_back(static_cast<char>(payload.size() >> 8));
    f.push_back(static_cast<char>(payload.size() & 0xFF));
    f += payload;
    const uint32_t crc = Crc32Update(0, reinterpret_cast<const uint8_t*>(f.data()) + 4,
                                     static_cast<int>(f.size()) - 4);
    for (int i = 0; i < 4; ++i) {
        f.push_back(static_cast<char>(crc >> (8 * i)));
    }
    return f;
}

// A FrameReceiver on a non-blocking socket whose peer is a plain blocking socket.
class FrameReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        SocketHandle s = CreateTcpSocket(SOCK_STREAM, 1);
        ConnectHost(s, "127.0.0.1", listener_.port());
        peer_.Reset(listener_.Accept());
        ASSERT_GE(peer_.get(), 0);
        ASSERT_EQ(WaitWritable(s, 2000), 1);
        receiver_.Attach(s);
    }

    void PeerSends(const std::string& bytes) {
        ASSERT_TRUE(test::WriteAll(peer_.get(), bytes.data(), bytes.size()));
    }

    // Steps the machine until the line has been quiet for a while (bounded).
    void Drain() {
        int quiet = 0;
        const uint32_t start = NowMs();
        while (quiet < 30 && ElapsedMs(start, NowMs()) < 5000) {
            if (receiver_.ReceiveStep() == 0) {
                ++quiet;
                SleepMs(1);
            } else {
                quiet = 0;
            }
        }
    }

    std::string PeerReads(size_t n) { return test::ReadFor(peer_.get(), n, 2000); }

    test::LoopbackListener listener_;
    test::ScopedFd peer_;
    RecordingSink sink_;
    FrameReceiver receiver_{&sink_};
};

TEST_F(FrameReceiverTest, SelectChannelOneIsTheFourteenBytesOnTheWire) {
    const uint8_t payload[] = {0x01, 0x00};
    ASSERT_TRUE(receiver_.SendPacket(MSG_SELECT_CHANNEL, 0, payload, 2));
    EXPECT_EQ(PeerReads(14), Hex("48 45 41 44 06 00 00 02 01 00 C2 B7 58 8B"));
}

TEST_F(FrameReceiverTest, MessageOf1025BytesGoesOutAsFourFrames) {
    std::string message(1025, '\0');
    for (size_t i = 0; i < message.size(); ++i) {
        message[i] = static_cast<char>(i * 7);
    }
    ASSERT_TRUE(receiver_.SendPacket(4, 0x11, reinterpret_cast<const uint8_t*>(message.data()),
                                     static_cast<int>(message.size())));
    const std::string expected = Frame(4, FRAG_BEGIN, Hex("01 04 00 00")) +
                                 Frame(4, FRAG_DATA, message.substr(0, 1024)) +
                                 Frame(4, FRAG_DATA, message.substr(1024)) +
                                 Frame(4, FRAG_END, Hex("01 04 00 00"));
    EXPECT_EQ(PeerReads(expected.size()), expected);
}

TEST_F(FrameReceiverTest, MessageOf1024BytesIsOneFrameWithTheCallersSubtype) {
    const std::string message(1024, 'm');
    ASSERT_TRUE(receiver_.SendPacket(9, 0x05, reinterpret_cast<const uint8_t*>(message.data()), 1024));
    EXPECT_EQ(PeerReads(1036), Frame(9, 0x05, message));
}

TEST_F(FrameReceiverTest, SendAfterCloseFails) {
    receiver_.CloseSocket();
    const uint8_t b = 0;
    EXPECT_FALSE(receiver_.SendPacket(6, 0, &b, 1));
}

TEST_F(FrameReceiverTest, FramesOfLengthZeroAnd1024AreDispatchedWithHostOrderLength) {
    PeerSends(Frame(63, 0, "") + Frame(3, 0x40, std::string(1024, 'v')));
    Drain();
    ASSERT_EQ(sink_.frames.size(), 2u);
    EXPECT_EQ(sink_.frames[0].type, 63);
    EXPECT_EQ(sink_.frames[0].payload, "");
    EXPECT_EQ(sink_.frames[1].subtype, 0x40);
    EXPECT_EQ(sink_.frames[1].payload, std::string(1024, 'v'));
}

TEST_F(FrameReceiverTest, HeaderAnnouncing1025IsDroppedAndTheNextWindowIsHunted) {
    // The bad header is 8 bytes, so the good frame behind it starts on a window.
    PeerSends("HEAD" + Hex("03 00 04 01") + Frame(6, 0, Hex("02 00")));
    Drain();
    ASSERT_EQ(sink_.frames.size(), 1u);
    EXPECT_EQ(sink_.frames[0].payload, Hex("02 00"));
    EXPECT_EQ(receiver_.state(), FrameReceiver::HUNT);
}

struct GarbageCase {
    std::string garbage;
    size_t framesSeen;  // of the two frames sent behind it
};

class HuntWindows : public FrameReceiverTest, public ::testing::WithParamInterface<GarbageCase> {};

TEST_P(HuntWindows, MagicIsFoundOnlyOnFourByteWindows) {
    const std::string first = Frame(6, 0, Hex("01 00"));   // 14 bytes
    const std::string second = Frame(6, 0, Hex("02 00"));  // 14 bytes
    PeerSends(GetParam().garbage + first + second);
    Drain();
    EXPECT_EQ(sink_.frames.size(), GetParam().framesSeen);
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
    EXPECT_EQ(receiver_.ReceiveStep(), 0);
}

TEST(FrameReceiverBitFlips, AnySingleFlippedBitMakesTheFrameVanish) {
    const std::string good = Frame(6, 0, Hex("01 00"));
    for (size_t bit = 0; bit < good.size() * 8; ++bit) {
        test::LoopbackListener listener;
        SocketHandle s = CreateTcpSocket(SOCK_STREAM, 1);
        ConnectHost(s, "127.0.0.1", listener.port());
        test::ScopedFd peer(listener.Accept());
        ASSERT_EQ(WaitWritable(s, 2000), 1);
        RecordingSink sink;
        FrameReceiver receiver(&sink);
        receiver.Attach(s);

        std::string bad = good;
        bad[bit / 8] = static_cast<char>(bad[bit / 8] ^ (1 << (bit % 8)));
        ASSERT_TRUE(test::WriteAll(peer.get(), bad.data(), bad.size()));
        int quiet = 0;
        const uint32_t start = NowMs();
        while (quiet < 20 && ElapsedMs(start, NowMs()) < 3000) {
            if (receiver.ReceiveStep() == 0) {
                ++quiet;
                SleepMs(1);
            } else {
                quiet = 0;
            }
        }
        EXPECT_TRUE(sink.frames.empty()) << "bit " << bit;
    }
}

}  // namespace
}  // namespace tavik
