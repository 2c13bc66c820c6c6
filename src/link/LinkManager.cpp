/*
 * Keeps the list of DVR connections by id and runs each one's live link. StartLive opens a link
 * outside every lock and attaches it only if no StopLive took it off meanwhile; TakeDown detaches
 * a link and hands its close to closer_, so stopping never waits on the DVR. Frames queued by a
 * link's receive thread are decoded on the caller's thread by DecodeQueuedFrame, which reads the
 * ring's oldest block, decodes it under the link's media lock and pops it only afterwards. lock_
 * guards only the list; each connection's own lock guards its live link and recorder, which status
 * reads copy out before using.
 */
#include "link/LinkManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include "link/FrameDecoder.h"
#include "link/LinkFrame.h"
#include "link/LiveContext.h"
#include "media/LockedQueue.h"
#include "media/Recorder.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"

namespace tavik {

namespace {

// How long the manager's end waits for recordings to write what is queued and close.
constexpr uint32_t kRecordingFinishLimitMs = 10000;

}  // namespace

// The table must exist before any link of this manager opens, since every frame's CRC is checked
// against it.
LinkManager::LinkManager() {
    BuildCrcTable();
}

// The list is swapped out under lock_, so the take-downs and joins below run without it.
LinkManager::~LinkManager() {
    std::list<std::shared_ptr<DvrConnection>> connections;
    {
        std::lock_guard<Mutex> guard(lock_);
        connections.swap(connections_);
    }
    // Every recorder is told to stop before any is waited on, so their final writes overlap; each
    // wait still has its own 10000 ms limit.
    std::vector<std::shared_ptr<Recorder>> recordings;
    for (auto& connection : connections) {
        TakeDown(connection);
        std::lock_guard<Mutex> guard(connection->lock);
        if (connection->recorder) {
            recordings.push_back(connection->recorder);
        }
    }
    for (auto& recorder : recordings) {
        recorder->Stop();
    }
    // Quitting keeps the files whole: their last writes go out before the process ends.
    for (auto& recorder : recordings) {
        recorder->WaitUntilFinished(kRecordingFinishLimitMs);
    }
    // closer_ goes last and waits for every close.
}

// The id starts at the list size plus one and climbs past 0 and any id in use: with ids 1 and 3
// left after 2 was removed, size 2 gives 3, taken, so 4. A removed id can be handed out again
// later.
uint32_t LinkManager::AddConnection(const std::string& host, uint32_t port,
                                    const std::string& spare, const std::string& password) {
    auto connection = std::make_shared<DvrConnection>();
    connection->host = host;
    connection->spare = spare;
    connection->password = password;
    connection->port = port;
    std::lock_guard<Mutex> guard(lock_);
    auto id = static_cast<uint32_t>(connections_.size() + 1);
    const auto taken = [this](uint32_t candidate) {
        return std::any_of(connections_.begin(), connections_.end(),
                           [candidate](const auto& c) { return c->id == candidate; });
    };
    while (id == 0 || taken(id)) {
        ++id;
    }
    connection->id = id;
    connections_.push_back(std::move(connection));
    return id;
}

// The shared_ptr keeps the connection usable even if RemoveConnection takes it off the list
// meanwhile.
std::shared_ptr<DvrConnection> LinkManager::Find(uint32_t id) {
    std::lock_guard<Mutex> guard(lock_);
    for (const auto& connection : connections_) {
        if (connection->id == id) {
            return connection;
        }
    }
    return nullptr;
}

// Nothing keeps the result alive once Find's shared_ptr is gone at the end of the statement.
DvrConnection* LinkManager::FindConnection(uint32_t id) {
    return Find(id).get();
}

std::shared_ptr<LiveContext> LinkManager::LinkOf(DvrConnection& connection) {
    std::lock_guard<Mutex> guard(connection.lock);
    return connection.live;
}

// 0 for an unknown id, a link already present, a failed open, or a link taken off during the open;
// 1 only when attached.
int LinkManager::StartLive(uint32_t id) {
    const std::shared_ptr<DvrConnection> connection = Find(id);
    if (!connection) {
        return 0;
    }
    auto link = std::make_shared<LiveContext>(*connection);
    {
        std::lock_guard<Mutex> guard(connection->lock);
        if (connection->live) {
            return 0;
        }
        // Set before the open, so a second StartLive gets 0 and a StopLive can take this link off
        // while it connects.
        connection->live = link;
    }
    // Waiters see the link present, though not yet live.
    connection->statusChanged->Notify();
    // Made outside every lock: the connect and login may take their whole limit.
    const bool opened = link->Open() == 1;
    bool attached = false;
    {
        std::lock_guard<Mutex> guard(connection->lock);
        // A StopLive meanwhile took the link off already.
        if (opened && connection->live == link) {
            // Release pairs with the acquire loads in the command and frame paths, so they use the
            // link only once it is fully open.
            link->attached.store(true, std::memory_order_release);
            if (connection->recorder && connection->recorder->IsRunning()) {
                link->SetRecording(connection->recorder);
            }
            if (connection->streamTap) {
                link->SetStreamTap(connection->streamTap);
            }
            attached = true;
        } else if (connection->live == link) {
            connection->live.reset();
        }
    }
    if (!attached) {
        // This thread made it, so this thread may wait for its close.
        link->Close();
    }
    // A loss the receive thread found before now shows only from here on.
    connection->statusChanged->Notify();
    return attached ? 1 : 0;
}

// Swapping under the lock means only one caller ever gets a given link. The connection goes to the
// closer too, so it lasts until the close ends.
void LinkManager::TakeDown(const std::shared_ptr<DvrConnection>& connection) {
    std::shared_ptr<LiveContext> link;
    {
        std::lock_guard<Mutex> guard(connection->lock);
        link.swap(connection->live);
    }
    if (link) {
        link->Detach();
        closer_.Close(std::move(link), connection);
        connection->statusChanged->Notify();
    }
}

// 1 whenever the id exists, whether or not a link was live.
int LinkManager::StopLive(uint32_t id) {
    const std::shared_ptr<DvrConnection> connection = Find(id);
    if (!connection) {
        return 0;
    }
    TakeDown(connection);
    return 1;
}

// An unknown id also gives 1. The recorder is stopped but, unlike in the destructor, not waited
// for.
int LinkManager::RemoveConnection(uint32_t id) {
    std::shared_ptr<DvrConnection> connection;
    {
        std::lock_guard<Mutex> guard(lock_);
        const auto it = std::find_if(connections_.begin(), connections_.end(),
                                     [id](const auto& c) { return c->id == id; });
        if (it == connections_.end()) {
            return 1;
        }
        connection = *it;
        connections_.erase(it);
    }
    TakeDown(connection);
    std::shared_ptr<Recorder> recorder;
    {
        std::lock_guard<Mutex> guard(connection->lock);
        recorder = connection->recorder;
    }
    if (recorder) {
        recorder->Stop();
    }
    // Waiters hold the signal, so it outlives the connection; they wake to find it gone.
    connection->statusChanged->Notify();
    return 1;
}

bool LinkManager::WaitForClosedLinks(uint32_t timeoutMs) {
    return closer_.WaitIdle(timeoutMs);
}

// A block holds a 4-byte image length, the frame record, the image, then the FrameFacts.
template <typename Deliver>
bool LinkManager::DecodeQueuedFrame(uint32_t id, Deliver deliver) {
    const std::shared_ptr<DvrConnection> connection = Find(id);
    const std::shared_ptr<LiveContext> link = connection ? LinkOf(*connection) : nullptr;
    if (!link || !link->attached.load(std::memory_order_acquire) || !link->frameQueue ||
        link->frameQueue->ring() == nullptr) {
        return false;
    }
    LockedQueue& queue = *link->frameQueue;
    BlockRing& ring = *queue.ring();
    {
        LockedQueue::Guard guard(queue);
        // Unless low latency, the newest frame stays queued until another one arrives.
        if (ring.UsedBlocks() < FramesToTake(*connection)) {
            return false;
        }
    }
    // The consumer owns the block at read; the producer never writes there.
    const uint8_t* block = ring.ReadPointer();
    uint32_t imageBytes = 0;
    std::memcpy(&imageBytes, block, sizeof imageBytes);
    // Caps the length taken from the block, which bounds the offset the facts are read from.
    imageBytes = std::min(imageBytes, kMaxFrameImageBytes);
    FrameFacts facts;
    std::memcpy(&facts, block + 4 + kFrameRecordBytes + imageBytes, kFrameFactsBytes);
    {
        StopAwareLock media(link->mediaLock);
        const auto start = std::chrono::steady_clock::now();
        const bool handed = DecodeFrame(*link, facts, block + 4 + kFrameRecordBytes);
        if (handed) {
            link->picture.arrivalMs = facts.arrivalMs;
        }
        // deliver decides whether the frame counts as decoded; only those add to the decode time.
        const bool delivered = deliver(*link, handed);
        VideoCounters& counters = connection->videoCounters;
        (delivered ? counters.framesDecoded : counters.framesNotDecoded)
            .fetch_add(1, std::memory_order_relaxed);
        if (delivered) {
            CountDecodeTime(*link, std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count());
        }
    }
    // The pop comes after delivery, so the producer can reuse this block only once it is no longer
    // read.
    LockedQueue::Guard guard(queue);
    ring.Pop();
    return true;
}

// The reported worst is the larger of the current second's and the previous second's. Started at
// 1000 ms: at 2500 the elapsed 1500 keeps the last worst as previous; at 3200 the elapsed 2200
// drops it to 0.
void LinkManager::CountDecodeTime(LiveContext& link, int64_t micros) {
    constexpr uint32_t kSecondMs = 1000;
    // Clamped so a negative or huge duration fits the 32-bit counters.
    const uint32_t spent = micros < 0            ? 0
                           : micros > UINT32_MAX ? UINT32_MAX
                                                 : static_cast<uint32_t>(micros);
    const uint32_t now = NowMs();
    if (ElapsedMs(link.decodeSecondStartMs, now) >= kSecondMs) {
        // A pause of more than a second leaves nothing of before it.
        link.decodeWorstBeforeMicros = ElapsedMs(link.decodeSecondStartMs, now) < 2 * kSecondMs
                                           ? link.decodeWorstNowMicros
                                           : 0;
        link.decodeWorstNowMicros = 0;
        link.decodeSecondStartMs = now;
    }
    link.decodeWorstNowMicros = std::max(link.decodeWorstNowMicros, spent);
    VideoCounters& counters = link.connection.videoCounters;
    counters.decodeMicros.fetch_add(spent, std::memory_order_relaxed);
    counters.decodeWorstMicros.store(
        std::max(link.decodeWorstNowMicros, link.decodeWorstBeforeMicros),
        std::memory_order_relaxed);
}

// Counts as decoded only when the decoder handed a picture and pixels were delivered.
bool LinkManager::FetchFrame(uint32_t id, PictureInfo* out, PictureBuffer* target) {
    return DecodeQueuedFrame(id, [&](LiveContext& link, bool handed) {
        DeliverPicture(link, out, target);
        return handed && out->pixels != nullptr;
    });
}

bool LinkManager::FetchFrame(uint32_t id, PictureInfo* out, const PictureTarget& display,
                             PictureBuffer* snapshot, bool* fresh) {
    *fresh = false;
    return DecodeQueuedFrame(id, [&](LiveContext& link, bool handed) {
        *fresh = DeliverFreshPicture(link, handed, out, display, snapshot);
        return *fresh;
    });
}

// Without an attached link with a frame queue it still spends timeoutMs, ending early on a
// worker's stop request, so a loop calling it keeps its pace; it then returns false.
bool LinkManager::WaitForFrames(uint32_t id, uint32_t timeoutMs) {
    const std::shared_ptr<DvrConnection> connection = Find(id);
    const std::shared_ptr<LiveContext> link = connection ? LinkOf(*connection) : nullptr;
    if (link && link->attached.load(std::memory_order_acquire) && link->frameQueue) {
        return link->frameQueue->WaitForBlocks(FramesToTake(*connection), timeoutMs);
    }
    if (WorkerThread* self = WorkerThread::Current()) {
        self->StopRequest().WaitMs(timeoutMs);
    } else {
        SleepMs(timeoutMs);
    }
    return false;
}

int LinkManager::SetLowLatency(uint32_t id, bool on) {
    const std::shared_ptr<DvrConnection> connection = Find(id);
    if (!connection) {
        return 0;
    }
    connection->lowLatency.store(on, std::memory_order_relaxed);
    return 1;
}

// Low latency takes a frame as soon as one is queued; otherwise two must be.
uint32_t LinkManager::FramesToTake(const DvrConnection& connection) {
    return connection.lowLatency.load(std::memory_order_relaxed) ? 1 : 2;
}

int LinkManager::SetKeyFrameWindow(uint32_t id, int32_t value) {
    const std::shared_ptr<DvrConnection> connection = Find(id);
    if (!connection) {
        return 0;
    }
    connection->keyFrameWindow.store(value, std::memory_order_relaxed);
    return 1;
}

int LinkManager::GetChannelCount(uint32_t id) {
    return GetLinkStatus(id).channelCount;
}

LinkStatus LinkManager::GetLinkStatus(uint32_t id) {
    return StatusOf(Find(id).get());
}

// connected is true whenever a link exists, even during its open; live needs it attached and its
// login accepted. A null connection gives the default status.
LinkStatus LinkManager::StatusOf(DvrConnection* connection) {
    if (connection == nullptr) {
        return LinkStatus{};
    }
    std::shared_ptr<LiveContext> link;
    std::shared_ptr<Recorder> recorder;
    {
        std::lock_guard<Mutex> guard(connection->lock);
        link = connection->live;
        recorder = connection->recorder;
    }
    LinkStatus status;
    if (link) {
        status = link->Status();
        status.connected = true;
        const bool attached = link->attached.load(std::memory_order_acquire);
        status.live = attached && status.login == LoginState::Accepted;
        status.linkLost = attached && link->receiver.LinkLost();
        status.lastReceiveMs = attached ? link->receiver.LastReceiveMs() : 0;
        // talkMessages is read even before attach, when the link's counters are still those of the
        // open.
        status.talkMessages = link->talkMessages.load(std::memory_order_acquire);
    }
    status.recording = recorder != nullptr && recorder->IsRunning();
    return status;
}

// Returns once done accepts the status, the connection is gone, timeoutMs passes or a worker's
// stop is requested; Mutex::kNoTimeout waits without limit.
LinkStatus LinkManager::WaitForLinkStatus(uint32_t id,
                                          const std::function<bool(const LinkStatus&)>& done,
                                          uint32_t timeoutMs) {
    std::shared_ptr<ChangeSignal> changed;
    if (const std::shared_ptr<DvrConnection> connection = Find(id)) {
        changed = connection->statusChanged;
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
        const std::shared_ptr<DvrConnection> connection = Find(id);
        // Another connection may have taken the id since: it is not the one waited on.
        const bool removed = !connection || connection->statusChanged != changed;
        const LinkStatus status = StatusOf(removed ? nullptr : connection.get());
        if (done(status) || removed) {
            return status;
        }
        // The remaining time is recomputed each round, so repeated wakeups never extend the total
        // past timeoutMs.
        uint32_t waitMs = Mutex::kNoTimeout;
        if (timeoutMs != Mutex::kNoTimeout) {
            const uint32_t elapsed = ElapsedMs(start, NowMs());
            if (elapsed >= timeoutMs) {
                return status;
            }
            waitMs = timeoutMs - elapsed;
        }
        // A stop set while the signal also changed still ends the wait here.
        if (!changed->WaitPast(seen, stop, waitMs) || (stop != nullptr && stop->IsSet())) {
            return status;
        }
    }
}

// An unknown id gives all-default statistics.
VideoStatistics LinkManager::GetVideoStatistics(uint32_t id) {
    const std::shared_ptr<DvrConnection> connection = Find(id);
    return connection ? connection->videoCounters.Snapshot() : VideoStatistics{};
}

}  // namespace tavik
