// Wraps one encoded access unit into a FrameImage as a DVR lays it out: magic, chunk
// word (frame kind, length in words), format word (resolution code), then the H.264 data
// with 3-byte start codes so that data byte 3 is the first NAL header: the sequence
// parameter set (0x67) in a key frame, the slice (0x41) otherwise. Padded to whole
// words.
//
// Models 8 to 10 send their data without emulation-prevention bytes after the first 20
// bytes of a key frame and the first 4 of other frames; the viewer puts them back. For
// that to give the stream back, a key frame's parameter sets and the start code of its
// slice must lie in those 20 bytes, so for these models the sequence parameter set is
// sent without its optional video usability part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavik::sim {

class FrameImageBuilder {
public:
    // True when the FrameImage was built; false (logged) when the access unit lacks what
    // its kind needs, or the image would exceed maxImageBytes.
    bool Build(const uint8_t* accessUnit, size_t size, bool key, int resolutionCode,
               bool withoutEmulationPrevention, std::vector<uint8_t>& image, size_t maxImageBytes);

private:
    struct Nal {
        const uint8_t* data;
        size_t size;
    };

    void Split(const uint8_t* accessUnit, size_t size);
    bool RewriteSpsWithoutVui(const Nal& sps);
    bool StripEmulationPrevention(size_t keep);

    // Scratch space, reused from frame to frame.
    std::vector<Nal> nals_;
    std::vector<uint8_t> data_;
    std::vector<uint8_t> sps_;
    std::vector<uint8_t> rbsp_;
    std::vector<uint8_t> check_;
};

}  // namespace tavik::sim
