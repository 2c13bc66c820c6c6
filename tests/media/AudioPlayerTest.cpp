/*
 * Checks how AudioPlayer turns ADPCM payloads into 7,680-byte sound blocks, how many blocks it
 * keeps queued, and when it hands them to its output device. RecordingOutput and StalledOutput
 * implement SoundOutput and report into an OutputRecord held through a shared pointer, so the test
 * can still read it after the player owns the device. The fixture tests call PlaybackStep
 * themselves. The AudioPlayerDevice tests build the player without the final false argument and
 * let its playback thread write, polling the record until the thread has acted. Each ADPCM block
 * decodes to 48 bytes of sound, as the gather counts below show.
 */
#include "media/AudioPlayer.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "media/Adpcm.h"
#include "platform/Clock.h"
#include "platform/SoundDevices.h"
#include "platform/StopEvent.h"

namespace tavik {
namespace {

// Records every buffer written to it; the test keeps a view of the record after the
// player has taken ownership of the device.
struct OutputRecord {
    // Guards every field, since the playback thread writes them while the test reads them.
    std::mutex lock;
    bool opened = false;
    bool closed = false;
    // The tests compare these pointers with DeviceBuffer to see which of the player's buffers each
    // write used.
    std::vector<const int16_t*> buffers;         // where each write came from
    std::vector<std::vector<int16_t>> contents;  // what it held
};

class RecordingOutput : public SoundOutput {
public:
    explicit RecordingOutput(std::shared_ptr<OutputRecord> record, bool opens = true)
        : record_(std::move(record)), opens_(opens) {}
    bool Open(const SoundFormat& format) override {
        std::lock_guard<std::mutex> guard(record_->lock);
        // Open fails when built with opens false or when the format is not supported, which lets a
        // test build a player whose device never opens.
        record_->opened = opens_ && format.IsSupported();
        return record_->opened;
    }
    int Write(const int16_t* samples, int frames, StopEvent*, uint32_t) override {
        std::lock_guard<std::mutex> guard(record_->lock);
        record_->buffers.push_back(samples);
        // The frames are copied at write time because the player reuses its buffers for later
        // blocks.
        record_->contents.emplace_back(samples, samples + frames);
        // Every frame is reported as written, so the player never has to retry.
        return frames;
    }
    void Close() override {
        std::lock_guard<std::mutex> guard(record_->lock);
        record_->closed = true;
    }

private:
    std::shared_ptr<OutputRecord> record_;
    bool opens_;
};

// A payload of count ADPCM blocks that all decode to the constant value: header
// predictor = value, index 0, codes 0.
std::vector<uint8_t> ConstantPayload(int blocks, int16_t value) {
    // Every byte other than the two predictor bytes stays 0, giving step index 0 and all-zero
    // codes.
    std::vector<uint8_t> payload(static_cast<size_t>(blocks) * kAdpcmBlockBytes, 0);
    for (int b = 0; b < blocks; ++b) {
        // The predictor is stored low byte first, then the high byte of the value's 16-bit
        // pattern.
        payload[b * kAdpcmBlockBytes] = static_cast<uint8_t>(value & 0xFF);
        payload[b * kAdpcmBlockBytes + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
    }
    return payload;
}

// 7,680 bytes of 16-bit samples make 3,840 samples per block.
constexpr int kBlockSamples = AudioPlayer::kBlockBytes / 2;

// Waits (at most 5 s) until the playback thread has written to the device.
void WaitForFirstWrite(OutputRecord& record) {
    const uint32_t start = NowMs();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(record.lock);
            // Also returns on timeout, so a player that never writes fails the later checks
            // instead of hanging the test.
            if (!record.buffers.empty() || ElapsedMs(start, NowMs()) > 5000) {
                return;
            }
        }
        SleepMs(1);
    }
}

// A player whose playback the test drives by hand.
class AudioPlayerTest : public ::testing::Test {
protected:
    // The final false argument leaves playback to explicit PlaybackStep calls.
    AudioPlayerTest()
        : record_(std::make_shared<OutputRecord>()),
          player_(1, 8000, 16, 1, std::make_unique<RecordingOutput>(record_), false) {}

