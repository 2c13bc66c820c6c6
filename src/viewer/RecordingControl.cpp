/*
 * Drives one link's recording from the GUI thread through LinkManager. Attach must come first:
 * with manager_ null, Toggle, Stop and Check do nothing. Toggle starts or stops the recording, and
 * while it runs, timer_ calls Check every kCheckMs to refresh the running time. Every way a
 * recording ends passes through End, which clears recording_, stops the timer, logs the files and
 * updates the view.
 */
#include "viewer/RecordingControl.h"

#include "platform/Log.h"

namespace tavik::viewer {

namespace {

void LogRecorded(const RecordingStatus& status) {
    for (const RecordedFile& file : status.files) {
        // The duration is in milliseconds, so 12345 prints as 12.3 s.
        LogInfo("recording: %s: %llu pictures, %.1f s", file.path.c_str(),
                static_cast<unsigned long long>(file.frames), file.durationMs / 1000.0);
    }
}

}  // namespace

RecordingControl::RecordingControl(const AppPaths& paths, RecordingView& view)
    : paths_(paths), view_(view) {
    timer_.setInterval(kCheckMs);
    connect(&timer_, &QTimer::timeout, this, &RecordingControl::Check);
}

QString RecordingControl::RunningTime(uint32_t ms) {
    const uint32_t seconds = ms / 1000;
    // Minutes are not wrapped into hours. For example, 75000 ms gives 75 s, shown as "1:15", and
    // 3600000 ms gives "60:00".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void RecordingControl::Attach(LinkManager* manager, uint32_t id, std::function<bool()> givenUp) {
    manager_ = manager;
    id_ = id;
    givenUp_ = std::move(givenUp);
}

bool RecordingControl::CanToggle() {
    // A running recording can always be stopped, even while the link is down. Only starting needs
    // a live link.
    return manager_ != nullptr && (recording_ || manager_->GetLinkStatus(id_).live);
}

void RecordingControl::Toggle() {
    if (!CanToggle()) {
        return;
    }
    if (recording_) {
        const RecordingStatus status = manager_->StopRecording(id_);
        // A normal stop shows nothing in the status line. Only a status marked failed shows its
        // error.
        End(status, status.failed ? status.error : std::string());
        return;
    }
    // A folder that cannot be made is told by StartRecording, with the system's reason.
    paths_.CreateVideoFolder();
    RecordingOptions options;
    options.folder = paths_.VideoFolder();
    // Always with a sound track, which holds the sound wherever listening was on: so
    // listening switched on midway is heard in the same file, and no picture is lost to
    // a new file's wait for a key frame.
    options.sound = true;
    std::string error;
    // Any result other than 1 counts as not started. End then logs no files and shows the error,
    // or nothing if the error is empty.
    if (manager_->StartRecording(id_, options, &error) != 1) {
        End(RecordingStatus{}, error);
        return;
    }
    recording_ = true;
    timer_.start();
    view_.ShowRecording(true, RunningTime(0));
}

void RecordingControl::Stop() {
    if (recording_ && manager_ != nullptr) {
        End(manager_->StopRecording(id_), std::string());
    }
}

void RecordingControl::Check() {
    if (!recording_ || manager_ == nullptr) {
        return;
    }
    // An empty givenUp_ is skipped, so the recording then ends only on failure or a stop.
    if (givenUp_ && givenUp_()) {
        const RecordingStatus status = manager_->StopRecording(id_);
        End(status, status.failed ? status.error : std::string());
        return;
    }
    // A failure reported by the recorder ends the recording here, within one tick of the timer.
    const RecordingStatus status = manager_->GetRecordingStatus(id_);
    if (status.failed) {
        End(status, status.error);
        return;
    }
    view_.ShowRecording(true, RunningTime(status.DurationMs()));
}

void RecordingControl::End(const RecordingStatus& status, const std::string& failure) {
    // recording_ is cleared first, so a later Stop or Check does nothing even if the view's update
    // leads back here.
    recording_ = false;
    timer_.stop();
    LogRecorded(status);
    if (!failure.empty()) {
        LogError("recording: %s", failure.c_str());
    }
    view_.ShowRecording(false, failure.empty() ? QString()
                                               : QStringLiteral("Recording failed: ") +
                                                     QString::fromStdString(failure));
}

}  // namespace tavik::viewer
