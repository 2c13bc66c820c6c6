// Records a connection's live media to files while the viewer goes on showing it.
//
// The receive thread hands every picture and sound payload over (RecordingTap); each is
// copied into a queue and nothing more, so the link never waits for a disk. A writer
// thread takes them from the queue in order and writes them with RecordingFile: from the
// first key frame on, every picture at the time it came (so a file plays at the speed it
// was watched, dropped frames and all) and, when asked, the sound in step with it. A
// picture of another channel or size ends the file; the next one starts at the next key
// frame. When the queue is full the picture is dropped and counted, and so are the ones
// after it until the next key frame, from which the file can be decoded again.
//
// A write that fails (a full disk, a folder that went away) stops the recording with the
// system's reason; the file keeps what was written. Stop writes what is queued and
// closes the file properly. A recorder destroyed without Stop leaves its file as a crash
// would: playable up to its last cluster or fragment.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/LockedQueue.h"
#include "media/RecordingFile.h"
#include "media/RecordingOptions.h"
#include "media/RecordingStatus.h"
#include "media/RecordingTap.h"
#include "platform/ChangeSignal.h"
#include "platform/Mutex.h"
#include "platform/WorkerThread.h"

namespace tavik {

class Recorder final : public RecordingTap {
public:
    // The largest picture (H.264 data of one frame) and sound payload taken at once.
    static constexpr uint32_t kMaxPictureBytes = 122808;
    static constexpr uint32_t kMaxSoundBytes = 1024;
    // Pictures and payloads the queue holds: about two seconds of pictures.
    static constexpr uint32_t kQueueBlocks = 48;

    // changed (may be null) is notified whenever what Status() tells changes, but for
    // the counts: a file begun or ended, a failure, the end.
    explicit Recorder(RecordingOptions options, std::shared_ptr<ChangeSignal> changed = nullptr);
    // Without Stop: the writer thread ends at once and the file is left as it stands.
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Whether options name a place that can take recordings, and in which container.
    // False with a message in error when the folder (or the file's folder) is missing,
    // not a folder or not writable, a file name does not end in .mkv or .mp4, or PCM
    // sound is asked of MP4.
    static bool CheckTarget(const RecordingOptions& options, RecordingContainer* container,
                            std::string* error);

    // Checks the target (CheckTarget), sizes the queue and starts the writer thread.
    // False with a message in error when the target will not do or there is no memory.
    bool Start(std::string* error);
    // Writes what is queued, closes the file properly and ends the writer thread. Call
    // it once nothing feeds the tap any more. Any thread, any number of times.
    void Stop();
    // Started, and neither stopped nor failed.
    bool IsRunning() const;
    RecordingStatus Status() const;

    // Receive thread.
    void TakeVideo(const RecordedVideoFrame& frame) override;
    void TakeAudio(const uint8_t* payload, int length, uint32_t arrivalMs) override;

private:
    enum class Kind : uint8_t { Picture, Sound, End };
    // What a queued block starts with; the picture's or payload's bytes follow.
    struct Item {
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
    // What the receive thread does with pictures.
    enum class Intake {
        WaitingForKey,     // none taken yet, or a new channel or size began
        Taking,            // every picture is queued while there is room
        DroppingUntilKey,  // one found the queue full: the rest are lost up to a key frame
    };

    // Copies item and length bytes of data into the queue; false when it is full. One
    // block stays free for the end, unless end is set.
    bool Enqueue(const Item& item, const uint8_t* data, uint32_t length, bool end = false);
    int WriterLoop(WorkerThread& self);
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
    void Notify();

    const RecordingOptions options_;
    const std::shared_ptr<ChangeSignal> changed_;
    RecordingContainer container_ = RecordingContainer::Matroska;  // set by Start
    // Blocks of an Item and its bytes; made by Start, freed by Stop once the writer
    // has ended, so a recording kept for its status holds no memory to speak of.
    std::unique_ptr<LockedQueue> queue_;

    // The receive thread's alone.
    Intake intake_ = Intake::WaitingForKey;
    int intakeChannel_ = 0;
    int intakeWidth_ = 0;
    int intakeHeight_ = 0;

    // The writer thread's alone while it runs.
    RecordingFile file_;
    bool fileClaimed_ = false;  // the name was free and made for this file
    int filesBegun_ = 0;
    int fileChannel_ = 0;
    int fileWidth_ = 0;
    int fileHeight_ = 0;
    uint32_t fileStartMs_ = 0;             // arrival of the file's first picture
    int64_t lastPtsMs_ = -1;               // of the last picture written
    int64_t lastIntervalMs_ = 0;           // between the last two pictures
    int64_t soundNext_ = -1;               // sample position after the last sound written
    std::unique_ptr<uint8_t[]> restored_;  // a picture with its escapes put back
    std::unique_ptr<int16_t[]> samples_;   // one payload's sound, decoded
    std::vector<uint8_t> parameterSets_;

    mutable Mutex statusLock_;
    RecordingStatus status_;  // statusLock_; running and the drop counts are kept below

    std::atomic<bool> accepting_{false};  // Start sets it; Fail and Stop clear it
    std::atomic<bool> started_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> failed_{false};
    std::atomic<uint64_t> framesDropped_{0};  // receive thread
    std::atomic<uint64_t> soundDropped_{0};   // receive thread and writer thread

    Mutex stopLock_;  // one Stop at a time
    WorkerThread writer_{"tavik-recorder"};
};

}  // namespace tavik
