#include "media/AudioPlayer.h"

#include <algorithm>
#include <cstring>

#include "platform/Log.h"
#include "platform/SoundDevices.h"

namespace tavik {

namespace {

constexpr int kSamplesPerAdpcmBlock = (kAdpcmBlockBytes - kAdpcmBlockHeaderBytes) * 2;
// ADPCM blocks whose sound fits the scratch block at once.
constexpr int kBlocksPerBatch = AudioPlayer::kBlockBytes / (kSamplesPerAdpcmBlock * 2);

}  // namespace

AudioPlayer::AudioPlayer(int channels, int rate, int bits, int formatTag)
    : AudioPlayer(channels, rate, bits, formatTag, SoundDevices::CreateOutput()) {}

AudioPlayer::AudioPlayer(int channels, int rate, int bits, int formatTag,
                         std::unique_ptr<SoundOutput> device, bool startPlayback)
    : format_{channels, rate, bits, formatTag},
      device_(std::move(device)),
      scratch_(new int16_t[kBlockSamples]()),
      gather_(new int16_t[kBlockSamples]()),
      deviceBuffers_(new int16_t[kDeviceBuffers * kBlockSamples]()) {
    if (device_ && !device_->Open(format_)) {
        device_.reset();
    }
    if (!queue_.Size(kBlockBytes, kQueueBlocks, false)) {
        LogError("audio player: no memory for the sound queue");
    }
    if (startPlayback) {
        playback_.StartFunction([this](WorkerThread& self) { return PlaybackLoop(self); });
    }
}

AudioPlayer::~AudioPlayer() {
    Close();
}

void AudioPlayer::PlayAudioPacket(const uint8_t* payload, int length) {
    if (payload == nullptr || length <= 0) {
        return;
    }
    // Whole blocks only: a trailing partial block would be decoded past the payload.
    const int blocks = length / kAdpcmBlockBytes;
    for (int done = 0; done < blocks;) {
        const int batch = std::min(blocks - done, kBlocksPerBatch);
        int produced = 0;
        for (int i = 0; i < batch; ++i) {
            produced += AdpcmDecodeBlock(decoder_, payload + (done + i) * kAdpcmBlockBytes,
                                         scratch_.get() + produced / 2, kAdpcmBlockBytes);
        }
        Gather(produced);
        done += batch;
    }
}

void AudioPlayer::Gather(int produced) {
    auto* gather = reinterpret_cast<uint8_t*>(gather_.get());
    const auto* scratch = reinterpret_cast<const uint8_t*>(scratch_.get());
    const int room = kBlockBytes - gatherFill_;
    if (produced <= room) {
        // A block filled exactly waits here and is queued by the next payload.
        std::memcpy(gather + gatherFill_, scratch, static_cast<size_t>(produced));
        gatherFill_ += produced;
        return;
    }
    std::memcpy(gather + gatherFill_, scratch, static_cast<size_t>(room));
    {
        // Full test, drop-oldest and push under one lock: the consumer copies under the
        // same lock, so the block it is reading is never the one being overwritten.
        LockedQueue::Guard guard(queue_);
        if (BlockRing* ring = queue_.ring()) {
            if (ring->IsFull()) {
                ring->Skip(1);
            }
            ring->Push(gather);
        }
    }
    std::memcpy(gather, scratch + room, static_cast<size_t>(produced - room));
    gatherFill_ = produced - room;
}

bool AudioPlayer::PlaybackStep() {
    const int i = nextBuffer_;
    int16_t* buffer = deviceBuffers_.get() + i * kBlockSamples;
    {
        LockedQueue::Guard guard(queue_);
        BlockRing* ring = queue_.ring();
        // One block always stays queued until a second one is complete.
        if (ring == nullptr || ring->UsedBlocks() < kBlocksToPlay) {
            return false;
        }
        std::memcpy(buffer, ring->ReadPointer(), kBlockBytes);
        ring->Pop();
    }
    nextBuffer_ = (i + 1) % kDeviceBuffers;
    if (device_) {
        WorkerThread* self = WorkerThread::Current();
        device_->Write(buffer, kBlockSamples / format_.channels,
                       self != nullptr ? &self->StopRequest() : nullptr, kWriteTimeoutMs);
    }
    return true;
}

int AudioPlayer::PlaybackLoop(WorkerThread& self) {
    for (;;) {
        self.CheckStop();
        // Sleeps until the receive thread completes a second block; a stop wakes it and
        // the CheckStop above ends the thread.
        if (queue_.WaitForBlocks(kBlocksToPlay, Mutex::kNoTimeout)) {
            PlaybackStep();
        }
    }
}

void AudioPlayer::Close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    // The thread leaves a device write within a few milliseconds of the stop request.
    playback_.Stop();
    if (device_) {
        device_->Close();
    }
}

uint32_t AudioPlayer::QueuedBlocks() {
    LockedQueue::Guard guard(queue_);
    return queue_.ring() != nullptr ? queue_.ring()->UsedBlocks() : 0;
}

}  // namespace tavik
