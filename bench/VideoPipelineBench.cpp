// How fast the viewer turns a DVR's D1 stream into BGR rows, against plain libavcodec.
//
// A stream of 720 x 576 frames is encoded once in memory. The viewer's path: the
// recorded FrameImages go over loopback as a DVR sends them, the
// receive thread's ReceiveStep and AssembleVideo queue them, and the display loop's
// FetchFrame decodes them to BGR rows. The sender keeps a few frames ahead of the
// display loop, so no frame is dropped and the figure is the pipeline's own rate. The
// plain path: the same access units through avcodec_send_packet /
// avcodec_receive_frame and sws_scale to BGR24.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "FrameImageBuilder.h"
#include "H264Encoder.h"
#include "SimSender.h"
#include "TestScene.h"
#include "VideoFramer.h"
#include "link/FrameReceiver.h"
#include "link/LinkManager.h"
#include "media/FrameImage.h"
#include "media/LibavHandles.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/TcpListener.h"

namespace tavik {
namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kFrames = 250;
constexpr int kResolutionD1 = 0;
constexpr int kFramesAhead = 7;  // below the 8 the FrameQueue holds: nothing is dropped
constexpr uint32_t kGiveUpMs = 120000;
constexpr int kRuns = 3;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

struct Recording {
    std::vector<std::vector<uint8_t>> accessUnits;  // for the plain decoder
    std::vector<std::vector<uint8_t>> images;       // FrameImages as a DVR sends them
};

bool Record(Recording* out) {
    sim::TestScene scene(kWidth, kHeight);
    sim::H264Encoder encoder;
    if (!encoder.Open(kWidth, kHeight, 25)) {
        return false;
    }
    sim::FrameImageBuilder builder;
    std::vector<uint8_t> au;
    std::vector<uint8_t> image;
    for (int n = 0; n < kFrames; ++n) {
        sim::CameraView camera;
        camera.pan = n * 0.004;
        scene.Render(1, camera, n / 25.0, sim::FrameStamp::Now());
        bool key = false;
        if (!encoder.Encode(scene.pixels(), n == 0, au, key) ||
            !builder.Build(au.data(), au.size(), key, kResolutionD1, false, image,
                           kMaxFrameImageBytes)) {
            return false;
        }
        out->accessUnits.push_back(au);
        out->images.push_back(image);
    }
    return true;
}

// Plays the DVR's part on one loopback connection: the login reply, then the recorded
// frames exactly as a DVR puts them on the wire, never more than kFramesAhead frames
// ahead of the display loop.
class ReplayDvr {
public:
    explicit ReplayDvr(const Recording& recording) : recording_(recording) {}
    ~ReplayDvr() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // The port the viewer connects to, or 0.
    uint16_t Start() {
        if (!listener_.Listen("127.0.0.1", 0, 1)) {
            return 0;
        }
        thread_ = std::thread([this] { Serve(); });
        return listener_.port();
    }

    void FrameTaken() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            ++taken_;
        }
        wake_.notify_all();
    }

private:
    void Serve() {
        SocketHandle socket = kInvalidSocket;
        const uint32_t begin = NowMs();
        while ((socket = listener_.Accept()) == kInvalidSocket) {
            if (ElapsedMs(begin, NowMs()) > kGiveUpMs || Stopping()) {
                return;
            }
            SleepMs(1);
        }
        FrameReceiver link;
        link.Attach(socket);
        sim::SimSender sender(link, sim::SimFaults{});
        const uint8_t reply[3] = {1, 1, 0x10};  // accepted, one channel, model 1, PAL
        sender.SendFrame(MSG_LOGIN, 0, reply, sizeof reply);
        sim::VideoFramer framer(sender);
        sim::VideoFrame frame;
        frame.stamp = sim::FrameStamp::Now();
        frame.stampSet = true;
        for (int sent = 0; sent < static_cast<int>(recording_.images.size()); ++sent) {
            {
                std::unique_lock<std::mutex> guard(lock_);
                wake_.wait(guard, [&] { return stop_ || sent - taken_ < kFramesAhead; });
                if (stop_) {
                    return;
                }
            }
            frame.image = recording_.images[static_cast<size_t>(sent)];
            if (!framer.Send(1, frame)) {
                return;
            }
        }
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [&] { return stop_; });
    }

    bool Stopping() {
        std::lock_guard<std::mutex> guard(lock_);
        return stop_;
    }

    const Recording& recording_;
    TcpListener listener_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    int taken_ = 0;      // lock_
    bool stop_ = false;  // lock_
};

