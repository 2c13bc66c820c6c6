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

#include "media/Adpcm.h"
#include "media/EmulationPrevention.h"
#include "media/RecordingFileName.h"
#include "platform/Clock.h"
#include "platform/Log.h"

namespace tavik {

namespace {

// A block holds an Item and the largest picture.
constexpr uint32_t kBlockBytes = 64 + Recorder::kMaxPictureBytes;
constexpr int kSamplesPerMs = 8;
constexpr int kSamplesPerBlock = (kAdpcmBlockBytes - kAdpcmBlockHeaderBytes) * 2;
constexpr int kMaxSamples = Recorder::kMaxSoundBytes / kAdpcmBlockBytes * kSamplesPerBlock;
// Shown for the first picture, before there is an interval to go by: 25 a second.
constexpr int64_t kFirstIntervalMs = 40;
// Sound is written on from where the last payload ended unless that has come apart
// from when it came: later by more than this leaves a gap (listening was off, or sound
// was lost) ...
constexpr int64_t kSoundGapMs = 500;
// ... and ahead by more than this drops the payload, so a burst cannot run the sound
// away from the pictures.
constexpr int64_t kSoundLeadMs = 1000;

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

Recorder::Recorder(RecordingOptions options, std::shared_ptr<ChangeSignal> changed)
    : options_(std::move(options)), changed_(std::move(changed)) {}

Recorder::~Recorder() {
    writer_.Stop();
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
    if (started_.load()) {
        *error = "the recording has already been started";
        return false;
    }
    if (!CheckTarget(options_, &container_, error)) {
        return false;
    }
    restored_.reset(new (std::nothrow) uint8_t[MaxEmulationPreventionBytes(kMaxPictureBytes)]);
    samples_.reset(new (std::nothrow) int16_t[kMaxSamples]);
    queue_ = std::make_unique<LockedQueue>();
    if (!restored_ || !samples_ || !queue_->Size(kBlockBytes, kQueueBlocks, false)) {
        *error = "no memory for the recording";
        return false;
    }
    accepting_.store(true);
    started_.store(true);
    if (!writer_.StartFunction([this](WorkerThread& self) { return WriterLoop(self); })) {
        accepting_.store(false);
        stopped_.store(true);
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
    accepting_.store(false);
    // Nothing feeds the queue any more and one block was kept for this.
    Item end;
    end.kind = Kind::End;
    Enqueue(end, nullptr, 0, true);
    writer_.Join();
    queue_.reset();
    restored_.reset();
    samples_.reset();
    stopped_.store(true);
    Notify();
}

bool Recorder::IsRunning() const {
    return started_.load() && !stopped_.load() && !failed_.load();
}

RecordingStatus Recorder::Status() const {
    RecordingStatus status;
    {
        std::lock_guard<Mutex> guard(statusLock_);
        status = status_;
    }
    status.running = IsRunning();
    status.framesDropped = framesDropped_.load(std::memory_order_relaxed);
    status.soundDropped = soundDropped_.load(std::memory_order_relaxed);
    return status;
}

void Recorder::Notify() {
    if (changed_) {
        changed_->Notify();
    }
}

bool Recorder::Enqueue(const Item& item, const uint8_t* data, uint32_t length, bool end) {
    static_assert(sizeof(Item) + kMaxPictureBytes <= kBlockBytes);
    BlockRing* ring = queue_ ? queue_->ring() : nullptr;
    if (ring == nullptr) {
        return false;
    }
    {
        LockedQueue::Guard guard(*queue_);
        if (ring->UsedBlocks() + (end ? 0 : 1) >= kQueueBlocks) {
            return false;
        }
    }
    // The block at the write position is the producer's until it is committed.
    uint8_t* block = ring->WritePointer();
    std::memcpy(block, &item, sizeof item);
    if (length > 0) {
        std::memcpy(block + sizeof item, data, length);
    }
    LockedQueue::Guard guard(*queue_);
    ring->Commit(1);
    return true;
}

void Recorder::TakeVideo(const RecordedVideoFrame& frame) {
    if (!accepting_.load(std::memory_order_acquire) || frame.data == nullptr || frame.length == 0 ||
        frame.length > kMaxPictureBytes) {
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
            framesDropped_.fetch_add(1, std::memory_order_relaxed);
        }
        return;
    }
    Item item;
    item.kind = Kind::Picture;
    item.key = frame.key;
    item.withoutEmulationPrevention = frame.withoutEmulationPrevention;
    std::memcpy(item.stamp, frame.stamp, sizeof item.stamp);
    item.length = frame.length;
    item.arrivalMs = frame.arrivalMs;
    item.channel = frame.channel;
    item.width = frame.width;
    item.height = frame.height;
    if (!Enqueue(item, frame.data, frame.length)) {
        framesDropped_.fetch_add(1, std::memory_order_relaxed);
        intake_ = Intake::DroppingUntilKey;
        return;
    }
    intake_ = Intake::Taking;
}

void Recorder::TakeAudio(const uint8_t* payload, int length, uint32_t arrivalMs) {
    if (!accepting_.load(std::memory_order_acquire) || !options_.sound || payload == nullptr ||
        length < kAdpcmBlockBytes) {
        return;
    }
    const auto whole = static_cast<uint32_t>(length / kAdpcmBlockBytes * kAdpcmBlockBytes);
    for (uint32_t done = 0; done < whole; done += kMaxSoundBytes) {
        Item item;
        item.kind = Kind::Sound;
        item.length = std::min(whole - done, kMaxSoundBytes);
        item.arrivalMs = arrivalMs;
        if (!Enqueue(item, payload + done, item.length)) {
            soundDropped_.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

int Recorder::WriterLoop(WorkerThread& self) {
    LockedQueue& queue = *queue_;
    BlockRing& ring = *queue.ring();
    for (;;) {
        self.CheckStop();
        if (!queue.WaitForBlocks(1, Mutex::kNoTimeout)) {
            continue;
        }
        // The block at the read position is ours until we pop it.
        const uint8_t* block = ring.ReadPointer();
        Item item;
        std::memcpy(&item, block, sizeof item);
        const uint8_t* data = block + sizeof item;
        if (item.kind == Kind::End) {
            if (file_.IsOpen()) {
                EndFile();
            }
            LockedQueue::Guard guard(queue);
            ring.Pop();
            return 0;
        }
        if (!failed_.load()) {
            if (item.kind == Kind::Picture) {
                WritePicture(item, data);
            } else {
                WriteSound(item, data);
            }
        }
        LockedQueue::Guard guard(queue);
        ring.Pop();
    }
}

void Recorder::WritePicture(const Item& item, const uint8_t* data) {
    if (file_.IsOpen() &&
        (item.channel != fileChannel_ || item.width != fileWidth_ || item.height != fileHeight_)) {
        EndFile();
        if (failed_.load()) {
            return;
        }
    }
    const uint8_t* bytes = data;
    uint32_t length = item.length;
    if (item.withoutEmulationPrevention) {
        const uint32_t restored = RestoreEmulationPrevention(data, length, restored_.get());
        if (restored > 0) {
            bytes = restored_.get();
            length = restored;
        }
    }
    if (!file_.IsOpen() && (!item.key || !BeginFile(item, bytes, length))) {
        return;
    }
    int64_t pts = ElapsedMs(fileStartMs_, item.arrivalMs);
    if (lastPtsMs_ >= 0) {
        // Two pictures that came within the same millisecond still get times of their own.
        pts = std::max(pts, lastPtsMs_ + 1);
        lastIntervalMs_ = pts - lastPtsMs_;
    }
    std::string error;
    if (!file_.WriteVideo(bytes, length, pts, lastIntervalMs_, item.key, &error)) {
        Fail(error);
        return;
    }
    lastPtsMs_ = pts;
    StopAwareLock guard(statusLock_);
    RecordedFile& file = status_.files.back();
    ++file.frames;
    file.durationMs = static_cast<uint32_t>(pts + lastIntervalMs_);
}

void Recorder::WriteSound(const Item& item, const uint8_t* data) {
    if (!file_.IsOpen() || !file_.HasSound()) {
        return;
    }
    AdpcmState decoder;
    int count = 0;
    for (uint32_t offset = 0; offset + kAdpcmBlockBytes <= item.length;
         offset += kAdpcmBlockBytes) {
        count +=
            AdpcmDecodeBlock(decoder, data + offset, samples_.get() + count, kAdpcmBlockBytes) / 2;
    }
    const int64_t arrived =
        static_cast<int64_t>(ElapsedMs(fileStartMs_, item.arrivalMs)) * kSamplesPerMs;
    int64_t at = soundNext_;
    if (soundNext_ < 0 || arrived > soundNext_ + kSoundGapMs * kSamplesPerMs) {
        at = arrived;
    } else if (soundNext_ > arrived + kSoundLeadMs * kSamplesPerMs) {
        soundDropped_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    std::string error;
    if (!file_.WriteSound(samples_.get(), count, at, &error)) {
        Fail(error);
        return;
    }
    soundNext_ = at + count;
    StopAwareLock guard(statusLock_);
    status_.files.back().soundSamples += static_cast<uint64_t>(count);
}

bool Recorder::BeginFile(const Item& item, const uint8_t* data, uint32_t length) {
    CollectParameterSets(data, length, parameterSets_);
    if (parameterSets_.empty()) {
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
    video.parameterSets = parameterSets_.data();
    video.parameterSetBytes = static_cast<uint32_t>(parameterSets_.size());
    const RecordingSound* sound = options_.sound ? &options_.soundFormat : nullptr;
    ++filesBegun_;
    {
        StopAwareLock guard(statusLock_);
        status_.files.push_back(RecordedFile{path});
    }
    if (!file_.Open(path, container_, video, sound, &error)) {
        Fail(error);
        return false;
    }
    fileChannel_ = item.channel;
    fileWidth_ = item.width;
    fileHeight_ = item.height;
    fileStartMs_ = item.arrivalMs;
    lastPtsMs_ = -1;
    lastIntervalMs_ = kFirstIntervalMs;
    soundNext_ = -1;
    LogInfo("recording: %s begun", path.c_str());
    Notify();
    return true;
}

std::string Recorder::NextPath(const int8_t stamp[7], std::string* error) {
    if (options_.file.empty()) {
        fileClaimed_ = true;
        return RecordingFileName::Claim(
            options_.folder + "/" + RecordingFileName::ForStamp(stamp, ExtensionOf(container_)),
            error);
    }
    // The file named is the user's to replace; those after it get names of their own.
    fileClaimed_ = filesBegun_ > 0;
    return fileClaimed_ ? RecordingFileName::Claim(options_.file, error) : options_.file;
}

void Recorder::EndFile() {
    std::string error;
    if (!file_.Close(&error)) {
        Fail(error);
        return;
    }
    Notify();
}

void Recorder::Fail(const std::string& error) {
    accepting_.store(false);
    file_.Abandon();
    {
        StopAwareLock guard(statusLock_);
        // A file that got no picture is of no use; one made for it goes.
        if (!status_.files.empty() && status_.files.back().frames == 0) {
            if (fileClaimed_) {
                ::unlink(status_.files.back().path.c_str());
            }
            status_.files.pop_back();
        }
        status_.failed = true;
        status_.error = error;
    }
    failed_.store(true);
    // Whoever started the recording shows the reason from its status.
    LogInfo("recording stopped: %s", error.c_str());
    Notify();
}

}  // namespace tavik