    void Play(const std::vector<uint8_t>& payload) {
        player_.PlayAudioPacket(payload.data(), static_cast<int>(payload.size()));
    }
    // Completes one 7,680-byte block of value with 160 payloads of 16 bytes; it is
    // queued by the first payload of the next block.
    void PlayBlock(int16_t value) {
        // 160 payloads of one ADPCM block each, at 48 decoded bytes per block, add up to exactly
        // 7,680 bytes.
        for (int i = 0; i < 160; ++i) {
            Play(ConstantPayload(1, value));
        }
    }

    std::shared_ptr<OutputRecord> record_;
    AudioPlayer player_;
};

TEST_F(AudioPlayerTest, ThreeFullPayloadsCompleteOneBlockAndCarryTheRest) {
    // 64 blocks decode to 64 × 48 = 3,072 bytes, short of a block.
    Play(ConstantPayload(64, 1));
    EXPECT_EQ(player_.GatherFill(), 3072);
    // Two payloads give 6,144 bytes, still under 7,680, so nothing is queued yet.
    Play(ConstantPayload(64, 1));
    EXPECT_EQ(player_.QueuedBlocks(), 0u);
    // The third brings the total to 9,216 bytes: one 7,680-byte block is queued and 1,536 bytes
    // stay gathering.
    Play(ConstantPayload(64, 1));
    EXPECT_EQ(player_.QueuedBlocks(), 1u);
    EXPECT_EQ(player_.GatherFill(), 9216 - 7680);
}

TEST_F(AudioPlayerTest, ExactlyFilledBlockIsQueuedByTheNextPayload) {
    PlayBlock(7);
    // A full gather buffer is not queued until more sound arrives.
    EXPECT_EQ(player_.GatherFill(), AudioPlayer::kBlockBytes);
    EXPECT_EQ(player_.QueuedBlocks(), 0u);
    Play(ConstantPayload(1, 7));
    EXPECT_EQ(player_.QueuedBlocks(), 1u);
    EXPECT_EQ(player_.GatherFill(), 48);
}

TEST_F(AudioPlayerTest, TrailingPartialBlockIsDropped) {
    std::vector<uint8_t> payload = ConstantPayload(2, 5);
    // The fifteen trailing bytes are less than one ADPCM block and decode to nothing.
    payload.resize(payload.size() + 15, 0xFF);
    Play(payload);
    EXPECT_EQ(player_.GatherFill(), 2 * 48);
    Play(std::vector<uint8_t>(15, 0xFF));
    EXPECT_EQ(player_.GatherFill(), 2 * 48);
}

TEST_F(AudioPlayerTest, PayloadLongerThanTheScratchBlockIsDecodedWhole) {
    // 500 × 48 = 24,000 bytes: three 7,680-byte blocks queue in one call and 960 bytes remain.
    Play(ConstantPayload(500, 3));  // 24,000 bytes of sound
    EXPECT_EQ(player_.QueuedBlocks(), 3u);
    EXPECT_EQ(player_.GatherFill(), 24000 - 3 * AudioPlayer::kBlockBytes);
}

TEST_F(AudioPlayerTest, FirstWriteWaitsForTheSecondBlock) {
    PlayBlock(1);
    PlayBlock(2);  // queues block 1
    // Only one block is queued, and a step writes only when at least two are waiting, so it writes
    // nothing and reports false.
    EXPECT_FALSE(player_.PlaybackStep());
    EXPECT_TRUE(record_->buffers.empty());
    Play(ConstantPayload(1, 3));  // queues block 2
    // With two queued, the step writes the older one (value 1). The one block left is again too
    // few for the next step.
    EXPECT_TRUE(player_.PlaybackStep());
    ASSERT_EQ(record_->contents.size(), 1u);
    EXPECT_EQ(record_->contents[0], std::vector<int16_t>(kBlockSamples, 1));
    EXPECT_EQ(player_.QueuedBlocks(), 1u);
    EXPECT_FALSE(player_.PlaybackStep());
}

TEST_F(AudioPlayerTest, FifthCompletedBlockDropsTheOldest) {
    for (int16_t value = 1; value <= 5; ++value) {
        PlayBlock(value);
    }
    // The first payload of the sixth block queues block 5. The queue then holds four, and block 1
    // is gone.
    Play(ConstantPayload(1, 6));  // queues block 5
    EXPECT_EQ(player_.QueuedBlocks(), 4u);
    // Steps write while two or more blocks are queued, so blocks 2, 3 and 4 are written and block
    // 5 stays.
    while (player_.PlaybackStep()) {
    }
    ASSERT_EQ(record_->contents.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(record_->contents[i], std::vector<int16_t>(kBlockSamples, int16_t(i + 2)));
    }
}

TEST_F(AudioPlayerTest, DeviceBuffersAreWrittenInTurn) {
    // Each PlayBlock from 12 on queues the previous block and leaves two queued, so the steps
    // write blocks 10 through 14 in turn.
    PlayBlock(10);
    PlayBlock(11);
    for (int16_t value = 12; value <= 16; ++value) {
        PlayBlock(value);
        ASSERT_TRUE(player_.PlaybackStep());
    }
    // The five writes cycle through device buffers 0 to 3 and then come back to buffer 0.
    const std::vector<int> expected = {0, 1, 2, 3, 0};
    ASSERT_EQ(record_->buffers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(record_->buffers[i], player_.DeviceBuffer(expected[i])) << i;
        EXPECT_EQ(record_->contents[i], std::vector<int16_t>(kBlockSamples, int16_t(10 + i)));
    }
}

TEST(AudioPlayerDevice, UnopenableDeviceStillQueuesAndTakesBlocks) {
    auto record = std::make_shared<OutputRecord>();
    // Passing false to RecordingOutput makes its Open fail.
    AudioPlayer player(1, 8000, 16, 1, std::make_unique<RecordingOutput>(record, false), false);
    EXPECT_FALSE(player.HasDevice());
    // Seven payloads of 3,072 bytes give 21,504 bytes: two full blocks are queued and 6,144 bytes
    // are still gathering.
    for (int i = 0; i < 7; ++i) {
        const auto payload = ConstantPayload(64, 9);
        player.PlayAudioPacket(payload.data(), static_cast<int>(payload.size()));
    }
    EXPECT_EQ(player.QueuedBlocks(), 2u);
    // Without a device the step still takes a block and reports true, yet nothing reaches the
    // output.
    EXPECT_TRUE(player.PlaybackStep());
    EXPECT_TRUE(record->buffers.empty());
}

TEST(AudioPlayerDevice, PlaybackThreadPlaysOnceTwoBlocksAreQueuedAndCloseClosesTheDevice) {
    auto record = std::make_shared<OutputRecord>();
    AudioPlayer player(1, 8000, 16, 1, std::make_unique<RecordingOutput>(record));
    const auto payload = ConstantPayload(64, 4);
    // Six payloads give 18,432 bytes, which queue two blocks. The thread writes one, and the one
    // left is too few for another write.
    for (int i = 0; i < 6; ++i) {  // two blocks and a bit
        player.PlayAudioPacket(payload.data(), static_cast<int>(payload.size()));
    }
    WaitForFirstWrite(*record);
    // After Close no further write is expected, so the count holds the single write made before
    // it.
    player.Close();
    EXPECT_EQ(record->buffers.size(), 1u);
    EXPECT_TRUE(record->opened);
    EXPECT_TRUE(record->closed);
}

// Waits (at most 10 s) until the playback thread sleeps on its queue.
bool WaitUntilPlaybackWaits(AudioPlayer& player) {
    const uint32_t start = NowMs();
    while (!player.PlaybackWaiting()) {
        if (ElapsedMs(start, NowMs()) > 10000) {
            return false;
        }
        SleepMs(1);
    }
    return true;
}

TEST(AudioPlayerDevice, PlaybackThreadSleepsOnItsQueueUntilTheSecondBlockWakesIt) {
    auto record = std::make_shared<OutputRecord>();
    AudioPlayer player(1, 8000, 16, 1, std::make_unique<RecordingOutput>(record));
    // Before any sound arrives, the thread is already waiting on its empty queue.
    ASSERT_TRUE(WaitUntilPlaybackWaits(player));
    const auto payload = ConstantPayload(64, 4);
    for (int i = 0; i < 6; ++i) {  // two blocks and a bit
        player.PlayAudioPacket(payload.data(), static_cast<int>(payload.size()));
    }
    WaitForFirstWrite(*record);
    {
        std::lock_guard<std::mutex> guard(record->lock);
        ASSERT_EQ(record->buffers.size(), 1u);
    }
    // With one block left it sleeps again, and a stop ends that sleep.
    ASSERT_TRUE(WaitUntilPlaybackWaits(player));
    // Close must end that wait, and the count stays at one write.
    player.Close();
    EXPECT_EQ(record->buffers.size(), 1u);
    EXPECT_TRUE(record->closed);
}

// A device that never has room: a write returns only when its stop event is set.
class StalledOutput : public SoundOutput {
public:
    explicit StalledOutput(std::shared_ptr<OutputRecord> record) : record_(std::move(record)) {}
    bool Open(const SoundFormat&) override { return true; }
    int Write(const int16_t* samples, int, StopEvent* stop, uint32_t) override {
        {
            std::lock_guard<std::mutex> guard(record_->lock);
            record_->buffers.push_back(samples);
        }
        const uint32_t start = NowMs();
        // The 10 s limit keeps a stop that never comes from hanging the test, and the null check
        // covers a caller that passes no stop event.
        while (stop != nullptr && !stop->IsSet() && ElapsedMs(start, NowMs()) < 10000) {
            SleepMs(1);
        }
        // Reports that no frames were taken.
        return 0;
    }
    void Close() override {
        std::lock_guard<std::mutex> guard(record_->lock);
        record_->closed = true;
    }

private:
    std::shared_ptr<OutputRecord> record_;
};

TEST(AudioPlayerDevice, CloseEndsAWriteTheDeviceIsStuckIn) {
    auto record = std::make_shared<OutputRecord>();
    AudioPlayer player(1, 8000, 16, 1, std::make_unique<StalledOutput>(record));
    const auto payload = ConstantPayload(64, 4);
    for (int i = 0; i < 6; ++i) {
        player.PlayAudioPacket(payload.data(), static_cast<int>(payload.size()));
    }
    WaitForFirstWrite(*record);
    ASSERT_EQ(record->buffers.size(), 1u);
    // Timing Close tells a write ended by the stop apart from one that ran out its own 10 s limit.
    const uint32_t closing = NowMs();
    player.Close();
    // The write gave up on the stop request, not on its 10 s guard.
    EXPECT_LT(ElapsedMs(closing, NowMs()), 10000u);
    EXPECT_TRUE(record->closed);
}

TEST(AudioPlayerDevice, ConfiguredNoneMeansNoDevice) {
    // With the output name set to kNoDevice, the four-argument constructor ends up with no device.
    SoundDevices::SetOutputName(SoundDevices::kNoDevice);
    AudioPlayer player(1, 8000, 16, 1);
    EXPECT_FALSE(player.HasDevice());
    // The output name is a global setting, so it is restored for the tests that follow.
    SoundDevices::SetOutputName(SoundDevices::kDefaultName);
}

TEST(AudioPlayerDevice, ConfiguredDeviceComesFromTheFactory) {
    auto record = std::make_shared<OutputRecord>();
    std::string askedFor;
    SoundDevices::SetOutputName("null");
    // The factory records the name it was asked for and returns a recording device that shares the
    // test's record.
    SoundDevices::SetOutputFactory([&](const std::string& name) {
        askedFor = name;
        return std::make_unique<RecordingOutput>(record);
    });
    {
        AudioPlayer player(1, 8000, 16, 1);
        EXPECT_TRUE(player.HasDevice());
    }
    // The player was destroyed when the block above ended, and the closed flag checked below shows
    // that this closed the device.
    SoundDevices::SetOutputFactory(nullptr);
    SoundDevices::SetOutputName(SoundDevices::kDefaultName);
    EXPECT_EQ(askedFor, "null");
    EXPECT_TRUE(record->closed);
}

}  // namespace
}  // namespace tavik
