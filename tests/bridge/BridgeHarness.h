// A simulated DVR on a free loopback port, keeping every scene its channels encode, and
// a bridge serving it (as "Front door", the first of its list) on another free port.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/RtspBridge.h"
#include "dvr-sim/DefaultMedia.h"
#include "dvr-sim/DvrSimulator.h"
#include "dvr-sim/EncodedVideoSource.h"
#include "tools/SimVideoCheck.h"

namespace tavik::test {

// What the simulator encoded lately, channel by channel.
struct SceneLog {
    static constexpr size_t kKept = 500;
    std::mutex lock;
    std::map<int, std::deque<std::vector<uint8_t>>> pictures;  // lock; BGR24 rows
};

// The simulator's own video, keeping a copy of each scene it encodes.
class LoggingVideoSource final : public sim::VideoSource {
public:
    LoggingVideoSource(const sim::MediaFormat& format, int resolutionCode, SceneLog& log)
        : inner_(format, resolutionCode), log_(log) {}

    bool NextFrame(const sim::VideoRequest& request, sim::VideoFrame* frame) override {
        if (!inner_.NextFrame(request, frame)) {
            return false;
        }
        const sim::TestScene& scene = inner_.scene();
        std::vector<uint8_t> picture(
            scene.pixels(),
            scene.pixels() + static_cast<size_t>(scene.width()) * scene.height() * 3);
        std::lock_guard<std::mutex> guard(log_.lock);
        auto& kept = log_.pictures[request.channel];
        kept.push_back(std::move(picture));
        if (kept.size() > SceneLog::kKept) {
            kept.pop_front();
        }
        return true;
    }

private:
    sim::EncodedVideoSource inner_;
    SceneLog& log_;
};

// A channel's video at one size until a number of pictures have been sent, then at
// another, as from a DVR whose resolution is changed while clients watch.
class ResizingVideoSource final : public sim::VideoSource {
public:
    ResizingVideoSource(const sim::MediaFormat& format, int firstCode, int thenCode, uint32_t after,
                        SceneLog& log)
        : first_(format, firstCode, log), then_(format, thenCode, log), after_(after) {}

    bool NextFrame(const sim::VideoRequest& request, sim::VideoFrame* frame) override {
        return request.frameNumber < after_ ? first_.NextFrame(request, frame)
                                            : then_.NextFrame(request, frame);
    }

private:
    LoggingVideoSource first_;
    LoggingVideoSource then_;
    const uint32_t after_;
};

struct BridgeHarness {
    static constexpr const char* kDvrName = "Front door";

    // resizeAfter: the pictures each channel sends at options.resolutionCode before it
    // goes on at 720 x 576 (code 0); 0: it stays at its size.
    explicit BridgeHarness(sim::DvrSimOptions options = {}, uint32_t resizeAfter = 0)
        : dvrOptions(std::move(options)) {
        const int code = dvrOptions.resolutionCode;
        dvrOptions.media = sim::MakeDefaultMedia(dvrOptions);
        dvrOptions.media.video = [this, code, resizeAfter](const sim::MediaFormat& format) {
            if (resizeAfter > 0) {
                return std::unique_ptr<sim::VideoSource>(
                    std::make_unique<ResizingVideoSource>(format, code, 0, resizeAfter, scenes));
            }
            return std::unique_ptr<sim::VideoSource>(
                std::make_unique<LoggingVideoSource>(format, code, scenes));
        };
        dvr = std::make_unique<sim::DvrSimulator>(dvrOptions);
    }
    ~BridgeHarness() {
        // The bridge's links go before the DVR they talk to.
        bridge.reset();
        dvr->Stop();
    }

    // Starts the DVR and a bridge on it with settings (any free port); false when either
    // does not start.
    bool Start(bridge::BridgeSettings settings = {}) {
        const int port = dvr->Start();
        if (port <= 0) {
            return false;
        }
        bridge::DvrCatalog catalog;
        catalog.Add(kDvrName, "127.0.0.1", static_cast<uint32_t>(port), "", dvrOptions.channels);
        return StartBridge(std::move(settings), std::move(catalog));
    }

    bool StartBridge(bridge::BridgeSettings settings, bridge::DvrCatalog catalog) {
        settings.port = 0;
        bridge = std::make_unique<bridge::RtspBridge>(std::move(settings), std::move(catalog));
        std::string error;
        return bridge->Start(&error);
    }

    std::string Url(const std::string& path) const { return bridge->BaseUrl() + "/" + path; }
    std::string UrlWith(const std::string& credentials, const std::string& path) const {
        return "rtsp://" + credentials + "@127.0.0.1:" + std::to_string(bridge->port()) + "/" +
               path;
    }

    int DvrViewers() const { return static_cast<int>(dvr->Viewers().size()); }

    // Whether picture (BGR24, width x height) is one of the scenes channel encoded
    // lately, as closely as H.264 at the simulator's quality keeps it.
    bool IsSceneOf(int channel, const std::vector<uint8_t>& picture) {
        std::lock_guard<std::mutex> guard(scenes.lock);
        for (const auto& scene : scenes.pictures[channel]) {
            if (scene.size() == picture.size() &&
                Psnr(scene.data(), picture.data(), scene.size()) >= 35.0) {
                return true;
            }
        }
        return false;
    }

    SceneLog scenes;
    sim::DvrSimOptions dvrOptions;
    std::unique_ptr<sim::DvrSimulator> dvr;
    std::unique_ptr<bridge::RtspBridge> bridge;
};

}  // namespace tavik::test
