#include "viewer/PresentationLoop.h"

#include "media/JpegWriter.h"
#include "media/SnapshotFileName.h"
#include "platform/Log.h"

namespace tavik::viewer {

namespace {

// The wait for frames ends on their arrival or the thread's stop request; this is only a
// safety net. It costs one wake-up a second while nothing comes.
constexpr uint32_t kFrameWaitMs = 1000;

}  // namespace

void PresentationLoop::Pass() {
    if (!PresentFrame()) {
        setup_.manager->WaitForFrames(setup_.id, kFrameWaitMs);
    }
}

bool PresentationLoop::PresentFrame() {
    LinkManager& manager = *setup_.manager;
    DisplayMailbox& mailbox = *setup_.mailbox;
    const bool snapshotWanted = setup_.snapshotRequested->load();
    PictureInfo picture;
    bool fresh = false;
    const bool taken = manager.FetchFrame(
        setup_.id, &picture, setup_.pictures[static_cast<size_t>(mailbox.BackBuffer())],
        snapshotWanted ? &snapshot_ : nullptr, &fresh);
    manager.SetKeyFrameWindow(setup_.id, kKeyFrameWindow);
    if (!taken) {
        return false;
    }
    if (channelCount_ == 0) {
        channelCount_ = manager.GetChannelCount(setup_.id);
        mailbox.PostChannelCount(channelCount_);
    }
    const size_t captionLength = FormatCaption(picture, caption_);
    if (fresh) {
        mailbox.PostPicture(caption_, captionLength);
    } else {
        mailbox.PostText(caption_, captionLength);
    }
    // A frame that gave no picture leaves the request for the next good one.
    if (snapshotWanted && picture.pixels != nullptr) {
        SaveSnapshot(picture);
    }
    return true;
}

void PresentationLoop::SaveSnapshot(const PictureInfo& picture) {
    const std::string fileName = SnapshotFileName(setup_.pictureFolder, picture);
    if (!WriteJpeg(fileName.c_str(), snapshot_)) {
        LogError("viewer: cannot write the snapshot %s", fileName.c_str());
    }
    setup_.snapshotRequested->store(false);
}

}  // namespace tavik::viewer
