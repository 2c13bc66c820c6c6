#include "media/TalkCapture.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/FrameReceiver.h"
#include "media/Adpcm.h"
#include "media/PacedSampleInput.h"
#include "platform/Clock.h"
#include "platform/SoundDevices.h"
#include "platform/StopEvent.h"
#include "support/FrameBytes.h"
#include "support/Loopback.h"

namespace tavik {
namespace {

// Stands in for a microphone: delivers exactly the samples the test queues, and
// nothing once closed.
struct CaptureSource {
    std::mutex lock;
    std::deque<int16_t> pending;
    bool open = false;
    bool started = false;
    bool closed = false;

    void Deliver(const std::vector<int16_t>& samples) {
        std::lock_guard<std::mutex> guard(lock);
        pending.insert(pending.end(), samples.begin(), samples.end());
    }
};

class FakeInput : public SoundInput {
public:
    explicit FakeInput(std::shared_ptr<CaptureSource> source, bool opens = true)
        : source_(std::move(source)), opens_(opens) {}
    bool Open(const SoundFormat& format) override {
        std::lock_guard<std::mutex> guard(source_->lock);
        source_->open = opens_ && format.rate == 8000 && format.channels == 1 && format.bits == 16;
        return source_->open;
    }
    bool Start() override {
        std::lock_guard<std::mutex> guard(source_->lock);
        source_->started = source_->open;
        return source_->started;
    }
    int Read(int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs) override {
        const uint32_t start = NowMs();
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(source_->lock);
                if (!source_->open) {
                    return -1;
                }
                int n = 0;
                while (n < frames && !source_->pending.empty()) {
                    samples[n++] = source_->pending.front();
                    source_->pending.pop_front();
                }
                if (n > 0) {
                    return n;
                }
            }
            if ((stop != nullptr && stop->IsSet()) || ElapsedMs(start, NowMs()) >= timeoutMs) {
                return 0;
            }
            SleepMs(1);
        }
    }
    void Close() override {
        std::lock_guard<std::mutex> guard(source_->lock);
        source_->open = false;
        source_->closed = true;
    }

private:
    std::shared_ptr<CaptureSource> source_;
    bool opens_;
};

// The capture sends through a FrameReceiver on one end of a loopback connection; a
// second FrameReceiver on the other end cuts what arrives back into messages.
class TalkCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        SocketHandle s = CreateTcpSocket(SOCK_STREAM, 1);
        ConnectHost(s, "127.0.0.1", listener_.port());
        const int peer = listener_.Accept();
        ASSERT_GE(peer, 0);
        fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
        ASSERT_EQ(WaitWritable(s, 2000), 1);
        sender_.Attach(s);
        dvr_.Attach(peer);
    }

    // Receives for up to waitMs, returning early once count messages are in.
    const std::vector<test::Received>& Receive(size_t count, uint32_t waitMs) {
        const uint32_t start = NowMs();
        while (sink_.frames.size() < count && ElapsedMs(start, NowMs()) < waitMs) {
            if (dvr_.ReceiveStep() == 0) {
                SleepMs(1);
            }
        }
        return sink_.frames;
    }

    std::unique_ptr<TalkCapture> MakeCapture(bool opens = true) {
        return std::make_unique<TalkCapture>(&sender_, std::make_unique<FakeInput>(source_, opens));
    }

    test::LoopbackListener listener_;
    FrameReceiver sender_;
    test::RecordingSink sink_;
    FrameReceiver dvr_{&sink_};
    std::shared_ptr<CaptureSource> source_ = std::make_shared<CaptureSource>();
};

std::vector<int16_t> Ramp(int count, int first, int step) {
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(first + i * step);
    }
    return samples;
}

TEST_F(TalkCaptureTest, OneFilledBufferIsOne512ByteTalkMessage) {
    auto capture = MakeCapture();
    ASSERT_TRUE(capture->Open());
    capture->Start();
    EXPECT_TRUE(capture->IsCapturing());
    const std::vector<int16_t> samples = Ramp(TalkCapture::kBufferSamples, -3000, 9);
    source_->Deliver(samples);

    const auto& messages = Receive(2, 500);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, MSG_TALK_AUDIO);
    EXPECT_EQ(messages[0].subtype, 0);
    ASSERT_EQ(messages[0].payload.size(), 512u);
    const auto* blocks = reinterpret_cast<const uint8_t*>(messages[0].payload.data());
    EXPECT_EQ(static_cast<int16_t>(blocks[0] | blocks[1] << 8), -3000);
    EXPECT_EQ(blocks[2], 0);  // a fresh encoder starts at index 0
    // Every block header carries its own first sample.
    for (int b = 0; b < 32; ++b) {
        EXPECT_EQ(static_cast<int16_t>(blocks[16 * b] | blocks[16 * b + 1] << 8), samples[24 * b])
            << b;
    }
    // And the sound comes back close to what was captured.
    AdpcmState decoder;
    int16_t decoded[24];
    AdpcmDecodeBlock(decoder, blocks + 16 * 31, decoded, 16);
    EXPECT_NEAR(decoded[23], samples[767], 40);
}

