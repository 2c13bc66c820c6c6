// A simulated DVR whose cameras see four flat colours (blue, red, green and white
// quadrants) and stamp every frame 2026/12/12 08:09:10, so a test knows what a picture
// must look like and what its snapshot is called. It sends no video until Open(), so a
// test can see what the window shows before the first picture.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dvr-sim/DvrSimulator.h"
#include "dvr-sim/FrameImageBuilder.h"
#include "dvr-sim/H264Encoder.h"
#include "link/FrameImage.h"

namespace tavik::test {

struct Colour {
    int r, g, b;
};

class ColourQuadrants {
public:
    static constexpr int kWidth = 352;  // announced with resolution code 2
    static constexpr int kHeight = 288;
    static constexpr Colour kTopLeft{0, 0, 255};
    static constexpr Colour kTopRight{255, 0, 0};
    static constexpr Colour kBottomLeft{0, 255, 0};
    static constexpr Colour kBottomRight{255, 255, 255};
    static constexpr const char* kSnapshotName = "Dvr-20261212080910.jpg";

    // BGR24 rows of the picture.
    static std::vector<uint8_t> Bgr() {
        std::vector<uint8_t> bgr(static_cast<size_t>(kWidth) * kHeight * 3);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool right = x >= kWidth / 2;
                const bool bottom = y >= kHeight / 2;
                const Colour c =
                    bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
                uint8_t* p = &bgr[(static_cast<size_t>(y) * kWidth + x) * 3];
                p[0] = static_cast<uint8_t>(c.b);
                p[1] = static_cast<uint8_t>(c.g);
                p[2] = static_cast<uint8_t>(c.r);
            }
        }
        return bgr;
    }
};

class ColourSource final : public sim::VideoSource {
public:
    // brokenFirst: the first frame is a slice that no decoder can make a picture of.
    ColourSource(const std::atomic<bool>& open, bool brokenFirst)
        : open_(open), brokenFirst_(brokenFirst), bgr_(ColourQuadrants::Bgr()) {}

    bool NextFrame(const sim::VideoRequest& request, sim::VideoFrame* frame) override {
        if (!open_.load()) {
            return false;
        }
        frame->stamp = sim::FrameStamp{20, 26, 12, 12, 8, 9, 10};
        frame->stampSet = true;
        if (brokenFirst_) {
            brokenFirst_ = false;
            // A slice without the parameter sets it refers to.
            const std::vector<uint8_t> slice = {0,    0,    0,    1,    0x41, 0x9A, 0x02, 0x0C,
                                                0x81, 0x7F, 0x33, 0xE2, 0x10, 0x55, 0xAA, 0x01};
            return builder_.Build(slice.data(), slice.size(), false, 2, false, frame->image,
                                  sim::VideoFrame::kMaxImageBytes);
        }
        if (!opened_ &&
            !(opened_ = encoder_.Open(ColourQuadrants::kWidth, ColourQuadrants::kHeight, 25))) {
            return false;
        }
        bool key = false;
        if (!encoder_.Encode(bgr_.data(), first_ || request.keyFrameWanted, accessUnit_, key) ||
            !builder_.Build(accessUnit_.data(), accessUnit_.size(), key, 2, false, frame->image,
                            sim::VideoFrame::kMaxImageBytes)) {
            return false;
        }
        first_ = false;
        return true;
    }

private:
    const std::atomic<bool>& open_;
    bool brokenFirst_;
    const std::vector<uint8_t> bgr_;
    bool opened_ = false;
    bool first_ = true;
    sim::H264Encoder encoder_;
    sim::FrameImageBuilder builder_;
    std::vector<uint8_t> accessUnit_;
};

class ColourDvr {
public:
    // Listens on address:port (port 0: any free one), with its IP server beside it
    // when ipServer is set, and logs every frame it receives to logPath unless it is
    // empty; adjust changes any other option (its faults, its login reply). port() is 0
    // when it could not start.
    explicit ColourDvr(const char* address = "127.0.0.1", uint16_t port = 0, bool ipServer = false,
                       bool brokenFirst = false, const std::string& logPath = "",
                       const std::function<void(sim::DvrSimOptions&)>& adjust = nullptr) {
        sim::DvrSimOptions options;
        options.logPath = logPath;
        options.address = address;
        options.port = port;
        options.ipServer = ipServer;
        options.ipServerAddress = address;
        const std::atomic<bool>& open = open_;
        options.media.video =
            [&open, brokenFirst](const sim::MediaFormat&) -> std::unique_ptr<sim::VideoSource> {
            return std::make_unique<ColourSource>(open, brokenFirst);
        };
        if (adjust) {
            adjust(options);
        }
        simulator_ = std::make_unique<sim::DvrSimulator>(options);
        const int started = simulator_->Start();
        port_ = started > 0 ? static_cast<uint16_t>(started) : 0;
    }

    uint16_t port() const { return port_; }
    void Open() { open_ = true; }
    sim::DvrSimulator& simulator() { return *simulator_; }

private:
    std::atomic<bool> open_{false};
    std::unique_ptr<sim::DvrSimulator> simulator_;
    uint16_t port_ = 0;
};

// Within tolerance of what H.264 and two colour conversions make of a flat colour.
inline bool Near(const Colour& want, int r, int g, int b, int tolerance = 48) {
    return std::abs(want.r - r) <= tolerance && std::abs(want.g - g) <= tolerance &&
           std::abs(want.b - b) <= tolerance;
}

}  // namespace tavik::test
