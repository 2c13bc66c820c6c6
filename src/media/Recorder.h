// Records a connection's live media to files while the viewer goes on showing it.
//
// The receive thread hands every picture and sound payload over (RecordingTap); each is
// copied into a queue and nothing more, so the link never waits for a disk. A writer
// thread takes them from the queue in order and writes them with RecordingFile: from the
// first key frame on, every picture at the time it came (so a file plays at the speed it
// was watched, dropped frames and all) and, when asked, the sound in step with it. A
// picture of another channel or size ends the file, and so does a break (the link was
// lost, and the recording goes on over the next one); the next file starts at the next
// key frame. When the queue is full the picture is dropped and counted, and so are the
// ones after it until the next key frame, from which the file can be decoded again. A
// break and the end always find room.
//
// A write that fails (a full disk, a folder that went away) stops the recording with the
// system's reason; the file keeps what was written. Nothing a caller does waits for the
// disk: Stop queues the end and returns, and the writer writes what is queued, closes the
// file properly and ends by itself (Status().finished). The writer keeps alive what it
// uses, so a recorder may be destroyed while its writer is still busy, or stuck on a
// disk that hangs: the writer goes once its write returns. A recorder destroyed without
// Stop leaves its file as a crash would: playable up to its last cluster or fragment.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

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
    // the counts: a file begun or ended, a failure, the stop, the writer's end.
    explicit Recorder(RecordingOptions options, std::shared_ptr<ChangeSignal> changed = nullptr);
    // Never waits. After Stop the writer finishes by itself; without it, the writer ends
    // at its next step (once a write it is stuck in returns) and the file is left as it
    // stands.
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
    // Ends the intake, queues the end and returns at once: the writer writes what is
    // queued, closes the file properly and ends, and Status() then tells finished. Call
    // it once nothing feeds the tap any more. Any thread, any number of times.
    void Stop();
    // Waits until the writer has ended (true: Status() is final; at once when it never
    // started), or timeoutMs passed (Mutex::kNoTimeout: no limit), or, on a worker
    // thread, its stop request came (false).
    bool WaitUntilFinished(uint32_t timeoutMs);
    // Started, and neither stopped nor failed.
    bool IsRunning() const;
    RecordingStatus Status() const;

    // Receive thread.
    void TakeVideo(const RecordedVideoFrame& frame) override;
    void TakeAudio(const uint8_t* payload, int length, uint32_t arrivalMs) override;
    // The thread tearing the link down, never at the same time as the two above. No
    // picture is taken after it until a key frame; a break with no file open changes
    // nothing.
    void TakeBreak() override;

private:
    struct Item;
    struct Writer;
    // What the receive thread does with pictures.
    enum class Intake {
        WaitingForKey,     // none taken yet, or a new channel or size began
        Taking,            // every picture is queued while there is room
        DroppingUntilKey,  // one found the queue full: the rest are lost up to a key frame
    };

    // Copies item and length bytes of data into the queue; false when it is full. keepFree
    // blocks stay free for what must not be lost: a break and the end.
    bool Enqueue(const Item& item, const uint8_t* data, uint32_t length, uint32_t keepFree);

    // Everything the writer thread uses, shared with it so that it outlives the recorder
    // while it finishes or is stuck.
    const std::shared_ptr<Writer> writer_;

    // The receive thread's alone (and the break's, which never comes at the same time).
    Intake intake_ = Intake::WaitingForKey;
    int intakeChannel_ = 0;
    int intakeWidth_ = 0;
    int intakeHeight_ = 0;
    bool breakQueued_ = false;  // the last thing queued was a break: another adds nothing

    std::atomic<bool> started_{false};
    std::atomic<bool> stopped_{false};
    Mutex stopLock_;  // one Stop at a time
};

}  // namespace tavik
