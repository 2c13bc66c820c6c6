// Picture size announced by a frame's resolution code under the DVR's video standard.
#pragma once

namespace tavik {

struct PictureSize {
    int width = 0;
    int height = 0;
};

// resolutionCode: bits 31..30 of the FrameImage format word (0..3). videoStandard: low
// nibble of the login reply's format byte; non-zero means the 480-line standard.
PictureSize PictureSizeFor(int resolutionCode, int videoStandard);

}  // namespace tavik
