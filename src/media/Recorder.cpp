#include "media/Recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "media/Adpcm.h"
#include "media/EmulationPrevention.h"
#include "media/LockedQueue.h"
#include "media/RecorderSoundSync.h"
#include "media/RecordingFile.h"
#include "media/RecordingFileName.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/WorkerThread.h"

namespace tavik {

namespace {

// A block holds an Item and the largest picture.
constexpr uint32_t kBlockBytes = 64 + Recorder::kMaxPictureBytes;
// Pictures and sound leave two blocks free, one for a break and one for the end; a break
// leaves the one for the end. A break is queued only after pictures or sound (a second
// in a row adds nothing), so the block kept for it is there, as the end's always is.
constexpr uint32_t kKeptForBreakAndEnd = 2;
constexpr uint32_t kKeptForEnd = 1;
constexpr int kSamplesPerMs = 8;
constexpr int kSamplesPerBlock = (kAdpcmBlockBytes - kAdpcmBlockHeaderBytes) * 2;
constexpr int kMaxSamples = Recorder::kMaxSoundBytes / kAdpcmBlockBytes * kSamplesPerBlock;
// Shown for the first picture, before there is an interval to go by: 25 a second.
constexpr int64_t kFirstIntervalMs = 40;

constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalIdrSlice = 5;
constexpr uint8_t kNalSequenceParameterSet = 7;
constexpr uint8_t kNalPictureParameterSet = 8;

// The parameter sets in front of a key frame's first slice, each behind a 3-byte start
// code.
void CollectParameterSets(const uint8_t* data, uint32_t length, std::vector<uint8_t>& out) {
    out.clear();
    uint32_t i = 0;
    while (i + 3 < length) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) {
            ++i;
            continue;
        }
        const uint32_t start = i + 3;
        const uint8_t type = data[start] & kNalTypeMask;
        if (type == kNalSlice || type == kNalIdrSlice) {
            return;
        }
        uint32_t end = start + 1;
        while (end + 2 < length && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] <= 1)) {
            ++end;
        }
        if (end + 2 >= length) {
            end = length;
        }
        if (type == kNalSequenceParameterSet || type == kNalPictureParameterSet) {
            static constexpr uint8_t kStartCode[3] = {0, 0, 1};
            out.insert(out.end(), kStartCode, kStartCode + 3);
            out.insert(out.end(), data + start, data + end);
        }
        i = end;
    }
}

bool EndsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (text.size() < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) {
            return false;
        }
    }
    return true;
}

// "" when folder exists, is a folder and files can be made in it; else why not.
std::string FolderProblem(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return std::strerror(ENOTDIR);
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return std::strerror(errno);
    }
    return "";
}

}  // namespace

