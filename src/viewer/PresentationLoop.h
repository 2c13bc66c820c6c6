// The display thread's work while the window's link stands: wait for two frames to be
// queued (or the stop request), decode the older straight into the buffer the window
// will paint (the part of the picture and the size the window wants), and post it with
// its caption (and, at the first picture of a link whose DVR has another channel count
// than the last one, the count) to the window's mailbox; serve a pending snapshot with
// the next good picture.
// The link supervisor runs it, one display thread after another as links come and go.
//
// Runs on the display thread only and calls nothing of the toolkit: the thread's stop
// request unwinds its stack, which must never hold a toolkit call half done.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "link/LinkManager.h"
#include "media/PictureBuffer.h"
#include "media/PictureInfo.h"
#include "media/PictureTarget.h"
#include "viewer/Caption.h"
#include "viewer/DisplayMailbox.h"
#include "viewer/ShowGate.h"
#include "viewer/WantedView.h"

namespace tavik::viewer {

struct PictureRows {
    uint8_t* rows = nullptr;
    size_t bytes = 0;
};

class PresentationLoop {
public:
    // From the first presentation attempt on, non-key frames are decoded only while
    // fewer than this many have followed their channel's last key frame.
    static constexpr int32_t kKeyFrameWindow = 12;

    struct Setup {
        LinkManager* manager = nullptr;  // outlives the loop
        uint32_t id = 0;
        // Its rows made (MakeRows); the loop writes only the buffer at the back.
        DisplayMailbox* mailbox = nullptr;
        // Which part of the picture, at which size; read for each picture.
        const WantedView* view = nullptr;
        // Set by Capture; cleared here once a snapshot has been written.
        std::atomic<bool>* snapshotRequested = nullptr;
        std::string pictureFolder;
        // Null: always seen. While closed, a pass only waits for it to open; once open, the
        // frames that came meanwhile are not shown.
        ShowGate* gate = nullptr;
    };

    // Sets the connection's key-frame window, once for all its links.
    explicit PresentationLoop(Setup setup);
    PresentationLoop(const PresentationLoop&) = delete;
    PresentationLoop& operator=(const PresentationLoop&) = delete;

    // One pass of the display thread: a presentation attempt, and when no frame was
    // ready, a wait for frames that the thread's stop request ends; while the gate is
    // closed, a wait for it to open instead.
    void Pass();
    // One presentation attempt; true when a frame was taken.
    bool PresentFrame();

    // The target for the wanted view in buffer rows: at most as many pixels as they
    // hold, the picture's own size until the area has one.
    static PictureTarget TargetFor(const WantedView::View& view, const PictureRows& rows);

private:
    void SaveSnapshot(const PictureInfo& picture);

    const Setup setup_;
    // One display thread at a time: each is joined before the next starts.
    PictureBuffer snapshot_;  // display thread: the picture at its own size for a snapshot
    int channelCount_ = 0;    // display thread: the count last posted; 0 before any
    char caption_[kCaptionBytes] = {};  // display thread
};

}  // namespace tavik::viewer
