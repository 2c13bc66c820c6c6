// The recorder on its own, fed as the link's receive path feeds it, with its files read
// back through libavformat: breaks where the link was lost, sound in step with pictures
// over half an hour, and a disk that hangs.
#include "media/Recorder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RecordedMedia.h"
#include "RecorderFeed.h"
#include "media/Adpcm.h"
#include "media/LibavHandles.h"
#include "platform/ChangeSignal.h"
#include "platform/Clock.h"
#include "support/EncodedStream.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace tavik {
namespace {

using test::FeedPicture;
using test::ReadRecording;
using test::RecordedMedia;
using test::TempDir;
using test::WaitUntil;

constexpr uint32_t kWaitMs = 20000;

// Runs call on a thread of its own; Returned tells whether it came back within the
// bound. A call that waits for a hung disk fails the test there instead of hanging it:
// every test lets the disk go on afterwards, which ends the thread.
class CallOnItsOwn {
public:
    explicit CallOnItsOwn(std::function<void()> call)
        : thread_([this, call = std::move(call)] {
              call();
              returned_ = true;
          }) {}
    ~CallOnItsOwn() { thread_.join(); }
    CallOnItsOwn(const CallOnItsOwn&) = delete;
    CallOnItsOwn& operator=(const CallOnItsOwn&) = delete;

    bool Returned() const {
        return WaitUntil([this] { return returned_.load(); }, kWaitMs);
    }

private:
    std::atomic<bool> returned_{false};
    std::thread thread_;  // last: starts once the flag is there
};

// Reads a FIFO on a thread of its own until its writer closes it: the hung disk coming
// back. Opened without waiting for a writer, so a writer that never comes cannot hang it.
class FifoReader {
public:
    explicit FifoReader(const std::string& path) : thread_([this, path] { Run(path); }) {}
    ~FifoReader() { thread_.join(); }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // Waits until the writer has closed its end (true).
    bool WaitForEnd() const {
        return WaitUntil([this] { return ended_.load(); }, kWaitMs);
    }
    // What the writer wrote, once WaitForEnd returned true.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void Run(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        uint8_t buffer[65536];
        pollfd wait{fd, POLLIN, 0};
        while (poll(&wait, 1, kWaitMs) > 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n == 0) {
                ended_ = true;
                break;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            }
            if (n > 0) {
                bytes_.insert(bytes_.end(), buffer, buffer + n);
            }
        }
        close(fd);
    }

    std::vector<uint8_t> bytes_;  // the thread's until ended_ is set
    std::atomic<bool> ended_{false};
    std::thread thread_;  // last: starts once the rest is there
};

// Waits, as a window would, on the recorder's change signal until done(Status()) holds.
template <typename Done>
bool WaitForStatus(const Recorder& recorder, ChangeSignal& changed, Done done) {
    const uint32_t start = NowMs();
    for (;;) {
        const uint64_t seen = changed.Count();
        if (done(recorder.Status())) {
            return true;
        }
        const uint32_t elapsed = ElapsedMs(start, NowMs());
        if (elapsed >= kWaitMs || !changed.WaitPast(seen, nullptr, kWaitMs - elapsed)) {
            return false;
        }
    }
}

// A payload of 64 blocks of silence: 1,536 samples, 192 ms.
const std::vector<uint8_t> kSilence(1024, 0);

void FeedSound(Recorder& recorder, uint32_t arrivalMs) {
    recorder.TakeAudio(kSilence.data(), static_cast<int>(kSilence.size()), arrivalMs);
}

uint64_t FramesWritten(const Recorder& recorder) {
    uint64_t frames = 0;
    for (const RecordedFile& file : recorder.Status().files) {
        frames += file.frames;
    }
    return frames;
}

