// Recording a connection's live media, and streaming them on: the recorder and the stream
// tap belong to the connection and are handed every link made while they are set; a link
// taken down puts a break into them.
#include <memory>
#include <mutex>
#include <utility>

#include "link/LinkManager.h"
#include "link/LiveContext.h"
#include "media/Recorder.h"

namespace tavik {

int LinkManager::StartRecording(uint32_t id, const RecordingOptions& options, std::string* error) {
    const std::shared_ptr<DvrConnection> connection = Find(id);
    if (!connection || !StatusOf(connection.get()).live) {
        *error = "not connected";
        return 0;
    }
    {
        std::lock_guard<Mutex> guard(connection->lock);
        if (connection->recorder && connection->recorder->IsRunning()) {
            *error = "a recording runs already";
            return 0;
        }
    }
    auto recorder = std::make_shared<Recorder>(options, connection->statusChanged);
    if (!recorder->Start(error)) {
        return 0;
    }
    std::shared_ptr<LiveContext> link;
    std::shared_ptr<Recorder> previous;
    {
        std::lock_guard<Mutex> guard(connection->lock);
        if (connection->recorder && connection->recorder->IsRunning()) {
            *error = "a recording runs already";
            previous = recorder;  // stopped below, outside the lock
        } else {
            previous = std::move(connection->recorder);
            connection->recorder = recorder;
            link = connection->live;
        }
    }
    if (previous == recorder) {
        recorder->Stop();
        return 0;
    }
    // A link taken down meanwhile ignores it; the next one gets it when attached.
    if (link && link->attached.load(std::memory_order_acquire)) {
        link->SetRecording(recorder);
    }
    connection->statusChanged->Notify();
    return 1;
}

RecordingStatus LinkManager::StopRecording(uint32_t id) {
    const std::shared_ptr<DvrConnection> connection = Find(id);
    if (!connection) {
        return RecordingStatus{};
    }
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<LiveContext> link;
    {
        std::lock_guard<Mutex> guard(connection->lock);
        recorder = connection->recorder;
        link = connection->live;
    }
    if (!recorder) {
        return RecordingStatus{};
    }
    if (link) {
        link->SetRecording(nullptr);
    }
    // Never waits for the disk: the writer closes the file on its own.
    recorder->Stop();
    connection->statusChanged->Notify();
    return recorder->Status();
}

RecordingStatus LinkManager::GetRecordingStatus(uint32_t id) {
    const std::shared_ptr<DvrConnection> connection = Find(id);
    if (!connection) {
        return RecordingStatus{};
    }
    std::shared_ptr<Recorder> recorder;
    {
        std::lock_guard<Mutex> guard(connection->lock);
        recorder = connection->recorder;
    }
    return recorder ? recorder->Status() : RecordingStatus{};
}

int LinkManager::SetStreamTap(uint32_t id, std::shared_ptr<RecordingTap> tap) {
    const std::shared_ptr<DvrConnection> connection = Find(id);
    if (!connection) {
        return 0;
    }
    std::shared_ptr<LiveContext> link;
    std::shared_ptr<RecordingTap> previous;
    {
        std::lock_guard<Mutex> guard(connection->lock);
        previous = std::exchange(connection->streamTap, tap);
        link = connection->live;
    }
    // A link not yet attached is handed the tap when it is.
    if (link && link->attached.load(std::memory_order_acquire)) {
        link->SetStreamTap(std::move(tap));
    }
    return 1;
}

int LinkManager::SetPassThrough(uint32_t id, bool on) {
    const std::shared_ptr<DvrConnection> connection = Find(id);
    if (!connection) {
        return 0;
    }
    connection->passThrough.store(on, std::memory_order_relaxed);
    return 1;
}

}  // namespace tavik
