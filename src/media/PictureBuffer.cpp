/*
 * Allocates one fixed buffer for the largest picture, plus slack, at construction and keeps only
 * the current width and height beside it. Resize and Clear change those dimensions and never touch
 * the storage or its bytes.
 */
#include "media/PictureBuffer.h"

#include <new>
#include <utility>

namespace tavik {

namespace {

// Converters may store whole vectors past the last pixel.
constexpr size_t kSlackBytes = 64;

}  // namespace

PictureBuffer::PictureBuffer()
    : storage_(new (std::nothrow) uint8_t[kCapacityBytes + kSlackBytes]) {}

PictureBuffer::~PictureBuffer() = default;

// The moved-from buffer is left with no storage and zero size, so it holds no picture and its
// Resize fails.
PictureBuffer::PictureBuffer(PictureBuffer&& other) noexcept
    : storage_(std::move(other.storage_)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

PictureBuffer& PictureBuffer::operator=(PictureBuffer&& other) noexcept {
    storage_ = std::move(other.storage_);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
    return *this;
}

bool PictureBuffer::Resize(int width, int height) {
    if (!storage_ || width < 1 || height < 1 || width > kMaxPictureWidth ||
        height > kMaxPictureHeight) {
        Clear();
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void PictureBuffer::Clear() {
    width_ = 0;
    height_ = 0;
}

}  // namespace tavik
