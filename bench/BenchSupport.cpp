/*
 * Shared benchmark helpers: per-thread and process figures read from /proc, a percentile over
 * samples, a recorder that encodes the test scene once, a plain libavcodec and sws_scale decoder
 * used as the yardstick, and the DVR end of a loopback link. Record fills a Recording whose access
 * units PlainCpuMsPerFrame replays through a fresh PlainDecoder per pass, timing only the calling
 * thread's CPU. ReplayLink is used in order: Listen, then Accept, which attaches the socket to
 * link_ and sends the login reply through sender_, then Send for each frame through framer_.
 */
#include "BenchSupport.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <ctime>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "dvr-sim/H264Encoder.h"
#include "dvr-sim/TestScene.h"
#include "link/FrameImage.h"
#include "link/LinkFrame.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

namespace tavik::bench {

double ThreadCpuSeconds() {
    timespec now{};
    // This clock counts only the calling thread, so work on other threads never enters the figure.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    const size_t length = std::strlen(field);
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, length, field) == 0) {
            // atol skips the spaces after the field and stops at " kB", so "VmRSS:   10240 kB"
            // gives 10240.
            return std::atol(line.c_str() + length);
        }
    }
    return 0;
}

double Percentile(std::vector<uint32_t> values, double part) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // The index is part times the count, truncated and clamped to the last. With 10 values, 0.95
    // gives index 9 and 1.0 gives 10, clamped to 9, the maximum; with 4 values, 0.5 gives index 2,
    // the upper of the two middle values.
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(part * values.size()));
    return values[at];
}

ThreadSamples SampleThreads() {
    ThreadSamples samples;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return samples;
    }
    while (const dirent* entry = readdir(tasks)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        // "." and ".." parse as 0 and are skipped here.
        if (tid <= 0) {
            continue;
        }
        const std::string task = "/proc/self/task/" + std::to_string(tid);
        ThreadSample sample;
        char line[128];
        if (FILE* file = std::fopen((task + "/schedstat").c_str(), "r")) {
            unsigned long long run = 0;
            unsigned long long wait = 0;
            // The first two fields of schedstat are nanoseconds on a core and nanoseconds waiting
            // runnable.
            if (std::fscanf(file, "%llu %llu", &run, &wait) == 2) {
                sample.runNs = run;
                sample.waitNs = wait;
            }
            std::fclose(file);
        }
        if (FILE* file = std::fopen((task + "/comm").c_str(), "r")) {
            if (std::fgets(line, sizeof line, file) != nullptr) {
                // comm ends in a newline; strcspn stops the name before it.
                sample.name.assign(line, std::strcspn(line, "\n"));
            }
            std::fclose(file);
        }
        if (FILE* file = std::fopen((task + "/status").c_str(), "r")) {
            // Reads until the voluntary_ctxt_switches line parses; wakes stays 0 when no line
            // matches.
            while (std::fgets(line, sizeof line, file) != nullptr &&
                   std::sscanf(line, "voluntary_ctxt_switches: %ld", &sample.wakes) != 1) {
            }
            std::fclose(file);
        }
        // A thread whose files could not be read still gets an entry, with zero figures.
        samples[tid] = sample;
    }
    closedir(tasks);
    return samples;
}

ThreadSample SpentBy(pid_t tid, const ThreadSamples& before, const ThreadSamples& after) {
    const auto start = before.find(tid);
    const auto end = after.find(tid);
    if (end == after.end()) {
        return ThreadSample{};
    }
    // A thread born after the first sample counts from zero, so its whole cost so far is returned.
    const ThreadSample from = start == before.end() ? ThreadSample{} : start->second;
    return ThreadSample{end->second.name, end->second.runNs - from.runNs,
                        end->second.waitNs - from.waitNs, end->second.wakes - from.wakes};
}

// CPU ms per frame of one thread decoding and converting the recorded stream alone;
// the median of a few passes, 0 when a frame gave no picture. Back to back, the decoder
// finds its tables and the last picture still in the caches; paced at the stream's rate,
// as any live viewer decodes, it waits a frame interval between frames and finds them
// cooler. The CLI decodes paced, so that is the fair plain figure to hold it against.
double PlainCpuMsPerFrame(const Recording& recording, bool paced) {
    std::vector<double> passes;
    // A paced pass takes the recording's length in wall time, so only one is run.
    const int passCount = paced ? 1 : kPlainPasses;
    for (int pass = 0; pass < passCount; ++pass) {
        PlainDecoder decoder(1);
        int pictures = 0;
        double start = 0;
        const auto begin = std::chrono::steady_clock::now();
        for (size_t i = 0; decoder.IsOpen() && i < recording.accessUnits.size(); ++i) {
            if (i == 1) {
                // Frame 0 is left out of the CPU time, which is why the divisor below is pictures
                // - 1.
                start = ThreadCpuSeconds();  // from the second frame on, warm
            }
            if (paced) {
                // Frame i is due i frame intervals after begin: at 25 fps, 1000 / 25 = 40 ms, so
                // frame 3 is due at 120 ms.
                std::this_thread::sleep_until(begin + std::chrono::milliseconds(1000 / kFps) *
                                                          static_cast<int>(i));
            }
            pictures += decoder.Decode(recording.accessUnits[i]) ? 1 : 0;
        }
        const double cpu = ThreadCpuSeconds() - start;
        if (pictures != static_cast<int>(recording.accessUnits.size())) {
            std::printf("plain decode: %d of %zu frames with a picture\n", pictures,
                        recording.accessUnits.size());
            return 0;
        }
        passes.push_back(cpu * 1e3 / static_cast<double>(pictures - 1));
    }
    std::sort(passes.begin(), passes.end());
    // With kPlainPasses 3, index 1 of the sorted passes is the median.
    return passes[passes.size() / 2];
}

