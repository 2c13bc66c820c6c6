// Sound both ways between the LinkManager and the simulator in this process: live
// audio reaches the player as the simulator's tone, talk-back reaches its WAV file.
#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "dvr-sim/AdpcmToneSource.h"
#include "dvr-sim/DvrSimulator.h"
#include "ToneAnalysis.h"
#include "dvr-sim/WavTalkSink.h"
#include "link/LinkManager.h"
#include "media/PacedSampleInput.h"
#include "media/TalkCapture.h"
#include "media/WavFile.h"
#include "platform/AlsaSoundOutput.h"
#include "platform/SoundDevices.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace tavik {
namespace {

using test::TempDir;

// What the player wrote, kept while ALSA's "null" device plays it.
struct Heard {
    std::mutex lock;
    // Appended by the player's thread through Write and read by the test thread through Count and
    // Copy.
    std::vector<int16_t> samples;  // lock

    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return samples.size();
    }
    // Returns a copy so the analysis runs without holding lock while the player keeps writing.
    std::vector<int16_t> Copy() {
        std::lock_guard<std::mutex> guard(lock);
        return samples;
    }
};

// Wraps ALSA's null device so writes block and pace as a real output would, while every sample is
// also kept in heard_.
class RecordingNullOutput : public SoundOutput {
public:
    explicit RecordingNullOutput(std::shared_ptr<Heard> heard) : heard_(std::move(heard)) {}
    bool Open(const SoundFormat& format) override { return device_.Open(format); }
    // The samples are kept before the device write, so they count even when that write fails or
    // takes fewer frames.
    int Write(const int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs) override {
        {
            std::lock_guard<std::mutex> guard(heard_->lock);
            heard_->samples.insert(heard_->samples.end(), samples, samples + frames);
        }
        return device_.Write(samples, frames, stop, timeoutMs);
    }
    void Close() override { device_.Close(); }

private:
    std::shared_ptr<Heard> heard_;
    AlsaSoundOutput device_{"null"};
};

class AudioLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each audio request from the simulator gets its own AdpcmToneSource.
        options.media.audio = [](const sim::MediaFormat&) {
            return std::make_unique<sim::AdpcmToneSource>();
        };
        std::string error;
        // On failure the factory is empty and error says why; the ASSERT then stops the test.
        options.media.talk = sim::WavTalkSink::MakeFactory(talkPath, error);
        ASSERT_TRUE(options.media.talk) << error;
        SoundDevices::SetOutputName("null");
        // The lambda holds its own shared_ptr to heard, so every output it makes keeps Heard
        // alive.
        SoundDevices::SetOutputFactory([heard = heard](const std::string&) {
            return std::make_unique<RecordingNullOutput>(heard);
        });
    }
    void TearDown() override {
        // The link ends before the sound factories it may still use are cleared.
        manager.reset();
        // SoundDevices settings are process-wide; resetting them keeps later tests from using this
        // fixture's factories and device names.
        SoundDevices::SetOutputFactory({});
        SoundDevices::SetInputFactory({});
        SoundDevices::SetOutputName(SoundDevices::kNoDevice);
        SoundDevices::SetInputName(SoundDevices::kNoDevice);
    }

    // Starts the simulator and logs in to it; false when the login is not accepted
    // within the wait limit.
    bool LogIn() {
        dvr = std::make_unique<sim::DvrSimulator>(options);
        const int port = dvr->Start();
        if (port <= 0) {
            return false;
        }
        manager = std::make_unique<LinkManager>();
        // Empty user and password strings.
        id = manager->AddConnection("127.0.0.1", static_cast<uint32_t>(port), "", "");
        if (manager->StartLive(id) != 1) {
            return false;
        }
        // Polls the link status until login is Accepted, giving up after kWaitLimitMs.
        return test::WaitUntil(
            [&] { return manager->GetLinkStatus(id).login == LoginState::Accepted; });
    }

    TempDir dir;
    // Members initialize in declaration order, so dir exists before its path is used here.
    std::string talkPath = dir / "talk.wav";
    sim::DvrSimOptions options;
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    std::unique_ptr<sim::DvrSimulator> dvr;
    std::unique_ptr<LinkManager> manager;  // before dvr goes, so the link ends first
    uint32_t id = 0;
};

// The parameter is the channel selected and the one whose tone is expected.
class ListenToChannel : public AudioLinkTest, public ::testing::WithParamInterface<int> {};

