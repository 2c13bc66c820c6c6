// One BGR24 picture, owned by whoever holds the buffer. The storage is made once, for
// the largest picture a DVR sends, so that a buffer is filled picture after picture
// without allocating; nobody but its holder frees or rewrites it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tavik {

inline constexpr int kMaxPictureWidth = 720;
inline constexpr int kMaxPictureHeight = 576;

class PictureBuffer {
public:
    static constexpr size_t kCapacityBytes =
        static_cast<size_t>(kMaxPictureWidth) * kMaxPictureHeight * 3;

    // Holds no picture yet. Without memory for the storage, every Resize fails.
    PictureBuffer();
    ~PictureBuffer();
    PictureBuffer(PictureBuffer&& other) noexcept;
    PictureBuffer& operator=(PictureBuffer&& other) noexcept;
    PictureBuffer(const PictureBuffer&) = delete;
    PictureBuffer& operator=(const PictureBuffer&) = delete;

    // Makes room for width x height pixels, whose rows the caller then writes. False,
    // holding no picture, when the size is not one of 1 x 1 up to the largest picture.
    bool Resize(int width, int height);
    // Holds no picture.
    void Clear();

    bool empty() const { return width_ == 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Bytes from one row to the next: width * 3, no gaps between rows.
    int stride() const { return width_ * 3; }
    size_t bytes() const { return static_cast<size_t>(stride()) * height_; }
    // Rows top first; null when the buffer has no storage.
    uint8_t* rows() { return storage_.get(); }
    const uint8_t* rows() const { return storage_.get(); }

private:
    std::unique_ptr<uint8_t[]> storage_;  // kCapacityBytes and slack for vector stores
    int width_ = 0;
    int height_ = 0;
};

}  // namespace tavik
