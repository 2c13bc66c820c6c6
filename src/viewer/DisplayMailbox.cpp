/*
 * Implements the triple-buffer hand-off under one mutex. PostPicture turns the back buffer into
 * the ready one and hands the display thread a free buffer; Take moves ready to front and recycles
 * the old front as the spare. Text posts carry a running order number, so the GUI can tell which
 * of caption and report came last. Each post signals wake_ after the lock is released.
 */
#include "viewer/DisplayMailbox.h"

#include <cstring>
#include <new>

#include "media/PictureTarget.h"

namespace tavik::viewer {

void DisplayMailbox::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    front_ = 0;
    // Front, back and spare start as buffers 0, 1 and 2. They stay distinct, with ready taking the
    // spare's place while a picture waits.
    back_ = 1;
    spare_ = 2;
    ready_ = -1;
    caption_ = Slot{};
    report_ = Slot{};
    channelCount_ = -1;
}

bool DisplayMailbox::MakeRows(size_t bytes) {
    // Rows are replaced only when they are too small, so a larger picture grows all three buffers
    // while a smaller one reuses them.
    if (rows_[0] && rowBytes_ >= bytes) {
        return true;
    }
    // rowBytes_ is zeroed first, so a failed allocation leaves RowBytes at 0 rather than claiming
    // a size some buffers lack.
    rowBytes_ = 0;
    for (std::unique_ptr<uint8_t[]>& rows : rows_) {
        rows.reset(new (std::nothrow) uint8_t[bytes + kPictureTargetSlackBytes]);
        if (!rows) {
            return false;
        }
    }
    rowBytes_ = bytes;
    return true;
}

void DisplayMailbox::PostPicture(const PostedPicture& picture, const char* caption, size_t length) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        Store(caption_, caption, length);
        const int posted = back_;
        posted_[static_cast<size_t>(posted)] = picture;
        // Example: start with front 0, back 1, spare 2 and nothing ready. The first post gives
        // ready 1, back 2, spare -1. A second post before any Take gives ready 2 and back 1,
        // dropping the untaken picture. Take then gives front 2, spare 0, ready -1.
        if (ready_ >= 0) {
            back_ = ready_;  // not taken yet: overwritten by the next picture
        } else {
            back_ = spare_;
            spare_ = -1;
        }
        ready_ = posted;
    }
    // The wake goes out after the guard's scope ends, so the woken GUI thread does not find lock_
    // still held by the poster.
    wake_.Post();
}

void DisplayMailbox::PostCaption(const char* text, size_t length) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        Store(caption_, text, length);
    }
    wake_.Post();
}

void DisplayMailbox::PostReport(const char* text, size_t length) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        Store(report_, text, length);
    }
    wake_.Post();
}

void DisplayMailbox::Store(Slot& slot, const char* text, size_t length) {
    // Longer text is cut at kMaxTextBytes, which leaves room for the terminating zero at
    // text[length].
    if (length > kMaxTextBytes) {
        length = kMaxTextBytes;
    }
    std::memcpy(slot.text, text, length);
    slot.text[length] = '\0';
    slot.length = length;
    slot.posted = true;
    // Caption and report share posts_, so their order numbers compare across the two slots.
    slot.order = ++posts_;
}

void DisplayMailbox::TakeSlot(Slot& slot, Text* out) {
    out->posted = slot.posted;
    if (slot.posted) {
        // Copies length + 1 bytes to carry the zero that Store wrote.
        std::memcpy(out->text, slot.text, slot.length + 1);
        out->length = slot.length;
        out->order = slot.order;
        slot.posted = false;
    }
}

void DisplayMailbox::PostChannelCount(int count) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        channelCount_ = count;
    }
    wake_.Post();
}

void DisplayMailbox::Take(Taken* out) {
    std::lock_guard<std::mutex> guard(lock_);
    out->picture = ready_ >= 0;
    if (out->picture) {
        spare_ = front_;
        front_ = ready_;
        ready_ = -1;
        out->posted = posted_[static_cast<size_t>(front_)];
    }
    TakeSlot(caption_, &out->caption);
    TakeSlot(report_, &out->report);
    // The count is handed over once and reset to -1, so the next Take reports none until another
    // post.
    out->channelCount = channelCount_;
    channelCount_ = -1;
}

}  // namespace tavik::viewer
