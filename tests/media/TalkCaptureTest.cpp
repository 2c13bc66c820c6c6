/*
 * Drives TalkCapture with fake sound inputs and with a sender that records each message and when
 * it came. A TalkCapture takes a TalkSender and a SoundInput; it is opened, then started on a
 * capture thread. That thread reads samples, encodes each full buffer of kBufferSamples as ADPCM
 * and hands the sender one 512-byte message. CaptureSource carries samples from the test thread to
 * FakeInput on the capture thread under its mutex, and SentMessages carries messages back, with a
 * condition variable waking the waiting test. The tests expect Open before Start, Stop or
 * destruction to join the thread and close the device, and sending paced by the sample clock.
 */
#include "media/TalkCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/Adpcm.h"
#include "media/PacedSampleInput.h"
#include "platform/AlsaSoundInput.h"
#include "platform/Clock.h"
#include "platform/SoundDevices.h"
#include "platform/StopEvent.h"

namespace tavik {
namespace {

// Stands in for a microphone: delivers exactly the samples the test queues, and
// nothing once closed.
struct CaptureSource {
    // Guards every field below, because Deliver runs on the test thread while Read pops on the
    // capture thread.
    std::mutex lock;
    std::deque<int16_t> pending;
    bool open = false;
    bool started = false;
    // Stays true once Close ran, so a test can see the device was closed even after the capture is
    // gone.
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
        // Only 8000 Hz, one channel and 16 bits open, so a capture asking for any other format
        // would fail to open.
        source_->open = opens_ && format.rate == 8000 && format.channels == 1 && format.bits == 16;
        return source_->open;
    }
    bool Start() override {
        std::lock_guard<std::mutex> guard(source_->lock);
        source_->started = source_->open;
        return source_->started;
    }
    // Returns as soon as any samples are queued, up to frames, without waiting to fill the
    // request. It returns -1 once closed, and 0 when the stop is set or the timeout passes. It
    // polls every millisecond with the lock released, so Deliver is never held up.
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

// Delivers silence as fast as it is read, as ALSA's null device and loopbacks do; with
// lateMs > 0 it first delivers nothing for that long after Start (waiting on the
// caller's stop), then a burst: everything the reader asks for at once.
class InstantInput : public SoundInput {
public:
    explicit InstantInput(uint32_t lateMs = 0) : lateMs_(lateMs) {}
    bool Open(const SoundFormat&) override { return true; }
    bool Start() override {
        started_ = NowMs();
        return true;
    }
    // Before lateMs_ has passed since Start, Read waits on the stop for the shorter of the timeout
    // and the time left, then returns 0. Without a stop it returns 0 at once. After that, every
    // request is filled with silence at once.
    int Read(int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs) override {
        const uint32_t since = ElapsedMs(started_, NowMs());
        if (since < lateMs_) {
            if (stop != nullptr) {
                // since is below lateMs_ here, so the subtraction cannot wrap.
                stop->WaitMs(std::min(timeoutMs, lateMs_ - since));
            }
            return 0;
        }
        std::fill_n(samples, frames, int16_t{0});
        return frames;
    }
    void Close() override {}

private:
    const uint32_t lateMs_;
    uint32_t started_ = 0;
};

// What the capture handed to its sender, in order, and when; filled on the capture
// thread.
struct SentMessages {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::string> messages;
    std::vector<std::chrono::steady_clock::time_point> times;
};

class RecordingSender : public TalkSender {
public:
    explicit RecordingSender(std::shared_ptr<SentMessages> sent) : sent_(std::move(sent)) {}
    bool SendTalkMessage(const uint8_t* message, int length) override {
        {
            std::lock_guard<std::mutex> guard(sent_->lock);
            // Copies the bytes into a string, so later checks do not depend on the capture's
            // buffer.
            sent_->messages.emplace_back(reinterpret_cast<const char*>(message),
                                         static_cast<size_t>(length));
            sent_->times.push_back(std::chrono::steady_clock::now());
        }
        // Notifies after the lock is released, so the woken waiter does not block on it at once.
        sent_->arrived.notify_all();
        return true;
    }

private:
    std::shared_ptr<SentMessages> sent_;
};

class TalkCaptureTest : public ::testing::Test {
protected:
    // Waits (at most ten seconds) until count messages were sent; returns what was sent.
    std::vector<std::string> WaitForMessages(size_t count) {
        // Returns whatever was sent even when the ten seconds run out, so callers check the count
        // themselves.
        std::unique_lock<std::mutex> guard(sent_->lock);
        sent_->arrived.wait_for(guard, std::chrono::seconds(10),
                                [&] { return sent_->messages.size() >= count; });
        return sent_->messages;
    }