TEST(Recorder, APayloadLongerThanTheQueueTakesAtOnceStillEndsWhereItCame) {
    TempDir dir;
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    RecordingOptions options;
    options.file = dir / "long.mkv";
    options.sound = true;
    options.soundFormat = RecordingSound::Pcm;
    Recorder recorder(options);
    std::string error;
    ASSERT_TRUE(recorder.Start(&error)) << error;
    for (int i = 0; i < 25; ++i) {
        FeedPicture(recorder, stream, 1000 + 40 * static_cast<uint32_t>(i));
        if (i == 15) {
            // 2,048 bytes, 384 ms, taken in two parts.
            const std::vector<uint8_t> twice(2 * kSilence.size(), 0);
            recorder.TakeAudio(twice.data(), static_cast<int>(twice.size()), 1600);
        }
    }
    recorder.Stop();
    ASSERT_TRUE(recorder.WaitUntilFinished(kWaitMs));
    const RecordedMedia media = ReadRecording(options.file);
    ASSERT_EQ(media.soundStarts.size(), 2u);
    EXPECT_NEAR(media.soundStarts[0], 0.6 - 0.384, 0.001);
    EXPECT_NEAR(media.soundStarts[1], 0.6 - 0.192, 0.001);
    EXPECT_NEAR(media.soundSeconds, 0.384, 0.001);
}

TEST(Recorder, ABreakClosesTheFileAndTheFirstKeyFrameAfterItBeginsTheNext) {
    TempDir dir;
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    RecordingOptions options;
    options.file = dir / "link.mkv";
    options.sound = true;
    options.soundFormat = RecordingSound::Pcm;
    Recorder recorder(options);
    std::string error;
    ASSERT_TRUE(recorder.Start(&error)) << error;
    // The first link: 15 pictures, key frames every tenth, and two payloads of sound.
    for (int i = 0; i < 15; ++i) {
        const uint32_t ms = 1000 + 40 * static_cast<uint32_t>(i);
        FeedPicture(recorder, stream, ms);
        if (i == 7 || i == 12) {
            FeedSound(recorder, ms);
        }
    }
    recorder.TakeBreak();
    recorder.TakeBreak();  // a second one in a row adds nothing
    // The next link: sound and five pictures before its first key frame, none of which
    // has a file to go to, then ten pictures from the key frame on, with sound.
    FeedSound(recorder, 1800);
    for (int i = 15; i < 30; ++i) {
        const uint32_t ms = 2000 + 40 * static_cast<uint32_t>(i - 15);
        ASSERT_EQ(FeedPicture(recorder, stream, ms), i % 10 == 0);
        if (i == 26) {
            FeedSound(recorder, ms);
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return FramesWritten(recorder) >= 25; }));

    // The first file was closed at the break; the recording runs on into the second.
    const RecordingStatus running = recorder.Status();
    EXPECT_TRUE(running.running);
    ASSERT_EQ(running.files.size(), 2u);
    const RecordedMedia first = ReadRecording(running.files[0].path);
    ASSERT_TRUE(first.opened);
    EXPECT_TRUE(first.durationKnown) << "closed properly at the break";
    EXPECT_EQ(first.pictures.size(), 15u);
    // The two payloads of the first link and nothing that came after the break.
    EXPECT_NEAR(first.soundSeconds, 2 * 0.192, 0.01);

    recorder.Stop();
    ASSERT_TRUE(recorder.WaitUntilFinished(kWaitMs));
    const RecordingStatus status = recorder.Status();
    ASSERT_FALSE(status.failed) << status.error;
    ASSERT_EQ(status.files.size(), 2u);
    EXPECT_EQ(status.files[0].path, options.file);
    EXPECT_EQ(status.files[1].path, dir / "link-1.mkv");
    EXPECT_EQ(status.files[0].frames, 15u);
    EXPECT_EQ(status.files[1].frames, 10u);
    // What was recorded, the time the link was down left out: 15 and 10 pictures.
    EXPECT_EQ(status.DurationMs(), 600u + 400u);
    const RecordedMedia second = ReadRecording(status.files[1].path);
    ASSERT_EQ(second.pictures.size(), 10u);
    EXPECT_TRUE(second.keys[0]);
    EXPECT_EQ(second.decoded, 10);
    EXPECT_NEAR(second.soundSeconds, 0.192, 0.01);
}