bool Record(int frames, Recording* out, int width, int height, int resolutionCode) {
    sim::TestScene scene(width, height);
    sim::H264Encoder encoder;
    if (!encoder.Open(width, height, kFps)) {
        return false;
    }
    sim::FrameImageBuilder builder;
    std::vector<uint8_t> au;
    std::vector<uint8_t> image;
    for (int n = 0; n < frames; ++n) {
        sim::CameraView camera;
        // The camera pans 0.004 further each frame, so successive frames differ.
        camera.pan = n * 0.004;
        scene.Render(1, camera, static_cast<double>(n) / kFps, sim::FrameStamp::Now());
        bool key = false;
        // n == 0 asks the encoder for a key frame. key then tells Build whether this access unit
        // is one.
        if (!encoder.Encode(scene.pixels(), n == 0, au, key) ||
            !builder.Build(au.data(), au.size(), key, resolutionCode, false, image,
                           kMaxFrameImageBytes)) {
            return false;
        }
        // out is appended to and not cleared; a failed call leaves the frames made before it.
        out->accessUnits.push_back(au);
        out->images.push_back(image);
    }
    return true;
}

// bgr_ holds one BGR24 picture of kWidth x kHeight: 720 * 576 * 3 = 1,244,160 bytes. Decode
// rejects larger pictures.
PlainDecoder::PlainDecoder(int threads) : bgr_(static_cast<size_t>(kWidth) * kHeight * 3) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    context_.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!context_ || !frame_ || !packet_) {
        return;
    }
    // Low delay, with one slice thread or more, keeps one packet in to one picture out, which
    // Decode's single send and receive rely on.
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context_->thread_type = FF_THREAD_SLICE;
    context_->thread_count = threads;
    // On any failure above, open_ stays false and every Decode returns false.
    open_ = avcodec_open2(context_.get(), codec, nullptr) == 0;
}

bool PlainDecoder::Decode(const std::vector<uint8_t>& accessUnit) {
    if (!open_) {
        return false;
    }
    // libavcodec may read a little past the end of its input.
    input_.assign(accessUnit.begin(), accessUnit.end());
    input_.resize(accessUnit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet_->data = input_.data();
    // The size excludes the zeroed padding, so the decoder sees only the access unit.
    packet_->size = static_cast<int>(accessUnit.size());
    // A packet whose picture is not ready yet counts as no picture, so there is no retry.
    if (avcodec_send_packet(context_.get(), packet_.get()) != 0 ||
        avcodec_receive_frame(context_.get(), frame_.get()) != 0) {
        return false;
    }
    const AVFrame& f = *frame_;
    // The cached context is reused while the size and format stay the same; release hands the old
    // one over so it is not freed twice.
    scaler_.reset(sws_getCachedContext(scaler_.release(), f.width, f.height,
                                       static_cast<AVPixelFormat>(f.format), f.width, f.height,
                                       AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler_ || static_cast<size_t>(f.width) * f.height * 3 > bgr_.size()) {
        return false;
    }
    uint8_t* planes[4] = {bgr_.data(), nullptr, nullptr, nullptr};
    // Rows are packed tightly, width * 3 bytes each, into the one plane.
    int strides[4] = {f.width * 3, 0, 0, 0};
    return sws_scale(scaler_.get(), f.data, f.linesize, 0, f.height, planes, strides) == f.height;
}

uint16_t ReplayLink::Listen() {
    // Port 0 lets the system choose a free port. The backlog of 1 is for the single viewer.
    return listener_.Listen("127.0.0.1", 0, 1) ? listener_.port() : 0;
}

bool ReplayLink::Accept(uint32_t timeoutMs, const std::function<bool()>& stopping, bool noDelay) {
    // Short slices, so a benchmark that gave up on its viewer is not held up here.
    constexpr uint32_t kSliceMs = 50;
    SocketHandle socket = kInvalidSocket;
    const uint32_t begin = NowMs();
    // Accept returns the invalid handle until a viewer is pending. Between tries, the loop waits
    // up to one slice for the listener to become readable.
    while ((socket = listener_.Accept()) == kInvalidSocket) {
        if (ElapsedMs(begin, NowMs()) > timeoutMs || stopping() ||
            WaitReadable(listener_.handle(), kSliceMs) < 0) {
            return false;
        }
    }
    // The socket is attached before the option is set, so a setsockopt failure still leaves it
    // held by link_.
    link_.Attach(socket);
    const int one = 1;
    if (noDelay && setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        return false;
    }
    const uint8_t reply[3] = {1, 1, 0x10};  // accepted, one channel, model 1, PAL
    return sender_.SendFrame(MSG_LOGIN, 0, reply, sizeof reply);
}

bool ReplayLink::Send(const std::vector<uint8_t>& image, const sim::FrameStamp& stamp) {
    // frame_ is reused from call to call, and the image is copied into it each time.
    frame_.image = image;
    frame_.stamp = stamp;
    frame_.stampSet = true;
    // Every frame goes out on channel 1, the only channel the login reply announces.
    return framer_.Send(1, frame_);
}

}  // namespace tavik::bench
