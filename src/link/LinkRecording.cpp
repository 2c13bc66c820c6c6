// Recording a connection's live media: the recorder is made and attached to the receive
// path here, and taken off it again before it is stopped.
#include <memory>
#include <mutex>

#include "link/LinkManager.h"
#include "media/Recorder.h"

namespace tavik {

int LinkManager::StartRecording(uint32_t id, const RecordingOptions& options, std::string* error) {
    StopAwareLock guard(lock_);
    DvrConnection* record = FindConnection(id);
    if (record == nullptr || !record->live) {
        *error = "not connected";
        return 0;
    }
    if (record->recorder && record->recorder->IsRunning()) {
        *error = "a recording runs already";
        return 0;
    }
    // One that failed still has its writer thread, idle, and may still be attached.
    record->StopRecording();
    auto recorder = std::make_shared<Recorder>(options, record->statusChanged);
    if (!recorder->Start(error)) {
        return 0;
    }
    record->recorder = recorder;
    {
        std::lock_guard<Mutex> hand(record->recordingLock);
        record->recordingTap.store(recorder.get(), std::memory_order_release);
    }
    record->statusChanged->Notify();
    return 1;
}

RecordingStatus LinkManager::StopRecording(uint32_t id) {
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<ChangeSignal> changed;
    {
        StopAwareLock guard(lock_);
        DvrConnection* record = FindConnection(id);
        if (record == nullptr || !record->recorder) {
            return RecordingStatus{};
        }
        {
            std::lock_guard<Mutex> hand(record->recordingLock);
            record->recordingTap.store(nullptr, std::memory_order_release);
        }
        recorder = record->recorder;
        changed = record->statusChanged;
    }
    // Out of the manager's lock: the last writes may take a while on a slow disk, and
    // the display goes on fetching meanwhile. The recorder outlives a record removed now.
    recorder->Stop();
    changed->Notify();
    return recorder->Status();
}

RecordingStatus LinkManager::GetRecordingStatus(uint32_t id) {
    StopAwareLock guard(lock_);
    DvrConnection* record = FindConnection(id);
    return record != nullptr && record->recorder ? record->recorder->Status() : RecordingStatus{};
}

}  // namespace tavik
