// What the display thread and the link supervisor hand to the GUI thread: the newest
// picture with its caption, the newest caption of a frame that gave no picture, the
// newest link report for the status line, and the channel count to fill the channel
// list with. The caption and the report have slots of their own, so neither overwrites
// the other; the GUI shows whichever came last.
//
// Pictures go through kBuffers buffers of rows that the mailbox owns (MakeRows) and
// never reallocates while a display thread runs: the display thread converts into its
// back buffer, then posts it as ready (taking back a ready one the GUI has not taken yet,
// or the spare); the GUI takes the ready buffer as its front buffer and gives its old
// front one back as the spare. So a newer picture replaces one not yet taken, nothing is
// allocated per picture, and no buffer is written while the GUI paints it. Every post
// wakes the GUI thread through the WakeSignal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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
    // While no display thread runs: rows of at least bytes (and the converter's slack
    // after them) for every buffer; kept when they are large enough already. False
    // when there is no memory for them.
    bool MakeRows(size_t bytes);
    size_t RowBytes() const { return rowBytes_; }  // of each buffer, without the slack
    uint8_t* Rows(int buffer) const { return rows_[static_cast<size_t>(buffer)].get(); }

    // Display thread.
    int BackBuffer() const { return back_; }
    // The back buffer, now holding what picture says, with its caption: one post, so the
    // GUI thread wakes once per picture and never shows it under an older caption.
    void PostPicture(const PostedPicture& picture, const char* caption, size_t length);
    // The caption of a frame that gave no picture. Cut at kMaxTextBytes, as all texts.
    void PostCaption(const char* text, size_t length);
    void PostChannelCount(int count);
    // The supervisor's thread: what the status line says of the link.
    void PostReport(const char* text, size_t length);

    // A text slot as taken.
    struct Text {
        bool posted = false;  // something was posted since the last Take
        char text[kMaxTextBytes + 1] = {};
        size_t length = 0;
        uint64_t order = 0;  // larger: posted later
    };
    // GUI thread: what was posted since the last Take.
    struct Taken {
        bool picture = false;  // a new picture is in FrontBuffer()
        PostedPicture posted;  // what it holds, when picture
        Text caption;
        Text report;
        int channelCount = -1;  // -1: none posted

        // The link's report came after the newest caption: it is what the line says now.
        bool ReportIsNewest() const {
            return report.posted && (!caption.posted || report.order > caption.order);
        }
        // A new picture whose rows lie within rowBytes, so an image may be laid over them.
        bool PictureFits(size_t rowBytes) const {
            return picture && posted.width > 0 && posted.height > 0 &&
                   posted.stride >= posted.width * 4 &&
                   static_cast<size_t>(posted.stride) * static_cast<size_t>(posted.height) <=
                       rowBytes;
        }
    };
    void Take(Taken* out);
    int FrontBuffer() const { return front_; }

private:
    struct Slot {
        bool posted = false;
        char text[kMaxTextBytes + 1] = {};
        size_t length = 0;
        uint64_t order = 0;
    };
    void Store(Slot& slot, const char* text, size_t length);  // lock_ held
    static void TakeSlot(Slot& slot, Text* out);               // lock_ held

    WakeSignal& wake_;
    mutable std::mutex lock_;
    int ready_ = -1;                              // lock_; -1 when no picture waits
    int spare_ = 2;                               // lock_; -1 while a picture waits
    int back_ = 1;                                // display thread; changed under lock_
    int front_ = 0;                               // GUI thread; changed under lock_
    std::array<PostedPicture, kBuffers> posted_;  // by buffer; lock_
    Slot caption_;                                // lock_
    Slot report_;                                 // lock_
    uint64_t posts_ = 0;                          // lock_: texts posted so far
    int channelCount_ = -1;                       // lock_
    // Made while no display thread runs (MakeRows); written by the display thread at
    // the back, painted by the GUI thread in front, as the positions above say.
    std::array<std::unique_ptr<uint8_t[]>, kBuffers> rows_;
    size_t rowBytes_ = 0;
};

}  // namespace tavik::viewer