// What a queued block starts with; the picture's or payload's bytes follow.
struct Recorder::Item {
    enum class Kind : uint8_t { Picture, Sound, Break, End };
    Kind kind = Kind::End;
    bool key = false;
    bool withoutEmulationPrevention = false;
    int8_t stamp[7] = {};
    uint32_t length = 0;
    uint32_t arrivalMs = 0;
    int32_t channel = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct Recorder::Writer {
    Writer(RecordingOptions options, std::shared_ptr<ChangeSignal> changed)
        : options(std::move(options)), changed(std::move(changed)) {
        // Nothing runs until Start.
        status.finished = true;
    }

    int Loop(WorkerThread& self);
    void WritePicture(const Item& item, const uint8_t* data);
    void WriteSound(const Item& item, const uint8_t* data);
    // Opens the next file with this key frame's parameter sets; false when it cannot
    // start one (the recording has then failed, unless the frame had no parameter sets).
    bool BeginFile(const Item& item, const uint8_t* data, uint32_t length);
    // Closes the file properly.
    void EndFile();
    // Stops the recording for error; the file is left as it stands.
    void Fail(const std::string& error);
    // Where the next file goes; "" with error set when no name could be had.
    std::string NextPath(const int8_t stamp[7], std::string* error);
    // The end: frees the memory the writing took and says so in the status.
    void Finish();
    void Notify();

    const RecordingOptions options;
    const std::shared_ptr<ChangeSignal> changed;
    RecordingContainer container = RecordingContainer::Matroska;  // set by Start
    // Blocks of an Item and its bytes; made by Start, freed by the writer at its end, so
    // a recording kept for its status holds no memory to speak of. The receive thread
    // fills it until Stop, the writer empties it.
    std::unique_ptr<LockedQueue> queue;

    // The writer thread's alone while it runs.
    RecordingFile file;
    bool fileClaimed = false;  // the name was free and made for this file
    int filesBegun = 0;
    int fileChannel = 0;
    int fileWidth = 0;
    int fileHeight = 0;
    uint32_t fileStartMs = 0;             // arrival of the file's first picture
    int64_t lastPtsMs = -1;               // of the last picture written
    int64_t lastIntervalMs = 0;           // between the last two pictures
    int64_t fileEndMs = 0;                // where the last picture written stops showing
    RecorderSoundSync soundSync;          // where the file's sound goes
    std::unique_ptr<uint8_t[]> restored;  // a picture with its escapes put back
    std::unique_ptr<int16_t[]> samples;   // one payload's sound, decoded
    std::unique_ptr<int16_t[]> placed;    // and as it goes into the file
    std::vector<uint8_t> parameterSets;

    mutable Mutex statusLock;
    // statusLock; running, closing and the drop counts are told by the recorder.
    RecordingStatus status;

    std::atomic<bool> accepting{false};  // Start sets it; Fail and Stop clear it
    std::atomic<bool> failed{false};
    std::atomic<uint64_t> framesDropped{0};  // receive thread
    std::atomic<uint64_t> soundDropped{0};   // receive thread and writer thread

    // Last, so it goes first: on its own thread it lets itself go.
    WorkerThread thread{"tavik-recorder"};
};

Recorder::Recorder(RecordingOptions options, std::shared_ptr<ChangeSignal> changed)
    : writer_(std::make_shared<Writer>(std::move(options), std::move(changed))) {}

Recorder::~Recorder() {
    // After Stop the writer finishes the file by itself; without it, the file is left as
    // it stands. Either way it holds what it uses, so nothing here waits for it.
    if (!stopped_.load()) {
        writer_->thread.StopRequest().Set();
    }
}

bool Recorder::CheckTarget(const RecordingOptions& options, RecordingContainer* container,
                           std::string* error) {
    if (options.file.empty() == options.folder.empty()) {
        *error = "a recording needs either a folder or a file";
        return false;
    }
    if (!options.file.empty()) {
        if (EndsWith(options.file, ".mkv")) {
            *container = RecordingContainer::Matroska;
        } else if (EndsWith(options.file, ".mp4")) {
            *container = RecordingContainer::Mp4;
        } else {
            *error = "cannot record to " + options.file + ": the name must end in .mkv or .mp4";
            return false;
        }
        const size_t slash = options.file.rfind('/');
        const std::string folder = slash == std::string::npos ? "."
                                   : slash == 0               ? "/"
                                                              : options.file.substr(0, slash);
        struct stat st {};
        const std::string problem = ::stat(options.file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
                                        ? std::strerror(EISDIR)
                                        : FolderProblem(folder);
        if (!problem.empty()) {
            *error = "cannot record to " + options.file + ": " + problem;
            return false;
        }
    } else {
        *container = options.container;
        const std::string problem = FolderProblem(options.folder);
        if (!problem.empty()) {
            *error = "cannot record into " + options.folder + ": " + problem;
            return false;
        }
    }
    if (options.sound && options.soundFormat == RecordingSound::Pcm &&
        *container != RecordingContainer::Matroska) {
        *error = "PCM sound is kept in Matroska files only";
        return false;
    }
    return true;
}

bool Recorder::Start(std::string* error) {
    Writer& w = *writer_;
    if (started_.load()) {
        *error = "the recording has already been started";
        return false;
    }
    if (!CheckTarget(w.options, &w.container, error)) {
        return false;
    }
    w.restored.reset(new (std::nothrow) uint8_t[MaxEmulationPreventionBytes(kMaxPictureBytes)]);
    w.samples.reset(new (std::nothrow) int16_t[kMaxSamples]);
    w.placed.reset(new (std::nothrow) int16_t[RecorderSoundSync::MaxPlaced(kMaxSamples)]);
    w.queue = std::make_unique<LockedQueue>();
    if (!w.restored || !w.samples || !w.placed ||
        !w.queue->Size(kBlockBytes, kQueueBlocks, false)) {
        w.queue.reset();
        w.restored.reset();
        w.samples.reset();
        w.placed.reset();
        *error = "no memory for the recording";
        return false;
    }
    {
        std::lock_guard<Mutex> guard(w.statusLock);
        w.status.finished = false;
    }
    w.accepting.store(true);
    started_.store(true);
    // The thread holds the writer: it may outlive this recorder.
    if (!w.thread.StartFunction(
            [writer = writer_](WorkerThread& self) { return writer->Loop(self); })) {
        w.accepting.store(false);
        stopped_.store(true);
        w.Finish();
        *error = "the recording's thread could not be started";
        return false;
    }
    return true;
}

void Recorder::Stop() {
    std::lock_guard<Mutex> once(stopLock_);
    if (!started_.load() || stopped_.load()) {
        return;
    }
    writer_->accepting.store(false);
    // Nothing feeds the queue any more and a block was kept for this.
    Item end;
    end.kind = Item::Kind::End;
    Enqueue(end, nullptr, 0, 0);
    stopped_.store(true);
    writer_->Notify();
}

bool Recorder::WaitUntilFinished(uint32_t timeoutMs) {
    Writer& w = *writer_;
    WorkerThread* self = WorkerThread::Current();
    return w.statusLock.Await([&w] { return w.status.finished; },
                              self != nullptr ? &self->StopRequest() : nullptr, timeoutMs);
}

bool Recorder::IsRunning() const {
    return started_.load() && !stopped_.load() && !writer_->failed.load();
}

RecordingStatus Recorder::Status() const {
    const Writer& w = *writer_;
    RecordingStatus status;
    {
        std::lock_guard<Mutex> guard(w.statusLock);
        status = w.status;
    }
    status.running = IsRunning();
    status.closing = stopped_.load() && !status.finished;
    status.framesDropped = w.framesDropped.load(std::memory_order_relaxed);
    status.soundDropped = w.soundDropped.load(std::memory_order_relaxed);
    return status;
}

void Recorder::Writer::Notify() {
    if (changed) {
        changed->Notify();
    }
}

bool Recorder::Enqueue(const Item& item, const uint8_t* data, uint32_t length, uint32_t keepFree) {
    static_assert(sizeof(Item) + kMaxPictureBytes <= kBlockBytes);
    LockedQueue* queue = writer_->queue.get();
    BlockRing* ring = queue != nullptr ? queue->ring() : nullptr;
    if (ring == nullptr) {
        return false;
    }
    {
        LockedQueue::Guard guard(*queue);
        if (ring->UsedBlocks() + 1 + keepFree > kQueueBlocks) {
            return false;
        }
    }
    // The block at the write position is the producer's until it is committed.
    uint8_t* block = ring->WritePointer();
    std::memcpy(block, &item, sizeof item);
    if (length > 0) {
        std::memcpy(block + sizeof item, data, length);
    }
    LockedQueue::Guard guard(*queue);
    ring->Commit(1);
    return true;
}

void Recorder::TakeVideo(const RecordedVideoFrame& frame) {
    Writer& w = *writer_;
    if (!w.accepting.load(std::memory_order_acquire) || frame.data == nullptr ||
        frame.length == 0 || frame.length > kMaxPictureBytes) {
        return;
    }
    if (frame.channel != intakeChannel_ || frame.width != intakeWidth_ ||
        frame.height != intakeHeight_) {
        intake_ = Intake::WaitingForKey;
        intakeChannel_ = frame.channel;
        intakeWidth_ = frame.width;
        intakeHeight_ = frame.height;
    }
    if (intake_ != Intake::Taking && !frame.key) {
        if (intake_ == Intake::DroppingUntilKey) {
            w.framesDropped.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    Item item;
    item.kind = Item::Kind::Picture;
    item.key = frame.key;
    item.withoutEmulationPrevention = frame.withoutEmulationPrevention;
    std::memcpy(item.stamp, frame.stamp, sizeof item.stamp);
    item.length = frame.length;
    item.arrivalMs = frame.arrivalMs;
    item.channel = frame.channel;
    item.width = frame.width;
    item.height = frame.height;
    if (!Enqueue(item, frame.data, frame.length, kKeptForBreakAndEnd)) {
        w.framesDropped.fetch_add(1, std::memory_order_relaxed);
        intake_ = Intake::DroppingUntilKey;
        return;
    }
    intake_ = Intake::Taking;
    breakQueued_ = false;
}

void Recorder::TakeAudio(const uint8_t* payload, int length, uint32_t arrivalMs) {
    Writer& w = *writer_;
    if (!w.accepting.load(std::memory_order_acquire) || !w.options.sound || payload == nullptr ||
        length < kAdpcmBlockBytes) {
        return;
    }
    const auto whole = static_cast<uint32_t>(length / kAdpcmBlockBytes * kAdpcmBlockBytes);
    for (uint32_t done = 0; done < whole; done += kMaxSoundBytes) {
        Item item;
        item.kind = Item::Kind::Sound;
        item.length = std::min(whole - done, kMaxSoundBytes);
        // The payload was complete when it came; a part of it was complete as much earlier
        // as the sound after that part lasts.
        const uint32_t after = (whole - done - item.length) / kAdpcmBlockBytes * kSamplesPerBlock;
        item.arrivalMs = arrivalMs - after / kSamplesPerMs;
        if (Enqueue(item, payload + done, item.length, kKeptForBreakAndEnd)) {
            breakQueued_ = false;
        } else {
            w.soundDropped.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

void Recorder::TakeBreak() {
    // What the link brings next starts afresh, as after a change of channel.
    intake_ = Intake::WaitingForKey;
    if (!writer_->accepting.load(std::memory_order_acquire) || breakQueued_) {
        return;
    }
    Item item;
    item.kind = Item::Kind::Break;
    breakQueued_ = Enqueue(item, nullptr, 0, kKeptForEnd);
}

int Recorder::Writer::Loop(WorkerThread& self) {
    LockedQueue& q = *queue;
    BlockRing& ring = *q.ring();
    for (;;) {
        self.CheckStop();
        if (!q.WaitForBlocks(1, Mutex::kNoTimeout)) {
            continue;
        }
        // The block at the read position is ours until we pop it.
        const uint8_t* block = ring.ReadPointer();
        Item item;
        std::memcpy(&item, block, sizeof item);
        const uint8_t* data = block + sizeof item;
        if (item.kind == Item::Kind::End) {
            if (file.IsOpen()) {
                EndFile();
            }
            Finish();
            return 0;
        }
        if (!failed.load()) {
            if (item.kind == Item::Kind::Picture) {
                WritePicture(item, data);
            } else if (item.kind == Item::Kind::Sound) {
                WriteSound(item, data);
            } else if (file.IsOpen()) {
                EndFile();
            }
        }
        LockedQueue::Guard guard(q);
        ring.Pop();
    }
}

void Recorder::Writer::Finish() {
    queue.reset();
    restored.reset();
    samples.reset();
    placed.reset();
    {
        StopAwareLock guard(statusLock);
        status.finished = true;
    }
    Notify();
}

void Recorder::Writer::WritePicture(const Item& item, const uint8_t* data) {
    if (file.IsOpen() &&
        (item.channel != fileChannel || item.width != fileWidth || item.height != fileHeight)) {
        EndFile();
        if (failed.load()) {
            return;
        }
    }
    const uint8_t* bytes = data;
    uint32_t length = item.length;
    if (item.withoutEmulationPrevention) {
        const uint32_t restoredBytes = RestoreEmulationPrevention(data, length, restored.get());
        if (restoredBytes > 0) {
            bytes = restored.get();
            length = restoredBytes;
        }
    }
    if (!file.IsOpen() && (!item.key || !BeginFile(item, bytes, length))) {
        return;
    }
    int64_t pts = ElapsedMs(fileStartMs, item.arrivalMs);
    int64_t shown = lastIntervalMs;
    if (lastPtsMs >= 0) {
        // Two pictures that came within the same millisecond still get times of their own.
        pts = std::max(pts, lastPtsMs + 1);
        const int64_t interval = pts - lastPtsMs;
        // A picture shows about as long as the shorter of the last two intervals: a pause
        // before it (the stream stalled) is how long the one before stayed on screen.
        shown = std::min(interval, lastIntervalMs);
        lastIntervalMs = interval;
    }
    // The file's end, and the running time with it, never moves back: a picture that
    // came early shows at least to where the one before was to end.
    shown = std::max(shown, fileEndMs - pts);
    std::string error;
    if (!file.WriteVideo(bytes, length, pts, shown, item.key, &error)) {
        Fail(error);
        return;
    }
    lastPtsMs = pts;
    fileEndMs = pts + shown;
    StopAwareLock guard(statusLock);
    RecordedFile& recorded = status.files.back();
    ++recorded.frames;
    recorded.durationMs = static_cast<uint32_t>(fileEndMs);
}

void Recorder::Writer::WriteSound(const Item& item, const uint8_t* data) {
    if (!file.IsOpen() || !file.HasSound()) {
        return;
    }
    AdpcmState decoder;
    int count = 0;
    for (uint32_t offset = 0; offset + kAdpcmBlockBytes <= item.length;
         offset += kAdpcmBlockBytes) {
        count +=
            AdpcmDecodeBlock(decoder, data + offset, samples.get() + count, kAdpcmBlockBytes) / 2;
    }
    // Signed, so that an arrival before the first picture cannot wrap around.
    const int64_t arrival =
        static_cast<int64_t>(static_cast<int32_t>(item.arrivalMs - fileStartMs)) * kSamplesPerMs;
    const RecorderSoundSync::Placed put =
        soundSync.Place(samples.get(), count, arrival, placed.get());
    if (put.dropped) {
        soundDropped.fetch_add(1, std::memory_order_relaxed);
    }
    if (put.count == 0) {
        return;
    }
    std::string error;
    if (!file.WriteSound(placed.get(), put.count, put.at, &error)) {
        Fail(error);
        return;
    }
    StopAwareLock guard(statusLock);
    status.files.back().soundSamples += static_cast<uint64_t>(put.count);
}

bool Recorder::Writer::BeginFile(const Item& item, const uint8_t* data, uint32_t length) {
    CollectParameterSets(data, length, parameterSets);
    if (parameterSets.empty()) {
        LogDebug("recording: a key frame without parameter sets cannot begin a file");
        return false;
    }
    std::string error;
    const std::string path = NextPath(item.stamp, &error);
    if (path.empty()) {
        Fail(error);
        return false;
    }
    RecordingFile::Video video;
    video.width = item.width;
    video.height = item.height;
    video.parameterSets = parameterSets.data();
    video.parameterSetBytes = static_cast<uint32_t>(parameterSets.size());
    const RecordingSound* sound = options.sound ? &options.soundFormat : nullptr;
    ++filesBegun;
    {
        StopAwareLock guard(statusLock);
        status.files.push_back(RecordedFile{path});
    }
    if (!file.Open(path, container, video, sound, &error)) {
        Fail(error);
        return false;
    }
    fileChannel = item.channel;
    fileWidth = item.width;
    fileHeight = item.height;
    fileStartMs = item.arrivalMs;
    lastPtsMs = -1;
    lastIntervalMs = kFirstIntervalMs;
    fileEndMs = 0;
    soundSync.Reset();
    LogInfo("recording: %s begun", path.c_str());
    Notify();
    return true;
}

std::string Recorder::Writer::NextPath(const int8_t stamp[7], std::string* error) {
    if (options.file.empty()) {
        fileClaimed = true;
        return RecordingFileName::Claim(
            options.folder + "/" + RecordingFileName::ForStamp(stamp, ExtensionOf(container)),
            error);
    }
    // The file named is the user's to replace; those after it get names of their own.
    fileClaimed = filesBegun > 0;
    return fileClaimed ? RecordingFileName::Claim(options.file, error) : options.file;
}

void Recorder::Writer::EndFile() {
    std::string error;
    if (!file.Close(&error)) {
        Fail(error);
        return;
    }
    Notify();
}

void Recorder::Writer::Fail(const std::string& error) {
    accepting.store(false);
    file.Abandon();
    {
        StopAwareLock guard(statusLock);
        // A file that got no picture is of no use; one made for it goes.
        if (!status.files.empty() && status.files.back().frames == 0) {
            if (fileClaimed) {
                ::unlink(status.files.back().path.c_str());
            }
            status.files.pop_back();
        }
        status.failed = true;
        status.error = error;
    }
    failed.store(true);
    // Whoever started the recording shows the reason from its status.
    LogInfo("recording stopped: %s", error.c_str());
    Notify();
}

}  // namespace tavik
