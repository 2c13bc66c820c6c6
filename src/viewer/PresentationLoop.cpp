#include "viewer/PresentationLoop.h"

#include <algorithm>
#include <cmath>

#include "media/JpegWriter.h"
#include "media/SnapshotFileName.h"
#include "platform/Log.h"

namespace tavik::viewer {

namespace {

// The wait for frames ends on their arrival or the thread's stop request; this is only a
// safety net. It costs one wake-up a second while nothing comes.
constexpr uint32_t kFrameWaitMs = 1000;

}  // namespace

PresentationLoop::PresentationLoop(Setup setup) : setup_(std::move(setup)) {
    setup_.manager->SetKeyFrameWindow(setup_.id, kKeyFrameWindow);
}

void PresentationLoop::Pass() {
    if (setup_.gate != nullptr && !setup_.gate->WaitOpen(kFrameWaitMs)) {
        return;
    }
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
    const PictureTarget target =
        TargetFor(setup_.view != nullptr ? setup_.view->Get() : WantedView::View{},
                  PictureRows{mailbox.Rows(mailbox.BackBuffer()), mailbox.RowBytes()});
    const bool taken = manager.FetchFrame(setup_.id, &picture, target,
                                          snapshotWanted ? &snapshot_ : nullptr, &fresh);
    if (!taken) {
        return false;
    }
    // A DVR may come back from a restart with another number of channels.
    if (picture.channels != channelCount_) {
        channelCount_ = picture.channels;
        mailbox.PostChannelCount(channelCount_);
    }
    // A frame that came while nobody looked is decoded for the ones after it, not shown.
    if (setup_.gate != nullptr && setup_.gate->Stale(picture.arrivalMs)) {
        return true;
    }
    const size_t captionLength = FormatCaption(picture, caption_);
    if (fresh) {
        mailbox.PostPicture(
            PostedPicture{target.width, target.height, target.stride, picture.drawWidth,
                          picture.drawHeight, picture.shown, picture.arrivalMs},
            caption_, captionLength);
    } else {
        mailbox.PostCaption(caption_, captionLength);
    }
    // A frame that gave no picture leaves the request for the next good one.
    if (snapshotWanted && picture.pixels != nullptr) {
        SaveSnapshot(picture);
    }
    return true;
}

PictureTarget PresentationLoop::TargetFor(const WantedView::View& view, const PictureRows& rows) {
    constexpr int kDefaultWidth = kMaxPictureWidth;
    constexpr int kDefaultHeight = kMaxPictureHeight;
    int width = view.width > 0 && view.height > 0 ? view.width : kDefaultWidth;
    int height = view.width > 0 && view.height > 0 ? view.height : kDefaultHeight;
    // A view larger than the rows (a screen larger than the one they were made for) is
    // made smaller, keeping its shape; the window scales it up when it paints.
    const auto bytes = [&] {
        return static_cast<double>(PictureTargetStride(width)) * static_cast<double>(height);
    };
    if (bytes() > static_cast<double>(rows.bytes)) {
        const double shrink = std::sqrt(static_cast<double>(rows.bytes) / bytes());
        width = std::max(1, static_cast<int>(width * shrink));
        height = std::max(1, static_cast<int>(height * shrink));
        // The stride's padding may still be too much.
        while (bytes() > static_cast<double>(rows.bytes) && height > 1) {
            --height;
        }
    }
    return PictureTarget{rows.rows, width, height, PictureTargetStride(width), view.crop};
}

void PresentationLoop::SaveSnapshot(const PictureInfo& picture) {
    const std::string fileName = SnapshotFileName(setup_.pictureFolder, picture);
    if (!WriteJpeg(fileName.c_str(), snapshot_)) {
        LogError("viewer: cannot write the snapshot %s", fileName.c_str());
    }
    setup_.snapshotRequested->store(false);
}

}  // namespace tavik::viewer
