#include "viewer/DisplayMailbox.h"

#include <cstring>

namespace tavik::viewer {

void DisplayMailbox::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    front_ = 0;
    back_ = 1;
    spare_ = 2;
    ready_ = -1;
    hasText_ = false;
    textLength_ = 0;
    channelCount_ = -1;
}

void DisplayMailbox::PostPicture(const PostedPicture& picture, const char* caption, size_t length) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        StoreText(caption, length);
        const int posted = back_;
        posted_[static_cast<size_t>(posted)] = picture;
        if (ready_ >= 0) {
            back_ = ready_;  // not taken yet: overwritten by the next picture
        } else {
            back_ = spare_;
            spare_ = -1;
        }
        ready_ = posted;
    }
    wake_.Post();
}

void DisplayMailbox::PostText(const char* text, size_t length) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        StoreText(text, length);
    }
    wake_.Post();
}

void DisplayMailbox::StoreText(const char* text, size_t length) {
    if (length > kMaxTextBytes) {
        length = kMaxTextBytes;
    }
    std::memcpy(text_, text, length);
    text_[length] = '\0';
    textLength_ = length;
    hasText_ = true;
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
    out->hasText = hasText_;
    if (hasText_) {
        std::memcpy(out->text, text_, textLength_ + 1);
        out->textLength = textLength_;
        hasText_ = false;
    }
    out->channelCount = channelCount_;
    channelCount_ = -1;
}

}  // namespace tavik::viewer