// Frames per second through the viewer's link; 0 when the stream did not come through.
double PipelineRate(const Recording& recording) {
    ReplayDvr dvr(recording);
    const uint16_t port = dvr.Start();
    if (port == 0) {
        return 0;
    }
    LinkManager manager;
    const uint32_t id = manager.AddConnection("127.0.0.1", port, "", "");
    if (manager.StartLive(id) != 1) {
        return 0;
    }
    // The newest frame always stays queued, so the last one is never taken.
    const int wanted = kFrames - 1;
    PictureInfo picture;
    Clock::time_point start;
    int taken = 0;
    int decoded = 0;
    const uint32_t begin = NowMs();
    while (taken < wanted && ElapsedMs(begin, NowMs()) < kGiveUpMs) {
        // The window's loop pauses 10 ms when nothing is queued; here the pause would be
        // measured instead of the pipeline, so the loop only yields.
        if (!manager.FetchFrame(id, &picture)) {
            std::this_thread::yield();
            continue;
        }
        manager.SetKeyFrameWindow(id, 12);
        if (taken++ == 0) {
            start = Clock::now();  // from the first picture on, the link is warm
        }
        dvr.FrameTaken();
        decoded += picture.pixels != nullptr ? 1 : 0;
    }
    const double seconds = Seconds(start);
    const VideoStatistics stats = manager.GetVideoStatistics(id);
    manager.StopLive(id);
    manager.RemoveConnection(id);
    std::printf("viewer path:  %d frames taken, %d with a picture, %llu dropped\n", taken, decoded,
                static_cast<unsigned long long>(stats.framesDropped));
    return taken == wanted && decoded == wanted ? (wanted - 1) / seconds : 0;
}

// Frames per second through libavcodec and sws_scale alone.
double PlainRate(const Recording& recording) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    CodecContextPtr context(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!context) {
        return 0;
    }
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = 2;
    AvFramePtr frame(av_frame_alloc());
    AvPacketPtr packet(av_packet_alloc());
    std::vector<uint8_t> bgr(static_cast<size_t>(kWidth) * kHeight * 3);
    ScalerPtr scaler;
    int pictures = 0;
    Clock::time_point start;
    if (avcodec_open2(context.get(), codec, nullptr) == 0 && frame && packet) {
        for (size_t i = 0; i < recording.accessUnits.size(); ++i) {
            const std::vector<uint8_t>& au = recording.accessUnits[i];
            if (i == 1) {
                start = Clock::now();  // the same warm-up as the viewer's path
            }
            packet->data = const_cast<uint8_t*>(au.data());
            packet->size = static_cast<int>(au.size());
            if (avcodec_send_packet(context.get(), packet.get()) != 0 ||
                avcodec_receive_frame(context.get(), frame.get()) != 0) {
                continue;
            }
            scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format),
                                              frame->width, frame->height, AV_PIX_FMT_BGR24,
                                              SWS_BILINEAR, nullptr, nullptr, nullptr));
            uint8_t* planes[4] = {bgr.data(), nullptr, nullptr, nullptr};
            int strides[4] = {frame->width * 3, 0, 0, 0};
            if (scaler && sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height,
                                    planes, strides) == frame->height) {
                ++pictures;
            }
        }
    }
    // The viewer's path times frames 2..249; this one times 2..250, one frame more.
    const double seconds = Seconds(start);
    std::printf("plain decode: %d of %zu frames with a picture\n", pictures,
                recording.accessUnits.size());
    return pictures == kFrames ? (kFrames - 1) / seconds : 0;
}

}  // namespace
}  // namespace tavik

int main() {
    using namespace tavik;
    SetLogLevel(LogLevel::Error);
    Recording recording;
    if (!Record(&recording)) {
        std::fprintf(stderr, "tavik-bench-video: could not encode the test stream\n");
        return 1;
    }
    size_t bytes = 0;
    for (const auto& image : recording.images) {
        bytes += image.size();
    }
    std::printf("video pipeline, %d frames of %dx%d, %zu bytes of FrameImages\n", kFrames, kWidth,
                kHeight, bytes);
    // Two cores are shared with everything else on the machine: the best of a few runs
    // shows each path's own rate.
    double plain = 0;
    double pipeline = 0;
    for (int run = 0; run < kRuns; ++run) {
        plain = std::max(plain, PlainRate(recording));
        pipeline = std::max(pipeline, PipelineRate(recording));
    }
    std::printf("best of %d runs:\n", kRuns);
    std::printf("plain libavcodec + sws_scale: %8.1f frames/s\n", plain);
    std::printf("ReceiveStep..FetchFrame:      %8.1f frames/s\n", pipeline);
    if (plain > 0) {
        std::printf("ratio viewer/plain:           %8.3f (goal >= 0.9)\n", pipeline / plain);
    }
    return 0;
}
