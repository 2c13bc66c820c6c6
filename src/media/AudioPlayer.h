// Live sound from the DVR: decodes ADPCM payloads on the receive thread, gathers the
// samples into 7,680-byte blocks (480 ms), queues them, and a playback thread hands
// them to the sound output in four device buffers used in turn.
//
// The playback thread takes a block only when two are queued, so one block of
// cushion always waits behind the one playing. When the queue is full the oldest
// block is dropped. A device that cannot be opened changes nothing else: packets are
// still decoded and queued, and blocks are taken but not played.
#pragma once

#include <cstdint>
#include <memory>

#include "media/Adpcm.h"
#include "media/LockedQueue.h"
#include "platform/SoundFormat.h"
#include "platform/SoundOutput.h"
#include "platform/WorkerThread.h"

namespace tavik {

class AudioPlayer {
public:
    static constexpr int kBlockBytes = 7680;
    static constexpr int kQueueBlocks = 4;
    static constexpr int kDeviceBuffers = 4;
    // Longest a device write may wait for room; a block plays for 480 ms.
    static constexpr uint32_t kWriteTimeoutMs = 1000;

    // Opens the configured output device (SoundDevices), sizes the sound queue and
    // starts the playback thread.
    AudioPlayer(int channels, int rate, int bits, int formatTag);
    // Plays through device (null: no device). Without startPlayback the caller
    // drives PlaybackStep itself.
    AudioPlayer(int channels, int rate, int bits, int formatTag,
                std::unique_ptr<SoundOutput> device, bool startPlayback = true);
    ~AudioPlayer();  // Close()
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Receive thread: decodes a run of 16-byte ADPCM blocks and gathers the sound. A
    // trailing partial block is dropped.
    void PlayAudioPacket(const uint8_t* payload, int length);
    // Playback thread: writes the oldest queued block to the next device buffer when
    // at least two are queued. True when a block was taken.
    bool PlaybackStep();
    // Stops the playback thread, then drops what the device holds and closes it.
    // Returns promptly; safe to call twice.
    void Close();

    bool HasDevice() const { return device_ != nullptr; }
    uint32_t QueuedBlocks();
    // True while the playback thread sleeps until a block can be taken.
    bool PlaybackWaiting() { return queue_.Waiters() > 0; }
    int GatherFill() const { return gatherFill_; }
    const int16_t* DeviceBuffer(int i) const { return deviceBuffers_.get() + i * kBlockSamples; }

private:
    static constexpr int kBlockSamples = kBlockBytes / 2;
    // Queued blocks needed before the oldest is taken.
    static constexpr uint32_t kBlocksToPlay = 2;

    void Gather(int produced);
    int PlaybackLoop(WorkerThread& self);

    SoundFormat format_;
    std::unique_ptr<SoundOutput> device_;  // written by the playback thread; opened and closed
                                           // while it is not running

    LockedQueue queue_;  // 4 blocks of 7,680 bytes; its own lock guards its positions and,
                         // here, the block bytes as well

    // Receive thread only.
    AdpcmState decoder_;
    std::unique_ptr<int16_t[]> scratch_;  // decoded samples of the current payload
    std::unique_ptr<int16_t[]> gather_;   // the block being filled
    int gatherFill_ = 0;                  // bytes in gather_

    // Playback thread only.
    std::unique_ptr<int16_t[]> deviceBuffers_;  // kDeviceBuffers blocks back to back
    int nextBuffer_ = 0;

    bool closed_ = false;  // owner's thread
    WorkerThread playback_{"tavik-playback"};
};

}  // namespace tavik