    std::vector<std::string> Sent() {
        std::lock_guard<std::mutex> guard(sent_->lock);
        return sent_->messages;
    }

    std::unique_ptr<TalkCapture> MakeCapture(bool opens = true) {
        // With opens false, FakeInput refuses Open.
        return std::make_unique<TalkCapture>(std::make_unique<RecordingSender>(sent_),
                                             std::make_unique<FakeInput>(source_, opens));
    }

    // Shared with the sender and input that TalkCapture owns, so the test can still read them
    // after the capture is destroyed.
    std::shared_ptr<SentMessages> sent_ = std::make_shared<SentMessages>();
    std::shared_ptr<CaptureSource> source_ = std::make_shared<CaptureSource>();
};

// For example Ramp(768, -3000, 9) runs -3000, -2991, and so on up to -3000 + 767 * 9 = 3903.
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

    const auto messages = WaitForMessages(1);
    ASSERT_EQ(messages.size(), 1u);
    ASSERT_EQ(messages[0].size(), 512u);
    const auto* blocks = reinterpret_cast<const uint8_t*>(messages[0].data());
    // The first two bytes hold the first sample, low byte first. Byte 2 is the step index.
    EXPECT_EQ(static_cast<int16_t>(blocks[0] | blocks[1] << 8), -3000);
    EXPECT_EQ(blocks[2], 0);  // a fresh encoder starts at index 0
    // Every block header carries its own first sample.
    for (int b = 0; b < 32; ++b) {
        // 512 bytes are 32 blocks of 16 bytes, each covering 24 samples, so block b begins with
        // sample 24 * b and the 32 blocks hold 768 samples.
        EXPECT_EQ(static_cast<int16_t>(blocks[16 * b] | blocks[16 * b + 1] << 8), samples[24 * b])
            << b;
    }
    // And the sound comes back close to what was captured.
    AdpcmState decoder;
    int16_t decoded[24];
    // Decodes the last block, which starts at byte 496, from a fresh state. decoded[23] is sample
    // 24 * 31 + 23 = 767, and the tolerance of 40 allows for ADPCM's loss.
    AdpcmDecodeBlock(decoder, blocks + 16 * 31, decoded, 16);
    EXPECT_NEAR(decoded[23], samples[767], 40);
}

TEST_F(TalkCaptureTest, SilenceFromAFreshCaptureIsAllZeroBlocks) {
    auto capture = MakeCapture();
    ASSERT_TRUE(capture->Open());
    capture->Start();
    source_->Deliver(std::vector<int16_t>(TalkCapture::kBufferSamples, 0));
    const auto messages = WaitForMessages(1);
    ASSERT_EQ(messages.size(), 1u);
    // Zero samples give a zero header sample, index 0 and zero codes throughout.
    EXPECT_EQ(messages[0], std::string(512, '\0'));
}

TEST_F(TalkCaptureTest, PartialBufferIsNotSentUntilItFills) {
    auto capture = MakeCapture();
    ASSERT_TRUE(capture->Open());
    capture->Start();
    source_->Deliver(Ramp(500, 0, 1));
    // 500 + 1036 = 1536 samples, exactly two buffers, so the second message must start at sample
    // 768, whose value is 768.
    source_->Deliver(Ramp(268 + 768, 500, 1));
    // Had the first 500 samples gone out alone, the messages would start at 0 and 500.
    const auto messages = WaitForMessages(2);
    ASSERT_EQ(messages.size(), 2u);
    const auto* first = reinterpret_cast<const uint8_t*>(messages[0].data());
    const auto* second = reinterpret_cast<const uint8_t*>(messages[1].data());
    EXPECT_EQ(first[0] | first[1] << 8, 0);
    EXPECT_EQ(second[0] | second[1] << 8, 768);
}

TEST_F(TalkCaptureTest, AfterStopNothingIsSentAndTheDeviceIsClosed) {
    auto capture = MakeCapture();
    ASSERT_TRUE(capture->Open());
    capture->Start();
    source_->Deliver(Ramp(TalkCapture::kBufferSamples, 0, 1));
    ASSERT_EQ(WaitForMessages(1).size(), 1u);

    // Stop has joined the capture thread, so nothing can be sent after it returns.
    capture->Stop();
    EXPECT_FALSE(capture->IsCapturing());
    EXPECT_TRUE(source_->closed);
    source_->Deliver(Ramp(TalkCapture::kBufferSamples, 0, 1));
    // The samples delivered after Stop are never read, so the count stays at one.
    EXPECT_EQ(Sent().size(), 1u);
    // A Start after Stop needs the device opened again.
    capture->Start();
    // Start without a fresh Open leaves the capture idle.
    EXPECT_FALSE(capture->IsCapturing());
}

TEST_F(TalkCaptureTest, UnopenableDeviceSendsNothing) {
    auto capture = MakeCapture(false);
    EXPECT_FALSE(capture->Open());
    capture->Start();
    EXPECT_FALSE(capture->IsCapturing());
    source_->Deliver(Ramp(TalkCapture::kBufferSamples, 0, 1));
    // No thread was started, so nothing can ever be sent.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(TalkCaptureTest, DestroyingACapturingObjectStopsIt) {
    auto capture = MakeCapture();
    ASSERT_TRUE(capture->Open());
    capture->Start();
    // Destroying the capture is expected to close the device without an explicit Stop.
    capture.reset();
    EXPECT_TRUE(source_->closed);
}

TEST_F(TalkCaptureTest, FileSamplesFedInRealTimeGoOutWhole) {
    const std::vector<int16_t> samples = Ramp(1000, 100, 3);
    // Feeds 1000 samples at 8000 Hz in pieces of kBufferSamples. That fills one buffer and 232
    // samples of the next, yet two messages are expected.
    auto input = std::make_unique<PacedSampleInput>(samples, 8000, TalkCapture::kBufferSamples);
    PacedSampleInput* file = input.get();
    TalkCapture capture(std::make_unique<RecordingSender>(sent_), std::move(input));
    ASSERT_TRUE(capture.Open());
    capture.Start();
    const uint32_t start = NowMs();
    // Waits at most five seconds for the whole file to be read.
    while (!file->Finished() && ElapsedMs(start, NowMs()) < 5000) {
        SleepMs(5);
    }
    const auto messages = WaitForMessages(2);
    capture.Stop();
    ASSERT_EQ(messages.size(), 2u);
    const auto* second = reinterpret_cast<const uint8_t*>(messages[1].data());
    EXPECT_EQ(second[0] | second[1] << 8, samples[768]);
}

// A device that hands out sound faster than real time, or late and then in a burst.
struct FastDevice {
    const char* name;
    std::function<std::unique_ptr<SoundInput>()> make;
};

class TalkCapturePacing : public TalkCaptureTest,
                          public ::testing::WithParamInterface<FastDevice> {};

TEST_P(TalkCapturePacing, MessageKGoesOutNoEarlierThanKBufferTimesAfterStart) {
    constexpr size_t kMessages = 8;
    TalkCapture capture(std::make_unique<RecordingSender>(sent_), GetParam().make());
    ASSERT_TRUE(capture.Open());
    // Times are measured from just before Start, so message k must come at least k buffer times
    // later. Message 0 may go at once, and message 7 no sooner than seven buffer times.
    const auto start = std::chrono::steady_clock::now();
    capture.Start();
    ASSERT_TRUE(capture.IsCapturing());
    WaitForMessages(kMessages);
    capture.Stop();
    std::lock_guard<std::mutex> guard(sent_->lock);
    ASSERT_GE(sent_->times.size(), kMessages);
    // Never more than one buffer ahead of the sample clock, however the device
    // delivers; a busy machine only makes the messages later.
    for (size_t k = 0; k < sent_->times.size(); ++k) {
        EXPECT_GE(sent_->times[k] - start, std::chrono::milliseconds(TalkCapture::kBufferMs) * k)
            << "message " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, TalkCapturePacing,
    ::testing::Values(
        FastDevice{"AlsaNullDevice", [] { return std::make_unique<AlsaSoundInput>("null"); }},
        FastDevice{"InstantInput", [] { return std::make_unique<InstantInput>(); }},
        FastDevice{"LateThenBurst",
                   [] { return std::make_unique<InstantInput>(5 * TalkCapture::kBufferMs); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TalkCaptureTest, StopWhileWaitingForABuffersTimeReturnsPromptly) {
    TalkCapture capture(std::make_unique<RecordingSender>(sent_), std::make_unique<InstantInput>());
    ASSERT_TRUE(capture.Open());
    capture.Start();
    // The second buffer is read at once and then waits for its time.
    ASSERT_GE(WaitForMessages(1).size(), 1u);
    const auto before = std::chrono::steady_clock::now();
    capture.Stop();
    // Far more than a buffer's time, so only a wait that ignored the stop would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
    EXPECT_FALSE(capture.IsCapturing());
}

TEST(TalkCaptureNoSender, EncodesButSendsNothing) {
    auto source = std::make_shared<CaptureSource>();
    // With no sender, the capture is only expected to keep reading; the test checks that the
    // queued samples are drained.
    TalkCapture capture(nullptr, std::make_unique<FakeInput>(source));
    ASSERT_TRUE(capture.Open());
    capture.Start();
    source->Deliver(Ramp(TalkCapture::kBufferSamples, 0, 1));
    const uint32_t start = NowMs();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(source->lock);
            // Polls until the capture has taken every queued sample, or two seconds pass.
            if (source->pending.empty() || ElapsedMs(start, NowMs()) > 2000) {
                break;
            }
        }
        SleepMs(1);
    }
    capture.Stop();
    // Read without the lock, since Stop has joined the capture thread.
    EXPECT_TRUE(source->pending.empty());
}

TEST(TalkCaptureSettings, ConfiguredNoneMeansNoDevice) {
    SoundDevices::SetInputName(SoundDevices::kNoDevice);
    // With only a sender given, the input comes from SoundDevices by the configured name, and
    // kNoDevice makes Open fail.
    TalkCapture capture(nullptr);
    EXPECT_FALSE(capture.Open());
    SoundDevices::SetInputName(SoundDevices::kDefaultName);
}

TEST(TalkCaptureSettings, ConfiguredDeviceComesFromTheFactory) {
    auto source = std::make_shared<CaptureSource>();
    // The factory holds source by reference and is cleared before source goes out of scope.
    SoundDevices::SetInputFactory(
        [&](const std::string&) { return std::make_unique<FakeInput>(source); });
    {
        TalkCapture capture(nullptr);
        EXPECT_TRUE(capture.Open());
        capture.Start();
        // Leaving this scope destroys the capture, which is expected to close the device.
        EXPECT_TRUE(source->started);
    }
    // Clears the factory so later tests do not get a FakeInput tied to this test's source.
    SoundDevices::SetInputFactory(nullptr);
    EXPECT_TRUE(source->closed);
}

}  // namespace
}  // namespace tavik
