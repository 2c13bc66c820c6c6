#include "link/LinkManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "link/FrameDecoder.h"
#include "link/FrameReceiver.h"
#include "link/LinkFrame.h"
#include "media/LockedQueue.h"
#include "media/Recorder.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"

namespace tavik {

LinkManager::LinkManager() {
    BuildCrcTable();
}

LinkManager::~LinkManager() {
    StopAwareLock guard(lock_);
    records_.clear();  // each record tears itself down first
}

uint32_t LinkManager::AddConnection(const std::string& host, uint32_t port,
                                    const std::string& spare, const std::string& password) {
    auto record = std::make_unique<DvrConnection>();
    record->host = host;
    record->spare = spare;
    record->password = password;
    record->port = port;
    StopAwareLock guard(lock_);
    auto id = static_cast<uint32_t>(records_.size() + 1);
    while (id == 0 || FindConnection(id) != nullptr) {
        ++id;
    }
    record->id = id;
    records_.push_back(std::move(record));
    return id;
}

DvrConnection* LinkManager::FindConnection(uint32_t id) {
    for (auto& record : records_) {
        if (record->id == id) {
            return record.get();
        }
    }
    return nullptr;
}

int LinkManager::StartLive(uint32_t id) {
    DvrConnection* record = nullptr;
    LiveContext* live = nullptr;
    bool hasReceiver = false;
    {
        StopAwareLock guard(lock_);
        record = FindConnection(id);
        if (record == nullptr || record->live) {
            return 0;
        }
        record->live = std::make_unique<LiveContext>(record);
        live = record->live.get();
        hasReceiver = record->receiver != nullptr;
        record->statusChanged->Notify();
    }
    if (!hasReceiver) {
        // The link is made on a receiver of our own and attached only once it stands,
        // so command senders never send on a half-made connection.
        auto receiver = std::make_unique<FrameReceiver>(live);
        live->link = receiver.get();
        if (record->OpenLink(*receiver) == 1) {
            // A plain wait: ending here on a stop request would free the receiver
            // under its running receive thread.
            std::lock_guard<Mutex> guard(lock_);
            record->receiver = std::move(receiver);
            // A loss the receive thread found before now shows only from here on.
            record->statusChanged->Notify();
            return 1;
        }
        record->CloseLink(*receiver);
        live->link = nullptr;
    }
    std::lock_guard<Mutex> guard(lock_);
    record->TearDown();
    record->live.reset();
    record->statusChanged->Notify();
    return 0;
}

int LinkManager::StopLive(uint32_t id) {
    StopAwareLock guard(lock_);
    DvrConnection* record = FindConnection(id);
    if (record == nullptr) {
        return 0;
    }
    if (record->live) {
        record->TearDown();
        record->live.reset();
        record->statusChanged->Notify();
    }
    return 1;
}

int LinkManager::RemoveConnection(uint32_t id) {
    StopAwareLock guard(lock_);
    for (auto it = records_.begin(); it != records_.end(); ++it) {
        if ((*it)->id == id) {
            // Waiters hold the signal, so it outlives the record; they wake to find the
            // record gone.
            const std::shared_ptr<ChangeSignal> changed = (*it)->statusChanged;
            records_.erase(it);  // the record tears itself down first
            changed->Notify();
            break;
        }
    }
    return 1;
}

template <typename Deliver>
bool LinkManager::DecodeQueuedFrame(uint32_t id, Deliver deliver) {
    DvrConnection* record = nullptr;
    {
        StopAwareLock guard(lock_);
        record = FindConnection(id);
        if (record == nullptr || !record->live || !record->receiver || !record->frameQueue ||
            record->frameQueue->ring() == nullptr) {
            return false;
        }
    }
    LockedQueue& queue = *record->frameQueue;
    BlockRing& ring = *queue.ring();
    {
        LockedQueue::Guard guard(queue);
        // The newest frame stays queued until another one arrives.
        if (ring.UsedBlocks() < 2) {
            return false;
        }
    }
    // The consumer owns the block at read; the producer never writes there.
    const uint8_t* block = ring.ReadPointer();
    uint32_t imageBytes = 0;
    std::memcpy(&imageBytes, block, sizeof imageBytes);
    if (imageBytes > kMaxFrameImageBytes) {
        imageBytes = kMaxFrameImageBytes;
    }
    uint32_t arrivalMs = 0;
    std::memcpy(&arrivalMs, block + 4 + kFrameRecordBytes + imageBytes, kFrameArrivalBytes);
    {
        StopAwareLock media(record->mediaLock);
        const auto start = std::chrono::steady_clock::now();
        const bool handed =
            DecodeFrame(*record, block + 4, block + 4 + kFrameRecordBytes, imageBytes);
        if (handed) {
            record->picture.arrivalMs = arrivalMs;
        }
        const bool delivered = deliver(*record, handed);
        (delivered ? record->videoCounters.framesDecoded : record->videoCounters.framesNotDecoded)
            .fetch_add(1, std::memory_order_relaxed);
        if (delivered) {
            CountDecodeTime(*record, std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
        }
    }
    LockedQueue::Guard guard(queue);
    ring.Pop();
    return true;
}

void LinkManager::CountDecodeTime(DvrConnection& record, int64_t micros) {
    constexpr uint32_t kSecondMs = 1000;
    const uint32_t spent = micros < 0            ? 0
                           : micros > UINT32_MAX ? UINT32_MAX
                                                 : static_cast<uint32_t>(micros);
    const uint32_t now = NowMs();
    if (ElapsedMs(record.decodeSecondStartMs, now) >= kSecondMs) {
        // A pause of more than a second leaves nothing of before it.
        record.decodeWorstBeforeMicros = ElapsedMs(record.decodeSecondStartMs, now) < 2 * kSecondMs
                                             ? record.decodeWorstNowMicros
                                             : 0;
        record.decodeWorstNowMicros = 0;
        record.decodeSecondStartMs = now;
    }
    record.decodeWorstNowMicros = std::max(record.decodeWorstNowMicros, spent);
    VideoCounters& counters = record.videoCounters;
    counters.decodeMicros.fetch_add(spent, std::memory_order_relaxed);
    counters.decodeWorstMicros.store(
        std::max(record.decodeWorstNowMicros, record.decodeWorstBeforeMicros),
        std::memory_order_relaxed);
}

bool LinkManager::FetchFrame(uint32_t id, PictureInfo* out, PictureBuffer* target) {
    return DecodeQueuedFrame(id, [&](DvrConnection& record, bool handed) {
        DeliverPicture(record, out, target);
        return handed && out->pixels != nullptr;
    });
}

bool LinkManager::FetchFrame(uint32_t id, PictureInfo* out, const PictureTarget& display,
                             PictureBuffer* snapshot, bool* fresh) {
    *fresh = false;
    return DecodeQueuedFrame(id, [&](DvrConnection& record, bool handed) {
        *fresh = DeliverFreshPicture(record, handed, out, display, snapshot);
        return *fresh;
    });
}

bool LinkManager::WaitForFrames(uint32_t id, uint32_t timeoutMs) {
    // As FetchFrame: the newest frame stays queued until another one arrives.
    constexpr uint32_t kFramesToTake = 2;
    LockedQueue* queue = nullptr;
    {
        StopAwareLock guard(lock_);
        DvrConnection* record = FindConnection(id);
        if (record != nullptr && record->live && record->receiver && record->frameQueue) {
            queue = record->frameQueue.get();
        }
    }
    if (queue != nullptr) {
        return queue->WaitForBlocks(kFramesToTake, timeoutMs);
    }
    if (WorkerThread* self = WorkerThread::Current()) {
        self->StopRequest().WaitMs(timeoutMs);
    } else {
        SleepMs(timeoutMs);
    }
    return false;
}

int LinkManager::SetKeyFrameWindow(uint32_t id, int32_t value) {
    StopAwareLock guard(lock_);
    DvrConnection* record = FindConnection(id);
    if (record == nullptr || !record->live) {
        return 0;
    }
    record->keyFrameWindow.store(value, std::memory_order_relaxed);
    return 1;
}

int LinkManager::GetChannelCount(uint32_t id) {
    return GetLinkStatus(id).channelCount;
}

LinkStatus LinkManager::GetLinkStatus(uint32_t id) {
    StopAwareLock guard(lock_);
    return StatusOf(FindConnection(id));
}

LinkStatus LinkManager::StatusOf(DvrConnection* record) {
    if (record == nullptr || !record->live) {
        return LinkStatus{};
    }
    LinkStatus status = record->live->Status();
    status.linkLost = record->receiver != nullptr && record->receiver->LinkLost();
    status.lastReceiveMs = record->receiver != nullptr ? record->receiver->LastReceiveMs() : 0;
    status.talkMessages = record->talkMessages.load(std::memory_order_acquire);
    status.recording = record->recorder != nullptr && record->recorder->IsRunning();
    return status;
}

LinkStatus LinkManager::WaitForLinkStatus(uint32_t id,
                                          const std::function<bool(const LinkStatus&)>& done,
                                          uint32_t timeoutMs) {
    std::shared_ptr<ChangeSignal> changed;
    {
        StopAwareLock guard(lock_);
        if (DvrConnection* record = FindConnection(id)) {
            changed = record->statusChanged;
        }
    }
    if (!changed) {
        return LinkStatus{};
    }
    WorkerThread* self = WorkerThread::Current();
    StopEvent* stop = self != nullptr ? &self->StopRequest() : nullptr;
    const uint32_t start = NowMs();
    for (;;) {
        // The count is read before the status: a change after the read moves the count
        // on, so the wait below returns at once instead of missing it.
        const uint64_t seen = changed->Count();
        LinkStatus status;
        bool removed = false;
        {
            StopAwareLock guard(lock_);
            DvrConnection* record = FindConnection(id);
            // Another record may have taken the id since: it is not the one waited on.
            removed = record == nullptr || record->statusChanged != changed;
            status = StatusOf(removed ? nullptr : record);
        }
        if (done(status) || removed) {
            return status;
        }
        uint32_t waitMs = Mutex::kNoTimeout;
        if (timeoutMs != Mutex::kNoTimeout) {
            const uint32_t elapsed = ElapsedMs(start, NowMs());
            if (elapsed >= timeoutMs) {
                return status;
            }
            waitMs = timeoutMs - elapsed;
        }
        // Back from a stop without looking again: the look's stop-aware lock would end
        // the worker rather than return to it.
        if (!changed->WaitPast(seen, stop, waitMs) || (stop != nullptr && stop->IsSet())) {
            return status;
        }
    }
}

VideoStatistics LinkManager::GetVideoStatistics(uint32_t id) {
    StopAwareLock guard(lock_);
    DvrConnection* record = FindConnection(id);
    return record != nullptr ? record->videoCounters.Snapshot() : VideoStatistics{};
}

}  // namespace tavik
