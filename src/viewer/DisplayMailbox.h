// What the display thread hands to the GUI thread: the newest status-line text, the
// channel count to fill the channel list with, and the newest picture.
//
// Pictures go through kBuffers buffers that the GUI side owns and never reallocates:
// the display thread converts into its back buffer, then posts it as ready (taking back
// a ready one the GUI has not taken yet, or the spare); the GUI takes the ready buffer
// as its front buffer and gives its old front one back as the spare. So a newer picture
// replaces one not yet taken, nothing is allocated per picture, and no buffer is written
// while the GUI paints it. Every post wakes the GUI thread through the WakeSignal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "media/PictureCrop.h"

#include "viewer/WakeSignal.h"

namespace tavik::viewer {

// What a posted buffer holds: width x height pixels (4 bytes each, rows stride bytes
// apart) showing crop of a pictureWidth x pictureHeight picture whose frame had arrived
// at arrivalMs (NowMs; 0: unknown).
struct PostedPicture {
    int width = 0;
    int height = 0;
    int stride = 0;
    int pictureWidth = 0;
    int pictureHeight = 0;
    PictureCrop crop;
    uint32_t arrivalMs = 0;
};

class DisplayMailbox {
public:
    static constexpr int kBuffers = 3;
    static constexpr size_t kMaxTextBytes = 63;

    explicit DisplayMailbox(WakeSignal& wake) : wake_(wake) {}
    DisplayMailbox(const DisplayMailbox&) = delete;
    DisplayMailbox& operator=(const DisplayMailbox&) = delete;

    // While no display thread runs: forget everything posted, and start again with
    // buffer 0 in front and buffer 1 at the back.
    void Reset();

    // Display thread.
    int BackBuffer() const { return back_; }
    // The back buffer, now holding what picture says, with its caption: one post, so the
    // GUI thread wakes once per picture and never shows it under an older caption.
    void PostPicture(const PostedPicture& picture, const char* caption, size_t length);
    void PostText(const char* text, size_t length);  // cut at kMaxTextBytes
    void PostChannelCount(int count);

    // GUI thread: what was posted since the last Take.
    struct Taken {
        bool picture = false;  // a new picture is in FrontBuffer()
        PostedPicture posted;  // what it holds, when picture
        bool hasText = false;
        char text[kMaxTextBytes + 1] = {};
        size_t textLength = 0;
        int channelCount = -1;  // -1: none posted
    };
    void Take(Taken* out);
    int FrontBuffer() const { return front_; }

private:
    void StoreText(const char* text, size_t length);  // lock_ held

    WakeSignal& wake_;
    mutable std::mutex lock_;
    int ready_ = -1;                              // lock_; -1 when no picture waits
    int spare_ = 2;                               // lock_; -1 while a picture waits
    int back_ = 1;                                // display thread; changed under lock_
    int front_ = 0;                               // GUI thread; changed under lock_
    std::array<PostedPicture, kBuffers> posted_;  // by buffer; lock_
    bool hasText_ = false;                        // lock_
    char text_[kMaxTextBytes + 1] = {};           // lock_
    size_t textLength_ = 0;                       // lock_
    int channelCount_ = -1;                       // lock_
};

}  // namespace tavik::viewer
