// The picture a simulated camera sees: a landscape larger than the picture, over which
// the channel's pan/tilt/zoom head moves a window, with something moving in it and the
// channel number, date and time drawn on top, so that a viewer can see at a glance
// which channel it shows, that the stream is live and that the camera responds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VideoSource.h"
#include "VirtualCamera.h"

namespace tavik::sim {

class TestScene {
public:
    TestScene(int width, int height);

    // Draws channel's view at the camera's position, seconds into the stream, stamped
    // with stamp. The picture stays valid until the next Render.
    void Render(int channel, const CameraView& camera, double seconds, const FrameStamp& stamp);

    // BGR24 rows, width() * 3 bytes each, top row first.
    const uint8_t* pixels() const { return pixels_.data(); }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    void DrawLandscape(int channel, const CameraView& camera, double seconds);
    void DrawText(const std::string& text, int x, int y, int scale);
    void FillBlock(int x, int y, int size, uint8_t value);

    int width_;
    int height_;
    std::vector<uint8_t> pixels_;
    // Per-column and per-row terms of the landscape, reused between pictures.
    std::vector<float> columnA_, columnB_, columnC_, columnD_;
    std::vector<float> rowA_, rowB_, rowC_, rowD_;
};

}  // namespace tavik::sim
