// Recording the simulator's live media through the viewer's LinkManager on loopback, and
// the recorder's own rules, checked by reading the files back with libavformat.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dvr-sim/DefaultMedia.h"
#include "dvr-sim/DvrSimulator.h"
#include "dvr-sim/EncodedVideoSource.h"
#include "RecordedMedia.h"
#include "RecorderFeed.h"
#include "SimLinkViewer.h"
#include "link/FrameImage.h"
#include "link/LinkManager.h"
#include "media/EmulationPrevention.h"
#include "media/Recorder.h"
#include "platform/Mutex.h"
#include "support/EncodedStream.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace tavik {
namespace {

using test::DataOf;
using test::FeedPicture;
using test::ReadRecording;
using test::RecordedMedia;
using test::SimLinkViewer;
using test::TempDir;
using test::WaitUntil;
using test::WaitWritten;

constexpr uint32_t kWaitMs = 20000;

// One picture the simulator sent: its channel and its H.264 as a recording should keep
// it (with the escapes put back for a model that sends without them).
struct SentPicture {
    int channel = 0;
    std::vector<uint8_t> data;
};

struct SentLog {
    std::mutex lock;
    std::vector<SentPicture> pictures;  // lock; in the order they went on the wire
};

// The simulator's own video source, keeping a copy of every picture it makes.
class LoggingSource final : public sim::VideoSource {
public:
    LoggingSource(const sim::MediaFormat& format, int resolutionCode, SentLog& log)
        : inner_(format, resolutionCode),
          withoutEscapes_(SendsWithoutEmulationPrevention(format.model)),
          log_(log) {}

    bool NextFrame(const sim::VideoRequest& request, sim::VideoFrame* frame) override {
        if (!inner_.NextFrame(request, frame)) {
            return false;
        }
        SentPicture sent{request.channel, DataOf(frame->image, withoutEscapes_)};
        std::lock_guard<std::mutex> guard(log_.lock);
        log_.pictures.push_back(std::move(sent));
        return true;
    }

private:
    sim::EncodedVideoSource inner_;
    const bool withoutEscapes_;
    SentLog& log_;
};

// The viewer, with what the recording tests ask of it.
struct RecordingViewer : SimLinkViewer {
    using SimLinkViewer::SimLinkViewer;

    bool Connect() { return SimLinkViewer::Connect(kWaitMs); }

    // Waits until the recording's status passes done; returns the status it saw last.
    template <typename Done>
    RecordingStatus WaitForRecording(Done done) {
        RecordingStatus status;
        WaitUntil(
            [&] {
                status = manager.GetRecordingStatus(id);
                return done(status);
            },
            kWaitMs);
        return status;
    }

    // Stops the recording and waits until its writer has closed the file: the stop
    // itself returns at once, while the last pictures may still be on their way to disk.
    RecordingStatus StopRecording() {
        manager.StopRecording(id);
        return WaitForRecording([](const RecordingStatus& s) { return s.finished; });
    }