TEST_P(ListenToChannel, PlayerPlaysTheSimulatorsToneOfTheSelectedChannel) {
    ASSERT_TRUE(LogIn());
    const int channel = GetParam();
    ASSERT_EQ(manager->SelectChannel(id, channel), 1);
    ASSERT_EQ(manager->ListenOn(id, 1), 1);
    // The player writes its first 480 ms block once a second one is complete.
    constexpr size_t kBlockSamples = 3840;
    ASSERT_TRUE(test::WaitUntil([&] { return heard->Count() >= 2 * kBlockSamples; }));
    EXPECT_EQ(manager->ListenOff(id), 1);

    const std::vector<int16_t> sound = heard->Copy();
    const double frequency = sim::AdpcmToneSource::ToneFrequency(channel);
    // The dominant frequency must equal the channel's tone exactly.
    EXPECT_EQ(test::DominantFrequency(sound, 0, sound.size()), frequency);
    // Measured from kAdpcmBlockSamples onward, leaving out the first block.
    EXPECT_GE(test::ToneSnrDb(sound, kAdpcmBlockSamples, sound.size(), frequency), 20.0);
}

INSTANTIATE_TEST_SUITE_P(AudioLink, ListenToChannel, ::testing::Values(1, 3));

TEST_F(AudioLinkTest, WithoutListeningNothingIsPlayed) {
    ASSERT_TRUE(LogIn());
    // A marker: once the simulator has obeyed it, it has seen every command sent before.
    ASSERT_EQ(manager->SelectChannel(id, 2), 1);
    // Waits until the simulator has exactly one viewer, on channel 2.
    ASSERT_TRUE(test::WaitUntil([&] {
        const auto viewers = dvr->Viewers();
        return viewers.size() == 1 && viewers[0].channel == 2;
    }));
    EXPECT_FALSE(dvr->Viewers().at(0).listening);
    EXPECT_EQ(heard->Count(), 0u);
}

TEST_F(AudioLinkTest, TalkOnTwiceMakesOneCaptureWhoseSoundReachesTheSimulatorsWav) {
    // Eight capture buffers' worth of a 440 Hz tone.
    const std::vector<int16_t> spoken = test::Tone(440, 8 * TalkCapture::kBufferSamples);
    // The factory runs on the capture thread, which opens the device.
    std::atomic<int> inputsMade{0};
    std::atomic<PacedSampleInput*> input{nullptr};
    SoundDevices::SetInputName(SoundDevices::kDefaultName);
    // The lambda captures locals by reference, so talk must end before the test returns; the
    // manager.reset below ensures that.
    SoundDevices::SetInputFactory([&](const std::string&) {
        auto made = std::make_unique<PacedSampleInput>(spoken);
        input = made.get();
        ++inputsMade;
        return made;
    });
    ASSERT_TRUE(LogIn());
    ASSERT_EQ(manager->TalkOn(id), 1);
    // The second TalkOn also returns 1; inputsMade later shows it did not open a second capture.
    ASSERT_EQ(manager->TalkOn(id), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return input.load() != nullptr; }));
    // Finished means the input has handed out every spoken sample.
    ASSERT_TRUE(test::WaitUntil([&] { return input.load()->Finished(); }));
    EXPECT_EQ(inputsMade.load(), 1);
    // Polls the WAV file until it holds at least as many samples as were spoken.
    ASSERT_TRUE(test::WaitUntil([&] {
        std::vector<int16_t> written;
        std::string error;
        return WavFile::Read(talkPath, written, error) && written.size() >= spoken.size();
    }));
    EXPECT_EQ(manager->TalkOff(id), 1);
    // Destroying the manager and then the simulator ends the link before the final read, so
    // nothing is still writing the WAV file.
    manager.reset();
    dvr.reset();

    std::vector<int16_t> written;
    std::string error;
    ASSERT_TRUE(WavFile::Read(talkPath, written, error)) << error;
    EXPECT_EQ(written.size(), spoken.size());
    // Compares the written sound with the spoken tone at offset 0 and needs at least 15 dB.
    EXPECT_GE(test::AlignedSnrDb(spoken, written, 0), 15.0);
}

TEST_F(AudioLinkTest, TalkBackFromALSAsNullDeviceReachesTheDvrAtTheSampleClocksPace) {
    // The null device hands out silence as fast as it is read.
    SoundDevices::SetInputName("null");
    ASSERT_TRUE(LogIn());
    constexpr int kMessages = 6;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(manager->TalkOn(id), 1);
    ASSERT_TRUE(test::WaitUntil([&] {
        const auto viewers = dvr->Viewers();
        return viewers.size() == 1 && viewers[0].talkPayloads >= kMessages;
    }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Six messages need at least five buffer periods after the first, that is 5 ×
    // TalkCapture::kBufferMs.
    EXPECT_GE(elapsed, std::chrono::milliseconds(TalkCapture::kBufferMs) * (kMessages - 1));
    EXPECT_EQ(manager->TalkOff(id), 1);
}

}  // namespace
}  // namespace tavik
