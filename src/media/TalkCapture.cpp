/*
 * Runs talk-back capture on one worker thread. Start, or OpenAndStart, which also opens the device
 * on that thread, resets the buffer and the schedule and launches CaptureLoop. CaptureLoop fills
 * buffer_ from the device, waits for the buffer's slot on the 96 ms schedule anchored at started_,
 * then encodes and sends it. capturing_ is the only state other threads touch while it runs: Halt
 * and Stop clear it before stopping the thread, and only Stop joins the thread and closes the
 * device.
 */
#include "media/TalkCapture.h"

#include "platform/Log.h"
#include "platform/SoundDevices.h"

namespace tavik {

namespace {

// The static_assert checks that one 768-sample buffer splits into whole blocks that exactly fill
// one message: 32 blocks of 16 bytes.
constexpr int kSamplesPerAdpcmBlock = (kAdpcmBlockBytes - kAdpcmBlockHeaderBytes) * 2;
static_assert(TalkCapture::kBufferSamples / kSamplesPerAdpcmBlock * kAdpcmBlockBytes ==
              TalkCapture::kMessageBytes);

// Pause after a failed read, so a broken device does not spin the thread.
constexpr uint32_t kFailurePauseMs = 10;

}  // namespace

TalkCapture::TalkCapture(std::unique_ptr<TalkSender> sender)
    : sender_(std::move(sender)), deviceFromSettings_(true) {}

TalkCapture::TalkCapture(std::unique_ptr<TalkSender> sender, std::unique_ptr<SoundInput> device)
    : sender_(std::move(sender)), deviceFromSettings_(false), device_(std::move(device)) {}

TalkCapture::~TalkCapture() {
    Stop();
}

bool TalkCapture::Open() {
    if (open_) {
        return true;
    }
    // Only a device taken from the settings is made again; a supplied device that fails to open is
    // dropped, and later Opens return false.
    if (deviceFromSettings_ && !device_) {
        device_ = SoundDevices::CreateInput();
    }
    if (!device_ || !device_->Open(SoundFormat{})) {
        device_.reset();
        return false;
    }
    open_ = true;
    return true;
}

void TalkCapture::Start() {
    if (!open_ || capture_.IsRunning() || !device_->Start()) {
        return;
    }
    filled_ = 0;
    buffersDone_ = 0;
    started_ = std::chrono::steady_clock::now();
    // Set before the thread runs so its first buffer is sent; cleared again when the thread does
    // not start.
    capturing_.store(true, std::memory_order_release);
    if (!capture_.StartFunction([this](WorkerThread& self) { return CaptureLoop(self); })) {
        capturing_.store(false, std::memory_order_release);
    }
}

void TalkCapture::OpenAndStart() {
    if (capture_.IsRunning()) {
        return;
    }
    // Set at once, so IsCapturing is true while the thread is still opening; the thread clears it
    // when open or start fails.
    capturing_.store(true, std::memory_order_release);
    const bool started = capture_.StartFunction([this](WorkerThread& self) {
        if (!Open()) {
            LogError("talk-back: no microphone");
            capturing_.store(false, std::memory_order_release);
            return 0;
        }
        // A Stop requested during a slow open ends the thread here, before the device starts.
        self.CheckStop();
        if (!device_->Start()) {
            LogError("talk-back: the microphone did not start");
            capturing_.store(false, std::memory_order_release);
            return 0;
        }
        filled_ = 0;
        buffersDone_ = 0;
        started_ = std::chrono::steady_clock::now();
        return CaptureLoop(self);
    });
    if (!started) {
        capturing_.store(false, std::memory_order_release);
    }
}

void TalkCapture::Halt() {
    // Cleared before the stop request is set, so a buffer finished in between is not sent.
    capturing_.store(false, std::memory_order_release);
    capture_.StopRequest().Set();
}

void TalkCapture::Stop() {
    // Cleared first: a buffer completed while the thread is being stopped is not sent.
    capturing_.store(false, std::memory_order_release);
    capture_.Stop();
    if (open_) {
        // Closing drops whatever the device captured but we did not read.
        device_->Close();
        open_ = false;
    }
}

int TalkCapture::CaptureLoop(WorkerThread& self) {
    for (;;) {
        self.CheckStop();
        // Reads at most what the buffer still lacks, so filled_ never passes kBufferSamples; the
        // stop request and the timeout keep a read from holding up a stop.
        const int n = device_->Read(buffer_.data() + filled_, kBufferSamples - filled_,
                                    &self.StopRequest(), kReadTimeoutMs);
        if (n < 0) {
            // The pause waits on the stop request, so a stop still ends it at once.
            self.StopRequest().WaitMs(kFailurePauseMs);
            continue;
        }
        filled_ += n;
        if (filled_ == kBufferSamples) {
            WaitForBufferTime(self);
            EncodeAndSend();
            filled_ = 0;
            // Counted even when the send was skipped, so the schedule stays on the sample clock.
            ++buffersDone_;
        }
    }
}

void TalkCapture::WaitForBufferTime(WorkerThread& self) {
    using namespace std::chrono;
    // Example: the fourth buffer (buffersDone_ 3) is due 288 ms after Start. Filled at 250 ms, it
    // waits about 38 ms; filled at 400 ms, it goes out at once.
    const steady_clock::time_point due =
        started_ + milliseconds(kBufferMs) * static_cast<int64_t>(buffersDone_);
    for (auto now = steady_clock::now(); now < due; now = steady_clock::now()) {
        // Rounded up: a wait that ends a little early comes round for the rest, never
        // for nothing.
        const auto left = ceil<milliseconds>(due - now).count();
        self.StopRequest().WaitMs(static_cast<uint32_t>(left));
        self.CheckStop();
    }
}

void TalkCapture::EncodeAndSend() {
    // After Halt or Stop the buffer is dropped before encoding, so encoder_ advances only for
    // audio that is sent.
    if (!capturing_.load(std::memory_order_acquire)) {
        return;
    }
    for (int i = 0; i < kMessageBytes / kAdpcmBlockBytes; ++i) {
        // encoder_ carries its state from block to block and from buffer to buffer; each block
        // takes the next kSamplesPerAdpcmBlock samples.
        AdpcmEncodeBlock(encoder_, output_.data() + i * kAdpcmBlockBytes,
                         buffer_.data() + i * kSamplesPerAdpcmBlock, kAdpcmBlockBytes);
    }
    if (sender_) {
        // A failed send is not retried; the next buffer goes out as usual.
        sender_->SendTalkMessage(output_.data(), kMessageBytes);
    }
}

}  // namespace tavik