TEST(Recorder, TheRunningTimeFollowsThePicturesThroughAStallWithoutRunningAheadOrBack) {
    TempDir dir;
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    RecordingOptions options;
    options.file = dir / "stall.mkv";
    Recorder recorder(options);
    std::string error;
    ASSERT_TRUE(recorder.Start(&error)) << error;
    // Pictures every 40 ms with a stall of three seconds, and two that came together.
    std::vector<uint32_t> arrivals;
    for (uint32_t ms = 0; ms < 400; ms += 40) {
        arrivals.push_back(ms);
    }
    for (uint32_t ms = 3400; ms < 3800; ms += 40) {
        arrivals.push_back(ms);
    }
    arrivals.push_back(arrivals.back());
    for (uint32_t ms = 3800; ms < 4000; ms += 40) {
        arrivals.push_back(ms);
    }
    uint32_t shownBefore = 0;
    for (size_t i = 0; i < arrivals.size(); ++i) {
        FeedPicture(recorder, stream, 1000 + arrivals[i]);
        ASSERT_TRUE(test::WaitWritten(recorder, i + 1));
        const uint32_t shown = recorder.Status().DurationMs();
        EXPECT_GE(shown, shownBefore) << "picture " << i;
        // Up to the newest picture and the usual time one shows, 40 ms, with the 1 ms
        // that sets two pictures of the same millisecond apart.
        EXPECT_LE(shown, arrivals[i] + 41) << "picture " << i;
        shownBefore = shown;
    }
    recorder.Stop();
    ASSERT_TRUE(recorder.WaitUntilFinished(kWaitMs));
    const RecordingStatus status = recorder.Status();
    ASSERT_EQ(status.files.size(), 1u);
    EXPECT_EQ(status.DurationMs(), 3960u + 40u);
    // The file tells the same.
    const RecordedMedia media = ReadRecording(options.file);
    EXPECT_NEAR(media.videoSeconds, 4.0, 0.001);
}

TEST(Recorder, ABreakBeforeAnyFileChangesNothing) {
    TempDir dir;
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    RecordingOptions options;
    options.file = dir / "late.mkv";
    Recorder recorder(options);
    std::string error;
    ASSERT_TRUE(recorder.Start(&error)) << error;
    recorder.TakeBreak();
    for (int i = 0; i < 10; ++i) {
        FeedPicture(recorder, stream, 1000 + 40 * static_cast<uint32_t>(i));
    }
    recorder.Stop();
    ASSERT_TRUE(recorder.WaitUntilFinished(kWaitMs));
    const RecordingStatus status = recorder.Status();
    ASSERT_FALSE(status.failed) << status.error;
    ASSERT_EQ(status.files.size(), 1u);
    EXPECT_EQ(status.files[0].path, options.file);
    EXPECT_EQ(status.files[0].frames, 10u);
}

// Pictures small enough for half an hour of them: the parameter sets of a real stream and
// a few bytes of slice, which the container keeps as they are.
struct TinyPictures {
    std::vector<uint8_t> key;
    std::vector<uint8_t> other = {0, 0, 1, 0x41, 0x9A, 0x02, 0x04, 0x08};

    TinyPictures() {
        test::EncodedStream stream;
        const std::vector<uint8_t> first = test::DataOf(stream.Next(), false);
        for (size_t i = 0; i + 3 < first.size(); ++i) {
            if (first[i] == 0 && first[i + 1] == 0 && first[i + 2] == 1 &&
                (first[i + 3] & 0x1F) == 5) {
                key.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(i + 12));
                return;
            }
        }
    }

    void Feed(Recorder& recorder, bool isKey, uint32_t arrivalMs) const {
        const std::vector<uint8_t>& data = isKey ? key : other;
        RecordedVideoFrame frame;
        frame.data = data.data();
        frame.length = static_cast<uint32_t>(data.size());
        frame.arrivalMs = arrivalMs;
        frame.channel = 1;
        frame.width = 352;
        frame.height = 288;
        frame.key = isKey;
        recorder.TakeVideo(frame);
    }
};

// The DVR's sound: silence with a short 1 kHz pulse at the start of each of its seconds
// from the first on, coded in payloads of 64 ADPCM blocks as the DVR codes them.
class PulseSound {
public:
    static constexpr int kPayloadSamples = 64 * kAdpcmBlockSamples;