    // Whether the display keeps getting pictures: n of them, taken as the window takes
    // them.
    bool ShowsPictures(int n) {
        int shown = 0;
        PictureInfo picture;
        return WaitUntil(
            [&] {
                if (manager.FetchFrame(id, &picture, &rows) && picture.pixels != nullptr) {
                    ++shown;
                } else {
                    manager.WaitForFrames(id, 100);
                }
                return shown >= n;
            },
            kWaitMs);
    }
};

std::vector<SentPicture> Sent(SentLog& log) {
    std::lock_guard<std::mutex> guard(log.lock);
    return log.pictures;
}

// Every picture of the file is one the DVR sent on channel, in order, byte for byte:
// from the first key frame on, every one sent but those the recorder says it dropped.
// Returns how many it left out between the file's first and last.
uint64_t ExpectPicturesAsSent(const RecordedMedia& media, const std::vector<SentPicture>& sent,
                              int channel) {
    EXPECT_FALSE(media.pictures.empty());
    if (media.pictures.empty()) {
        return 0;
    }
    EXPECT_TRUE(media.keys[0]) << "a file begins with a key frame";
    uint64_t skipped = 0;
    size_t next = 0;
    for (size_t k = 0; k < media.pictures.size(); ++k) {
        size_t j = next;
        uint64_t passed = 0;
        while (j < sent.size() &&
               !(sent[j].channel == channel && sent[j].data == media.pictures[k])) {
            passed += sent[j].channel == channel;
            ++j;
        }
        if (j == sent.size()) {
            ADD_FAILURE() << "picture " << k << " of " << media.pictures.size()
                          << " is none of those sent after the one before it";
            return skipped;
        }
        if (k > 0) {
            skipped += passed;
        }
        next = j + 1;
    }
    return skipped;
}

bool NamedAfterAStamp(const std::string& path, const std::string& folder, const char* extension) {
    const std::filesystem::path p(path);
    return p.parent_path() == std::filesystem::path(folder) &&
           std::regex_match(p.filename().string(),
                            std::regex(std::string("Dvr-[0-9]{14}(-[0-9]+)?\\") + extension));
}

struct LiveCase {
    const char* name;
    int resolutionCode;
    int model;
    int width;
    int height;
    RecordingSound sound;
    AVCodecID soundCodec;
};

class RecordingLive : public ::testing::TestWithParam<LiveCase> {};

TEST_P(RecordingLive, TheFileHoldsThePicturesAsSentAndTheSoundBesideThem) {
    const LiveCase& c = GetParam();
    TempDir dir;
    SentLog log;
    sim::DvrSimOptions options;
    options.resolutionCode = c.resolutionCode;
    options.model = static_cast<uint8_t>(c.model);
    options.media = sim::MakeDefaultMedia(options);
    options.media.video = [&](const sim::MediaFormat& format) -> std::unique_ptr<sim::VideoSource> {
        return std::make_unique<LoggingSource>(format, c.resolutionCode, log);
    };
    RecordingViewer viewer(options);
    ASSERT_TRUE(viewer.Connect());
    LinkManager& manager = viewer.manager;
    ASSERT_EQ(manager.ListenOn(viewer.id, 1), 1);
    // The sound flows before the recording begins, so it covers the whole file.
    ASSERT_TRUE(WaitUntil([&] {
        const auto viewers = viewer.dvr.Viewers();
        return !viewers.empty() && viewers[0].listening;
    }));

    RecordingOptions recording;
    recording.folder = dir.path();
    recording.sound = true;
    recording.soundFormat = c.sound;
    std::string error;
    ASSERT_EQ(manager.StartRecording(viewer.id, recording, &error), 1) << error;
    EXPECT_TRUE(manager.GetLinkStatus(viewer.id).recording);
    viewer.WaitForRecording([](const RecordingStatus& s) {
        return s.failed || (!s.files.empty() && s.files[0].durationMs >= 3000);
    });
    const RecordingStatus status = viewer.StopRecording();
    EXPECT_FALSE(manager.GetLinkStatus(viewer.id).recording);
    EXPECT_TRUE(status.finished);
    ASSERT_FALSE(status.failed) << status.error;
    ASSERT_EQ(status.files.size(), 1u);
    const RecordedFile& file = status.files[0];
    EXPECT_TRUE(NamedAfterAStamp(file.path, dir.path(), ".mkv")) << file.path;
    EXPECT_GE(file.durationMs, 3000u);

    const RecordedMedia media = ReadRecording(file.path);
    ASSERT_TRUE(media.opened);
    EXPECT_TRUE(media.durationKnown) << "closed properly, with its index";
    EXPECT_EQ(media.videoStreams, 1);
    EXPECT_EQ(media.videoCodec, AV_CODEC_ID_H264);
    EXPECT_EQ(media.width, c.width);
    EXPECT_EQ(media.height, c.height);
    EXPECT_EQ(media.pictures.size(), file.frames);
    EXPECT_EQ(ExpectPicturesAsSent(media, Sent(log), 1), status.framesDropped);
    EXPECT_EQ(media.decoded, static_cast<int>(media.pictures.size()));

    EXPECT_EQ(media.soundStreams, 1);
    EXPECT_EQ(media.soundCodec, c.soundCodec);
    EXPECT_EQ(media.soundRate, 8000);
    EXPECT_EQ(media.soundChannels, 1);
    // The sound comes in payloads of 192 ms and AAC codes whole frames of 128 ms.
    EXPECT_NEAR(media.soundSeconds, media.videoSeconds, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RecordingLive,
    ::testing::Values(
        LiveCase{"Cif", 2, 1, 352, 288, RecordingSound::Aac, AV_CODEC_ID_AAC},
        LiveCase{"D1", 0, 1, 720, 576, RecordingSound::Pcm, AV_CODEC_ID_PCM_S16LE},
        // The model sends its slices without emulation prevention; the file has it back.
        LiveCase{"CifModel8", 2, 8, 352, 288, RecordingSound::Aac, AV_CODEC_ID_AAC}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Recording, AnotherChannelBeginsASecondFileAtItsFirstKeyFrame) {
    TempDir dir;
    SentLog log;
    sim::DvrSimOptions options;
    options.media = sim::MakeDefaultMedia(options);
    options.media.video = [&](const sim::MediaFormat& format) -> std::unique_ptr<sim::VideoSource> {
        return std::make_unique<LoggingSource>(format, options.resolutionCode, log);
    };
    RecordingViewer viewer(options);
    ASSERT_TRUE(viewer.Connect());
    LinkManager& manager = viewer.manager;
    RecordingOptions recording;
    recording.folder = dir.path();
    std::string error;
    ASSERT_EQ(manager.StartRecording(viewer.id, recording, &error), 1) << error;
    viewer.WaitForRecording([](const RecordingStatus& s) {
        return s.failed || (!s.files.empty() && s.files[0].frames >= 25);
    });
    ASSERT_EQ(manager.SelectChannel(viewer.id, 2), 1);
    viewer.WaitForRecording([](const RecordingStatus& s) {
        return s.failed || (s.files.size() == 2 && s.files[1].frames >= 25);
    });
    const RecordingStatus status = viewer.StopRecording();
    EXPECT_TRUE(status.finished);
    ASSERT_FALSE(status.failed) << status.error;
    ASSERT_EQ(status.files.size(), 2u);
    EXPECT_NE(status.files[0].path, status.files[1].path);

    const std::vector<SentPicture> sent = Sent(log);
    uint64_t skipped = 0;
    for (int channel = 1; channel <= 2; ++channel) {
        const RecordedFile& file = status.files[static_cast<size_t>(channel - 1)];
        EXPECT_TRUE(NamedAfterAStamp(file.path, dir.path(), ".mkv")) << file.path;
        const RecordedMedia media = ReadRecording(file.path);
        ASSERT_TRUE(media.opened) << file.path;
        EXPECT_EQ(media.pictures.size(), file.frames);
        skipped += ExpectPicturesAsSent(media, sent, channel);
        EXPECT_EQ(media.decoded, static_cast<int>(media.pictures.size()));
    }
    EXPECT_EQ(skipped, status.framesDropped);
}

// A recording belongs to the connection, not to one link: taking the link down ends the
// file in progress, closed properly, and the recording goes on in the next file from the
// next link's first key frame.
TEST(Recording, ALostLinkEndsTheFileAndTheNextLinkBeginsTheNext) {
    TempDir dir;
    sim::DvrSimOptions options;
    options.media = sim::MakeDefaultMedia(options);
    RecordingViewer viewer(options);
    ASSERT_TRUE(viewer.Connect());
    RecordingOptions recording;
    recording.folder = dir.path();
    std::string error;
    ASSERT_EQ(viewer.manager.StartRecording(viewer.id, recording, &error), 1) << error;
    viewer.WaitForRecording([](const RecordingStatus& s) {
        return s.failed || (!s.files.empty() && s.files[0].frames >= 10);
    });
    ASSERT_EQ(viewer.manager.StopLive(viewer.id), 1);
    EXPECT_TRUE(viewer.manager.GetRecordingStatus(viewer.id).running);
    EXPECT_TRUE(viewer.manager.GetLinkStatus(viewer.id).recording);

    ASSERT_EQ(viewer.manager.StartLive(viewer.id), 1);
    const RecordingStatus during = viewer.WaitForRecording([](const RecordingStatus& s) {
        return s.failed || (s.files.size() >= 2 && s.files[1].frames >= 10);
    });
    ASSERT_FALSE(during.failed) << during.error;
    ASSERT_EQ(during.files.size(), 2u);
    // The writer ended the first file at the break, before it began the second.
    const RecordedMedia first = ReadRecording(during.files[0].path);
    ASSERT_TRUE(first.opened);
    EXPECT_TRUE(first.durationKnown) << "closed with its index";
    EXPECT_EQ(first.pictures.size(), during.files[0].frames);

    const RecordingStatus status = viewer.StopRecording();
    EXPECT_FALSE(status.running);
    ASSERT_FALSE(status.failed) << status.error;
    ASSERT_EQ(status.files.size(), 2u);
    const RecordedMedia second = ReadRecording(status.files[1].path);
    EXPECT_TRUE(second.durationKnown);
    EXPECT_EQ(second.pictures.size(), status.files[1].frames);
    EXPECT_GE(status.DurationMs(), status.files[0].durationMs + status.files[1].durationMs);
}

// A target that takes nothing (a FIFO nobody reads, as a hung network mount) holds only
// the recorder's own writer: the link's loss, the status, the stop and the connection's
// removal all come back while it is stuck, and the file is finished once the disk moves.
TEST(Recording, ATargetThatBlocksHoldsUpNoCaller) {
    TempDir dir;
    const std::string fifo = dir.path() + "/stuck.mkv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    sim::DvrSimOptions options;
    options.media = sim::MakeDefaultMedia(options);
    RecordingViewer viewer(options);
    ASSERT_TRUE(viewer.Connect());
    RecordingOptions recording;
    recording.file = fifo;
    std::string error;
    ASSERT_EQ(viewer.manager.StartRecording(viewer.id, recording, &error), 1) << error;
    // The first key frame has begun the file: the writer sits in the FIFO's open.
    viewer.WaitForRecording([](const RecordingStatus& s) { return !s.files.empty(); });

    // The calls a window makes, on a thread of their own, so that a hang fails the wait
    // below instead of the whole run.
    std::atomic<int> step{0};
    RecordingStatus stopped;
    std::thread caller([&] {
        viewer.manager.StopLive(viewer.id);  // the loss: a break into the queue
        step = 1;
        viewer.manager.GetRecordingStatus(viewer.id);
        step = 2;
        stopped = viewer.manager.StopRecording(viewer.id);
        step = 3;
        viewer.manager.RemoveConnection(viewer.id);
        step = 4;
    });
    // Nobody has read a byte of the FIFO yet, so the writer is still stuck in its open.
    const bool returned = WaitUntil([&] { return step.load() == 4; }, kWaitMs);
    // Whatever happened, the writer is set free: the FIFO gets a reader that drains it.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::vector<uint8_t> sink(1 << 16);
    size_t drained = 0;
    // Until the writer has closed the file: then the FIFO reads as ended.
    const bool closed = WaitUntil(
        [&] {
            ssize_t got = 0;
            while ((got = read(reader, sink.data(), sink.size())) > 0) {
                drained += static_cast<size_t>(got);
            }
            return got == 0 && drained > 0 && step.load() == 4;
        },
        kWaitMs);
    caller.join();
    close(reader);
    EXPECT_TRUE(returned) << "a caller waited for the disk, at step " << step.load();
    EXPECT_FALSE(stopped.running);
    EXPECT_FALSE(stopped.finished) << "the writer cannot have finished: nothing was read";
    EXPECT_TRUE(closed) << "the writer finished the file once the FIFO was read";
    EXPECT_GT(drained, 0u);
}

struct RefusedCase {
    const char* name;
    const char* folder;  // under the test's folder; "" for none
    const char* file;    // likewise
    const char* reason;  // part of the message
};

class RecordingRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RecordingRefused, WithTheReasonWhileLiveFramesKeepComing) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    TempDir::WriteFile(dir / "file", {1});
    sim::DvrSimOptions options;
    options.media = sim::MakeDefaultMedia(options);
    RecordingViewer viewer(options);
    ASSERT_TRUE(viewer.Connect());
    RecordingOptions recording;
    const std::string named = dir / (c.folder[0] != '\0' ? c.folder : c.file);
    (c.folder[0] != '\0' ? recording.folder : recording.file) = named;
    std::string error;
    EXPECT_EQ(viewer.manager.StartRecording(viewer.id, recording, &error), 0);
    EXPECT_NE(error.find(named), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(viewer.manager.GetLinkStatus(viewer.id).recording);
    EXPECT_TRUE(viewer.ShowsPictures(10));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, RecordingRefused,
    ::testing::Values(RefusedCase{"MissingFolder", "missing", "", "No such file or directory"},
                      RefusedCase{"FileForAFolder", "file", "", "Not a directory"},
                      RefusedCase{"FileInAMissingFolder", "", "missing/a.mkv", "No such file"},
                      RefusedCase{"FileUnderAFile", "", "file/a.mkv", "Not a directory"},
                      RefusedCase{"NotAVideoName", "", "a.avi", ".mkv or .mp4"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Recording, AFullDiskStopsItWithTheReasonWhileLiveFramesKeepComing) {
    TempDir dir;
    const std::string full = dir / "full.mkv";
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    sim::DvrSimOptions options;
    options.media = sim::MakeDefaultMedia(options);
    RecordingViewer viewer(options);
    ASSERT_TRUE(viewer.Connect());
    RecordingOptions recording;
    recording.file = full;
    std::string error;
    ASSERT_EQ(viewer.manager.StartRecording(viewer.id, recording, &error), 1) << error;
    const LinkStatus ended = viewer.manager.WaitForLinkStatus(
        viewer.id, [](const LinkStatus& s) { return !s.recording; }, kWaitMs);
    EXPECT_FALSE(ended.recording);
    const RecordingStatus status = viewer.manager.GetRecordingStatus(viewer.id);
    EXPECT_TRUE(status.failed);
    EXPECT_FALSE(status.running);
    EXPECT_NE(status.error.find("No space left on device"), std::string::npos) << status.error;
    EXPECT_NE(status.error.find(full), std::string::npos) << status.error;
    EXPECT_TRUE(status.files.empty()) << "no picture was written";
    EXPECT_TRUE(viewer.ShowsPictures(10));
}

// Files may grow only to a limit, as on a disk that fills up: writes past it fail.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // The write then fails with EFBIG instead of the signal ending the process.
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t oldHandler_;
};

TEST(Recording, AWriteThatFailsMidwayLeavesAFileThatPlaysUpToThere) {
    TempDir dir;
    sim::DvrSimOptions options;
    options.media = sim::MakeDefaultMedia(options);
    RecordingViewer viewer(options);
    ASSERT_TRUE(viewer.Connect());
    RecordingStatus status;
    {
        // About two seconds of CIF.
        FileSizeLimit limit(200000);
        RecordingOptions recording;
        recording.folder = dir.path();
        std::string error;
        ASSERT_EQ(viewer.manager.StartRecording(viewer.id, recording, &error), 1) << error;
        viewer.manager.WaitForLinkStatus(
            viewer.id, [](const LinkStatus& s) { return !s.recording; }, kWaitMs);
        status = viewer.manager.GetRecordingStatus(viewer.id);
    }
    EXPECT_TRUE(status.failed);
    EXPECT_NE(status.error.find("File too large"), std::string::npos) << status.error;
    ASSERT_EQ(status.files.size(), 1u);
    const RecordedMedia media = ReadRecording(status.files[0].path);
    ASSERT_TRUE(media.opened);
    // Whole clusters play; the one being written when the write failed, of at most a
    // second (25 pictures), may not.
    EXPECT_GE(media.decoded, static_cast<int>(status.files[0].frames) - 25);
    EXPECT_GT(media.decoded, 0);
    EXPECT_TRUE(viewer.ShowsPictures(10));
}

TEST(Recording, AWriterThatCannotKeepUpDropsPicturesWithACountWhileLiveFramesKeepComing) {
    TempDir dir;
    // Nobody reads the pipe yet: the writer waits in the file's open.
    const std::string pipe = dir / "slow.mkv";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    sim::DvrSimOptions options;
    options.media = sim::MakeDefaultMedia(options);
    RecordingViewer viewer(options);
    ASSERT_TRUE(viewer.Connect());
    RecordingOptions recording;
    recording.file = pipe;
    std::string error;
    ASSERT_EQ(viewer.manager.StartRecording(viewer.id, recording, &error), 1) << error;
    viewer.WaitForRecording([](const RecordingStatus& s) { return s.framesDropped >= 10; });
    EXPECT_TRUE(viewer.ShowsPictures(10));

    // Now someone reads: the writer goes on, writes what it had queued and ends.
    size_t bytes = 0;
    std::thread reader([&] {
        const int fd = open(pipe.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        char buffer[65536];
        pollfd wait{fd, POLLIN, 0};
        while (poll(&wait, 1, kWaitMs) > 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            bytes += static_cast<size_t>(n);
        }
        close(fd);
    });
    const RecordingStatus status = viewer.StopRecording();
    reader.join();
    EXPECT_TRUE(status.finished);
    EXPECT_FALSE(status.failed) << status.error;
    EXPECT_GE(status.framesDropped, 10u);
    ASSERT_EQ(status.files.size(), 1u);
    EXPECT_GT(status.files[0].frames, 0u);
    EXPECT_LE(status.files[0].frames, Recorder::kQueueBlocks);
    EXPECT_GT(bytes, 0u);
}

class RecorderDropped : public ::testing::TestWithParam<const char*> {};

TEST_P(RecorderDropped, WithoutStopLeavesAFileThatDecodesUpToNearItsEnd) {
    TempDir dir;
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    RecordingOptions options;
    options.file = dir / (std::string("cut") + GetParam());
    auto recorder = std::make_unique<Recorder>(options);
    std::string error;
    ASSERT_TRUE(recorder->Start(&error)) << error;
    constexpr int kPictures = 60;
    for (int i = 0; i < kPictures; ++i) {
        FeedPicture(*recorder, stream, 1000 + 40 * static_cast<uint32_t>(i), 352, 288);
        ASSERT_TRUE(WaitWritten(*recorder, static_cast<uint64_t>(i) + 1));
    }
    recorder.reset();

    const RecordedMedia media = ReadRecording(options.file);
    ASSERT_TRUE(media.opened);
    EXPECT_EQ(media.videoStreams, 1);
    // What a cluster or fragment still being gathered held is lost: at most a second.
    EXPECT_GE(media.decoded, kPictures - 25);
    EXPECT_EQ(media.decoded, static_cast<int>(media.pictures.size()));
}

INSTANTIATE_TEST_SUITE_P(Containers, RecorderDropped, ::testing::Values(".mkv", ".mp4"),
                         [](const auto& info) { return std::string(info.param + 1); });

TEST(Recorder, ANewPictureSizeEndsTheFileAndTheNextBeginsAtAKeyFrame) {
    TempDir dir;
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    RecordingOptions options;
    options.file = dir / "size.mkv";
    Recorder recorder(options);
    std::string error;
    ASSERT_TRUE(recorder.Start(&error)) << error;
    // The same stream announced at another size, as the link would hand it over after
    // the DVR switched. Key frames come every tenth picture: the new size begins with
    // five that are not, which no file takes.
    for (int i = 0; i < 15; ++i) {
        ASSERT_EQ(FeedPicture(recorder, stream, 1000 + 40 * static_cast<uint32_t>(i), 352, 288),
                  i % 10 == 0);
        ASSERT_TRUE(WaitWritten(recorder, static_cast<uint64_t>(i) + 1));
    }
    for (int i = 15; i < 40; ++i) {
        ASSERT_EQ(FeedPicture(recorder, stream, 1000 + 40 * static_cast<uint32_t>(i), 352, 240),
                  i % 10 == 0);
        if (i >= 20) {
            ASSERT_TRUE(WaitWritten(recorder, static_cast<uint64_t>(i) - 4));
        }
    }
    recorder.Stop();
    ASSERT_TRUE(recorder.WaitUntilFinished(kWaitMs));
    const RecordingStatus status = recorder.Status();
    ASSERT_FALSE(status.failed) << status.error;
    ASSERT_EQ(status.files.size(), 2u);
    EXPECT_EQ(status.files[0].path, options.file);
    EXPECT_EQ(status.files[1].path, dir / "size-1.mkv");
    EXPECT_EQ(status.files[0].frames, 15u);
    EXPECT_EQ(status.files[1].frames, 20u);
    const RecordedMedia second = ReadRecording(status.files[1].path);
    ASSERT_FALSE(second.keys.empty());
    EXPECT_TRUE(second.keys[0]);
    EXPECT_EQ(second.decoded, 20);
}

TEST(Recorder, SoundThatPausesResumesInStepWithThePictures) {
    TempDir dir;
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    RecordingOptions options;
    options.file = dir / "sound.mkv";
    options.sound = true;
    options.soundFormat = RecordingSound::Pcm;
    Recorder recorder(options);
    std::string error;
    ASSERT_TRUE(recorder.Start(&error)) << error;
    // A payload of 64 blocks holds 1,536 samples, 192 ms, and comes once it is complete.
    // Sound comes for a second, then listening is off for another, then sound comes
    // again; the pictures go on.
    const std::vector<uint8_t> payload(1024, 0);
    const std::vector<uint32_t> soundMs = {192, 384, 576, 768, 960, 1152, 2192};
    constexpr uint32_t kStartMs = 5000;
    size_t nextSound = 0;
    uint64_t pictures = 0;
    for (uint32_t ms = 0; ms < 3000; ms += 40) {
        FeedPicture(recorder, stream, kStartMs + ms, 352, 288);
        ASSERT_TRUE(WaitWritten(recorder, ++pictures, nextSound * 1536));
        for (; nextSound < soundMs.size() && soundMs[nextSound] <= ms; ++nextSound) {
            recorder.TakeAudio(payload.data(), static_cast<int>(payload.size()),
                               kStartMs + soundMs[nextSound]);
            ASSERT_TRUE(WaitWritten(recorder, pictures, (nextSound + 1) * 1536));
        }
    }
    recorder.Stop();
    ASSERT_TRUE(recorder.WaitUntilFinished(kWaitMs));
    ASSERT_FALSE(recorder.Status().failed) << recorder.Status().error;

    const RecordedMedia media = ReadRecording(options.file);
    ASSERT_EQ(media.soundStarts.size(), 7u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(media.soundStarts[i], 0.192 * static_cast<double>(i), 0.001) << i;
    }
    EXPECT_NEAR(media.soundStarts[6], 2.0, 0.001);
}

}  // namespace
}  // namespace tavik