TEST_F(TalkCaptureTest, SilenceFromAFreshCaptureIsAllZeroBlocks) {
    auto capture = MakeCapture();
    ASSERT_TRUE(capture->Open());
    capture->Start();
    source_->Deliver(std::vector<int16_t>(TalkCapture::kBufferSamples, 0));
    const auto& messages = Receive(1, 2000);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].payload, std::string(512, '\0'));
}

TEST_F(TalkCaptureTest, PartialBufferIsNotSentUntilItFills) {
    auto capture = MakeCapture();
    ASSERT_TRUE(capture->Open());
    capture->Start();
    source_->Deliver(Ramp(500, 0, 1));
    EXPECT_TRUE(Receive(1, 200).empty());
    source_->Deliver(Ramp(268 + 768, 500, 1));
    const auto& messages = Receive(2, 2000);
    ASSERT_EQ(messages.size(), 2u);
    const auto* second = reinterpret_cast<const uint8_t*>(messages[1].payload.data());
    EXPECT_EQ(second[0] | second[1] << 8, 768);
}

TEST_F(TalkCaptureTest, AfterStopNothingIsSentAndTheDeviceIsClosed) {
    auto capture = MakeCapture();
    ASSERT_TRUE(capture->Open());
    capture->Start();
    source_->Deliver(Ramp(TalkCapture::kBufferSamples, 0, 1));
    ASSERT_EQ(Receive(1, 2000).size(), 1u);

    capture->Stop();
    EXPECT_FALSE(capture->IsCapturing());
    EXPECT_TRUE(source_->closed);
    source_->Deliver(Ramp(TalkCapture::kBufferSamples, 0, 1));
    EXPECT_EQ(Receive(2, 200).size(), 1u);
    // A Start after Stop needs the device opened again.
    capture->Start();
    EXPECT_FALSE(capture->IsCapturing());
}

TEST_F(TalkCaptureTest, UnopenableDeviceSendsNothing) {
    auto capture = MakeCapture(false);
    EXPECT_FALSE(capture->Open());
    capture->Start();
    EXPECT_FALSE(capture->IsCapturing());
    source_->Deliver(Ramp(TalkCapture::kBufferSamples, 0, 1));
    EXPECT_TRUE(Receive(1, 200).empty());
}

TEST_F(TalkCaptureTest, DestroyingACapturingObjectStopsIt) {
    auto capture = MakeCapture();
    ASSERT_TRUE(capture->Open());
    capture->Start();
    capture.reset();
    EXPECT_TRUE(source_->closed);
}

TEST_F(TalkCaptureTest, FileSamplesFedInRealTimeGoOutWhole) {
    const std::vector<int16_t> samples = Ramp(1000, 100, 3);
    auto input = std::make_unique<PacedSampleInput>(samples, 8000, TalkCapture::kBufferSamples);
    PacedSampleInput* file = input.get();
    TalkCapture capture(&sender_, std::move(input));
    ASSERT_TRUE(capture.Open());
    capture.Start();
    const uint32_t start = NowMs();
    while (!file->Finished() && ElapsedMs(start, NowMs()) < 5000) {
        SleepMs(5);
    }
    const auto& messages = Receive(2, 2000);
    capture.Stop();
    ASSERT_EQ(messages.size(), 2u);
    const auto* second = reinterpret_cast<const uint8_t*>(messages[1].payload.data());
    EXPECT_EQ(second[0] | second[1] << 8, samples[768]);
}

TEST(TalkCaptureNoSender, EncodesButSendsNothing) {
    auto source = std::make_shared<CaptureSource>();
    TalkCapture capture(nullptr, std::make_unique<FakeInput>(source));
    ASSERT_TRUE(capture.Open());
    capture.Start();
    source->Deliver(Ramp(TalkCapture::kBufferSamples, 0, 1));
    const uint32_t start = NowMs();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(source->lock);
            if (source->pending.empty() || ElapsedMs(start, NowMs()) > 2000) {
                break;
            }
        }
        SleepMs(1);
    }
    capture.Stop();
    EXPECT_TRUE(source->pending.empty());
}

TEST(TalkCaptureSettings, ConfiguredNoneMeansNoDevice) {
    SoundDevices::SetInputName(SoundDevices::kNoDevice);
    TalkCapture capture(nullptr);
    EXPECT_FALSE(capture.Open());
    SoundDevices::SetInputName(SoundDevices::kDefaultName);
}

TEST(TalkCaptureSettings, ConfiguredDeviceComesFromTheFactory) {
    auto source = std::make_shared<CaptureSource>();
    SoundDevices::SetInputFactory(
        [&](const std::string&) { return std::make_unique<FakeInput>(source); });
    {
        TalkCapture capture(nullptr);
        EXPECT_TRUE(capture.Open());
        capture.Start();
        EXPECT_TRUE(source->started);
    }
    SoundDevices::SetInputFactory(nullptr);
    EXPECT_TRUE(source->closed);
}

}  // namespace
}  // namespace tavik