    std::vector<uint8_t> Next() {
        std::vector<uint8_t> payload(64 * kAdpcmBlockBytes);
        int16_t samples[kAdpcmBlockSamples];
        for (size_t block = 0; block < 64; ++block) {
            for (int16_t& sample : samples) {
                sample = Sample(n_++);
            }
            AdpcmEncodeBlock(encoder_, payload.data() + block * kAdpcmBlockBytes, samples,
                             kAdpcmBlockBytes);
        }
        return payload;
    }

private:
    static int16_t Sample(int64_t n) {
        const int64_t inSecond = n % 8000;
        if (n < 8000 || inSecond >= 80) {
            return 0;
        }
        return static_cast<int16_t>(std::lround(10000 * std::sin(std::numbers::pi * inSecond / 4)));
    }

    AdpcmState encoder_;
    int64_t n_ = 0;
};

// Where each pulse begins in a recording's sound track, in milliseconds from the file's
// start, as libavformat reads the samples and their times.
std::vector<double> PulseOnsetsMs(const std::string& path) {
    std::vector<double> onsets;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
        return onsets;
    }
    FormatContextPtr input(opened);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) {
        return onsets;
    }
    const int sound = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (sound < 0 || input->streams[sound]->codecpar->codec_id != AV_CODEC_ID_PCM_S16LE) {
        return onsets;
    }
    const double tickMs = av_q2d(input->streams[sound]->time_base) * 1000;
    AvPacketPtr packet(av_packet_alloc());
    int64_t quiet = 0;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == sound) {
            for (int i = 0; i + 1 < packet->size; i += 2) {
                const auto sample =
                    static_cast<int16_t>(packet->data[i] | packet->data[i + 1] << 8);
                if (std::abs(sample) < 2000) {
                    ++quiet;
                    continue;
                }
                // Half a second of silence before it: a pulse begins.
                if (quiet >= 4000) {
                    onsets.push_back(static_cast<double>(packet->pts) * tickMs + i / 2 / 8.0);
                }
                quiet = 0;
            }
        }
        av_packet_unref(packet.get());
    }
    return onsets;
}

struct ClockCase {
    const char* name;
    double ppm;  // how much faster the DVR's sound clock runs than ours
};

class RecorderSoundClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(RecorderSoundClock, KeepsHalfAnHourOfSoundWithin100msOfThePicturesWithoutAJump) {
    const double perMs = 8.0 * (1 + GetParam().ppm / 1e6);  // the DVR's samples in our ms
    TempDir dir;
    const TinyPictures pictures;
    ASSERT_FALSE(pictures.key.empty());
    RecordingOptions options;
    options.file = dir / "half-an-hour.mkv";
    options.sound = true;
    options.soundFormat = RecordingSound::Pcm;
    Recorder recorder(options);
    std::string error;
    ASSERT_TRUE(recorder.Start(&error)) << error;

    // Pictures at 25 a second from 1 s on, as the clock of this machine counts; the sound
    // from the same moment, each payload complete 192 ms of the DVR's clock after the one
    // before and coming 0 to 60 ms after that, and now and then one held up 300 ms with
    // the ones behind it.
    constexpr uint32_t kStartMs = 1000;
    constexpr uint32_t kEndMs = kStartMs + 30 * 60 * 1000;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> delayMs(0, 60);
    PulseSound sound;
    int payloads = 0;
    double soundArrivalMs = 0;
    auto nextSound = [&] {
        const double completeMs = kStartMs + (payloads + 1) * PulseSound::kPayloadSamples / perMs;
        const double late = payloads % 97 == 50 ? 300 : delayMs(random);
        soundArrivalMs = std::max(soundArrivalMs, completeMs + late);
        return completeMs <= kEndMs;
    };
    bool soundLeft = nextSound();
    uint64_t fed = 0;
    int sinceWritten = 0;
    for (uint32_t ms = kStartMs; ms < kEndMs; ms += 40) {
        while (soundLeft && soundArrivalMs <= ms) {
            const std::vector<uint8_t> payload = sound.Next();
            recorder.TakeAudio(payload.data(), static_cast<int>(payload.size()),
                               static_cast<uint32_t>(soundArrivalMs));
            ++payloads;
            ++sinceWritten;
            soundLeft = nextSound();
        }
        // A key frame every two seconds.
        pictures.Feed(recorder, fed % 50 == 0, ms);
        ++fed;
        // Never more than the queue holds: nothing is dropped however slow the machine.
        if (++sinceWritten >= 30) {
            ASSERT_TRUE(test::WaitWritten(recorder, fed));
            sinceWritten = 0;
        }
    }
    recorder.Stop();
    ASSERT_TRUE(recorder.WaitUntilFinished(kWaitMs));
    const RecordingStatus status = recorder.Status();
    ASSERT_FALSE(status.failed) << status.error;
    ASSERT_EQ(status.files.size(), 1u);
    EXPECT_EQ(status.files[0].frames, fed);
    EXPECT_EQ(status.soundDropped, 0u);

