/*
 * Renders one synthetic camera picture into a reused pixel buffer of 3 bytes per pixel. Render
 * first paints the whole landscape, then draws text over it: the channel label top-left at twice
 * the text scale, and the date and time in two lines at the bottom-left. DrawLandscape precomputes
 * per-column and per-row terms so the per-pixel loop only combines them. DrawText draws each
 * string twice, a dark copy shifted by one glyph pixel and then a light copy, through FillBlock,
 * which clips every block to the picture.
 */
#include "TestScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavik::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Pan and tilt of +-1 move the window this far (in picture heights) across the landscape.
constexpr double kPanReach = 1.0;

// 5 x 7 glyphs, one byte per row, bit 4 the leftmost pixel.
struct Glyph {
    char c;
    uint8_t rows[7];
};

constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
};

// Linear search over the small font table; null for any character the font lacks.
const Glyph* FindGlyph(char c) {
    for (const Glyph& g : kFont) {
        if (g.c == c) {
            return &g;
        }
    }
    return nullptr;
}

// Saturates before the cast so out-of-range sums stay at the ends, e.g. 300 gives 255 and -20
// gives 0, rather than wrapping.
uint8_t Clamp(float value) {
    return static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

}  // namespace

// All buffers are sized once here; Render and its helpers only overwrite them and never resize.
TestScene::TestScene(int width, int height)
    : width_(width),
      height_(height),
      pixels_(static_cast<size_t>(width) * height * 3),
      columnA_(width),
      columnB_(width),
      columnC_(width),
      columnD_(width),
      rowA_(height),
      rowB_(height),
      rowC_(height),
      rowD_(height) {}

void TestScene::Render(int channel, const CameraView& camera, double seconds,
                       const FrameStamp& stamp) {
    DrawLandscape(channel, camera, seconds);
    // Text scale follows picture height: 288 rows give 2, so the date line sits at 288 - 44 = 244
    // and the time line at 264; any height under 288 gives 1.
    const int scale = std::max(1, height_ / 144);
    char text[32];
    std::snprintf(text, sizeof text, "CH%d", channel);
    DrawText(text, 4 * scale, 4 * scale, scale * 2);
    std::snprintf(text, sizeof text, "%02d%02d-%02d-%02d", stamp.yearHigh, stamp.yearLow,
                  stamp.month, stamp.day);
    DrawText(text, 4 * scale, height_ - 22 * scale, scale);
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", stamp.hour, stamp.minute, stamp.second);
    DrawText(text, 4 * scale, height_ - 12 * scale, scale);
}

void TestScene::DrawLandscape(int channel, const CameraView& camera, double seconds) {
    // World units: the picture height at zoom 1 is 1. The view's centre follows pan and
    // tilt; zoom narrows the view around it.
    const double zoom = std::max(1.0, camera.zoom);
    // With zoom 2 and 288 rows, one pixel is 1/576 unit, so the view spans half a unit vertically;
    // zoom below 1 is treated as 1.
    const double unitsPerPixel = 1.0 / (zoom * height_);
    const double centreU = camera.pan * kPanReach;
    // v grows with y, downward in the picture, so tilt enters with its sign flipped.
    const double centreV = -camera.tilt * kPanReach;
    const double hue = channel * 0.9;
    for (int x = 0; x < width_; ++x) {
        const double u = centreU + (x - width_ / 2.0) * unitsPerPixel;
        columnA_[x] = static_cast<float>(std::sin(3.1 * u + hue));
        columnB_[x] = static_cast<float>(std::sin(2.0 * kPi * u * 2.0));
        columnC_[x] = static_cast<float>(std::sin(2.3 * u));
        columnD_[x] = static_cast<float>(u);
    }
    for (int y = 0; y < height_; ++y) {
        const double v = centreV + (y - height_ / 2.0) * unitsPerPixel;
        rowA_[y] = static_cast<float>(std::sin(2.7 * v + 1.0 + hue));
        rowB_[y] = static_cast<float>(std::sin(2.0 * kPi * v * 2.0));
        rowC_[y] = static_cast<float>(std::cos(1.9 * v));
        rowD_[y] = static_cast<float>(v);
    }
    // A bright disc circles the landscape's centre, one turn in eight seconds.
    const float discU = static_cast<float>(0.35 * std::cos(seconds * kPi / 4));
    const float discV = static_cast<float>(0.35 * std::sin(seconds * kPi / 4));
    const float discRadius = 0.12f;
    for (int y = 0; y < height_; ++y) {
        uint8_t* row = pixels_.data() + static_cast<size_t>(y) * width_ * 3;
        for (int x = 0; x < width_; ++x) {
            // Soft checker in brightness over smooth colour gradients.
            const float checker = 22.0f * std::clamp(3.0f * columnB_[x] * rowB_[y], -1.0f, 1.0f);
            const float du = columnD_[x] - discU;
            const float dv = rowD_[y] - discV;
            const float distance = std::sqrt(du * du + dv * dv);
            // The disc edge ramps over 1/60 unit: at distance 0.12 it adds 0, from about 0.103
            // inward the full 80.
            const float disc = 80.0f * std::clamp((discRadius - distance) * 60.0f, 0.0f, 1.0f);
            const float light = checker + disc;
            row[3 * x] = Clamp(120.0f + 60.0f * columnA_[x] + light);
            row[3 * x + 1] = Clamp(110.0f + 50.0f * rowA_[y] + light);
            row[3 * x + 2] = Clamp(100.0f + 50.0f * columnC_[x] * rowC_[y] + light);
        }
    }
}

void TestScene::FillBlock(int x, int y, int size, uint8_t value) {
    for (int dy = 0; dy < size; ++dy) {
        const int py = y + dy;
        if (py < 0 || py >= height_) {
            continue;
        }
        for (int dx = 0; dx < size; ++dx) {
            const int px = x + dx;
            if (px < 0 || px >= width_) {
                continue;
            }
            uint8_t* p = pixels_.data() + (static_cast<size_t>(py) * width_ + px) * 3;
            p[0] = p[1] = p[2] = value;
        }
    }
}

void TestScene::DrawText(const std::string& text, int x, int y, int scale) {
    // A dark shadow one glyph pixel down and right keeps the white text readable.
    for (const uint8_t value : {uint8_t{16}, uint8_t{235}}) {
        // The dark pass runs first and is offset by one glyph pixel, so the light pass lands on
        // top.
        const int shift = value == 16 ? scale : 0;
        int penX = x;
        for (const char c : text) {
            // Characters missing from the font draw nothing but still advance the pen.
            if (const Glyph* glyph = FindGlyph(c)) {
                for (int gy = 0; gy < 7; ++gy) {
                    for (int gx = 0; gx < 5; ++gx) {
                        if (glyph->rows[gy] & (0x10 >> gx)) {
                            FillBlock(penX + gx * scale + shift, y + gy * scale + shift, scale,
                                      value);
                        }
                    }
                }
            }
            // Each cell is 6 glyph pixels wide: 5 of glyph and 1 of gap.
            penX += 6 * scale;
        }
    }
}

}  // namespace tavik::sim