    // Pictures are placed at the time they came: pulse k of the DVR, begun at its sample
    // 8,000 k, belongs beside the picture of that moment.
    const std::vector<double> onsets = PulseOnsetsMs(options.file);
    ASSERT_GE(onsets.size(), 1790u);
    double before = 0;
    for (size_t i = 0; i < onsets.size(); ++i) {
        const double pulse = static_cast<double>(i + 1);
        const double offsetMs = onsets[i] - pulse * 8000 / perMs;
        ASSERT_LE(std::abs(offsetMs), 100) << "pulse " << i + 1 << " at " << onsets[i] << " ms";
        if (i > 0) {
            ASSERT_LE(std::abs(offsetMs - before), 10) << "a jump at pulse " << i + 1;
        }
        before = offsetMs;
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, RecorderSoundClock,
                         ::testing::Values(ClockCase{"Exact", 0}, ClockCase{"Fast", 1000},
                                           ClockCase{"Slow", -1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A recording into a FIFO that nobody reads yet: the writer cannot even open it, as on a
// mount that hangs.
struct HungDisk {
    TempDir dir;
    const std::string fifo = dir / "hung.mkv";
    const bool made = mkfifo(fifo.c_str(), 0600) == 0;

    RecordingOptions Options() const {
        RecordingOptions options;
        options.file = fifo;
        return options;
    }
    // What came through the FIFO, as a file of its own.
    RecordedMedia Read(const FifoReader& reader) const {
        const std::string copy = dir / "copy.mkv";
        TempDir::WriteFile(copy, reader.bytes());
        return ReadRecording(copy);
    }
};

constexpr int kHungPictures = 12;

TEST(Recorder, StopReturnsAtOnceWhileTheDiskHangsAndTheWriterFinishesOnceItCanWrite) {
    HungDisk disk;
    ASSERT_TRUE(disk.made);
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    auto changed = std::make_shared<ChangeSignal>();
    Recorder recorder(disk.Options(), changed);
    std::string error;
    ASSERT_TRUE(recorder.Start(&error)) << error;
    for (int i = 0; i < kHungPictures; ++i) {
        FeedPicture(recorder, stream, 1000 + 40 * static_cast<uint32_t>(i));
    }
    CallOnItsOwn stop([&] { recorder.Stop(); });
    EXPECT_TRUE(stop.Returned());
    // Nobody reads the FIFO: the writer cannot have opened it, let alone closed it.
    const RecordingStatus closing = recorder.Status();
    EXPECT_FALSE(closing.running);
    EXPECT_TRUE(closing.closing);
    EXPECT_FALSE(closing.finished);
    EXPECT_FALSE(closing.failed) << closing.error;
    EXPECT_FALSE(recorder.WaitUntilFinished(0));

    FifoReader reader(disk.fifo);
    RecordingStatus status;
    EXPECT_TRUE(WaitForStatus(recorder, *changed, [&](const RecordingStatus& s) {
        status = s;
        return s.finished;
    })) << "the end is notified";
    EXPECT_TRUE(recorder.WaitUntilFinished(0));
    EXPECT_FALSE(status.closing);
    EXPECT_FALSE(status.running);
    ASSERT_FALSE(status.failed) << status.error;
    ASSERT_EQ(status.files.size(), 1u);
    EXPECT_EQ(status.files[0].path, disk.fifo);
    EXPECT_EQ(status.files[0].frames, static_cast<uint64_t>(kHungPictures));

    ASSERT_TRUE(reader.WaitForEnd());
    const RecordedMedia media = disk.Read(reader);
    ASSERT_TRUE(media.opened);
    EXPECT_EQ(media.pictures.size(), static_cast<size_t>(kHungPictures));
    EXPECT_EQ(media.decoded, kHungPictures);
}

TEST(Recorder, ABreakFindsRoomInAQueueThatPicturesFilled) {
    HungDisk disk;
    ASSERT_TRUE(disk.made);
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    Recorder recorder(disk.Options());
    std::string error;
    ASSERT_TRUE(recorder.Start(&error)) << error;
    // The writer is stuck opening the FIFO: the queue fills and the rest is dropped.
    constexpr int kBefore = 60;
    for (int i = 0; i < kBefore; ++i) {
        FeedPicture(recorder, stream, 1000 + 40 * static_cast<uint32_t>(i));
    }
    ASSERT_GT(recorder.Status().framesDropped, 0u);
    recorder.TakeBreak();

    // The disk comes back: the writer writes what was queued and closes the file at the
    // break, while the recording still runs.
    FifoReader reader(disk.fifo);
    ASSERT_TRUE(reader.WaitForEnd());
    EXPECT_TRUE(recorder.Status().running);
    for (int i = kBefore; i < kBefore + 10; ++i) {
        ASSERT_EQ(FeedPicture(recorder, stream, 5000 + 40 * static_cast<uint32_t>(i)), i % 10 == 0);
        ASSERT_TRUE(WaitUntil([&] {
            const RecordingStatus s = recorder.Status();
            return s.files.size() == 2 &&
                   s.files[1].frames == static_cast<uint64_t>(i - kBefore + 1);
        }));
    }
    recorder.Stop();
    ASSERT_TRUE(recorder.WaitUntilFinished(kWaitMs));
    const RecordingStatus status = recorder.Status();
    ASSERT_FALSE(status.failed) << status.error;
    ASSERT_EQ(status.files.size(), 2u);
    EXPECT_EQ(status.files[0].frames + status.framesDropped, static_cast<uint64_t>(kBefore));
    EXPECT_EQ(status.files[1].path, disk.dir / "hung-1.mkv");
    EXPECT_EQ(status.files[1].frames, 10u);
    const RecordedMedia media = disk.Read(reader);
    ASSERT_TRUE(media.opened);
    EXPECT_EQ(media.pictures.size(), status.files[0].frames);
}

struct HungCase {
    const char* name;
    bool stopped;  // Stop before the recorder goes
};

class RecorderOnAHungDisk : public ::testing::TestWithParam<HungCase> {};

TEST_P(RecorderOnAHungDisk, GoesAtOnceAndItsWriterEndsOnceTheDiskComesBack) {
    const HungCase& c = GetParam();
    HungDisk disk;
    ASSERT_TRUE(disk.made);
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    // The writer holds the signal as long as it holds anything of the recorder's.
    auto changed = std::make_shared<ChangeSignal>();
    auto recorder = std::make_unique<Recorder>(disk.Options(), changed);
    std::string error;
    ASSERT_TRUE(recorder->Start(&error)) << error;
    for (int i = 0; i < kHungPictures; ++i) {
        FeedPicture(*recorder, stream, 1000 + 40 * static_cast<uint32_t>(i));
    }
    if (c.stopped) {
        recorder->Stop();
    }
    CallOnItsOwn destroy([&] { recorder.reset(); });
    EXPECT_TRUE(destroy.Returned());
    EXPECT_GT(changed.use_count(), 1) << "the writer keeps what it uses";

    FifoReader reader(disk.fifo);
    ASSERT_TRUE(reader.WaitForEnd());
    EXPECT_TRUE(WaitUntil([&] { return changed.use_count() == 1; }, kWaitMs))
        << "the writer has gone, and what it kept with it";
    const RecordedMedia media = disk.Read(reader);
    if (c.stopped) {
        // It wrote what was queued and closed the file.
        ASSERT_TRUE(media.opened);
        EXPECT_EQ(media.pictures.size(), static_cast<size_t>(kHungPictures));
        EXPECT_EQ(media.decoded, kHungPictures);
    } else {
        // It ended at its next step, leaving the file as a crash would.
        EXPECT_LT(media.pictures.size(), static_cast<size_t>(kHungPictures));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, RecorderOnAHungDisk,
                         ::testing::Values(HungCase{"AfterStop", true},
                                           HungCase{"WithoutStop", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik
