// Talk-back: records the microphone and streams it to the DVR.
//
// A capture thread reads the input device in buffers of 768 samples (96 ms); each
// full buffer is encoded into 32 ADPCM blocks and handed, as one 512-byte message, to
// the TalkSender. The encoder state runs on for the object's life. A device that cannot
// be opened sends nothing and changes nothing else.
//
// Messages keep to the sample clock: buffer k (counted from 0) goes out no earlier than
// k x 96 ms after Start, so talk-back is never more than one buffer ahead of real time,
// however fast the device delivers. Some devices deliver as fast as they are read
// (ALSA's null device, loopbacks); such a device is read no faster than real time, and
// a surplus beyond its own buffer it drops itself, as an overrun. Nothing is thrown
// away here: a live intercom would rather hold the delay to what the device buffers
// than cut 96 ms holes into speech. A buffer that comes late goes out as soon as it is
// whole; the schedule stays anchored at Start, so catching up never runs ahead.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "media/Adpcm.h"
#include "media/TalkSender.h"
#include "platform/SoundInput.h"
#include "platform/WorkerThread.h"

namespace tavik {

class TalkCapture {
public:
    static constexpr int kBufferSamples = 768;
    static constexpr int kMessageBytes = 512;
    // One buffer's worth of real time at 8 kHz.
    static constexpr int kBufferMs = kBufferSamples * 1000 / 8000;
    // Longest one device read waits before the loop comes round again.
    static constexpr uint32_t kReadTimeoutMs = 100;

    // Messages go out through sender; a null sender sends nothing. The device is the
    // configured input (SoundDevices), opened by Open.
    explicit TalkCapture(std::unique_ptr<TalkSender> sender);
    // Captures from device instead (null: no device).
    TalkCapture(std::unique_ptr<TalkSender> sender, std::unique_ptr<SoundInput> device);
    virtual ~TalkCapture();  // Stop()
    TalkCapture(const TalkCapture&) = delete;
    TalkCapture& operator=(const TalkCapture&) = delete;

    // Opens the device for 8 kHz mono 16-bit. False when there is none or it fails.
    bool Open();
    // Starts capturing and sending. Does nothing unless open, or when already running.
    void Start();
    // Opens the device and starts capturing, both on the capture thread, so a device
    // that takes its time to open holds up no caller. A device that cannot be opened
    // ends the thread with a log line; IsCapturing() then turns false.
    void OpenAndStart();
    // Nothing is sent from the return on, and the capture thread is asked to end;
    // waits for nothing. Stop finishes the job.
    void Halt();
    // Stops capturing: nothing is sent once it returns. Joins the capture thread and
    // closes the device; returns promptly, also while the capture waits for a buffer's
    // time, unless the thread sits in a device's open (OpenAndStart).
    void Stop();

    bool IsCapturing() const { return capturing_.load(std::memory_order_acquire); }

private:
    int CaptureLoop(WorkerThread& self);
    // Waits, ended only by the stop request, until the next buffer is due.
    void WaitForBufferTime(WorkerThread& self);
    void EncodeAndSend();

    std::unique_ptr<TalkSender> sender_;  // used by the capture thread while it runs
    bool deviceFromSettings_;
    std::unique_ptr<SoundInput> device_;  // read by the capture thread while it runs;
                                          // opened and closed while it does not
    bool open_ = false;                   // the capture thread while it runs, else the owner's
    std::atomic<bool> capturing_{false};  // set by Start, cleared by Stop before the
                                          // thread is stopped; tested before each send

    // Set by Start before the capture thread runs; read by it.
    std::chrono::steady_clock::time_point started_;

    // Capture thread only.
    uint64_t buffersDone_ = 0;  // whole buffers since Start, sent or not
    AdpcmState encoder_;
    std::array<int16_t, kBufferSamples> buffer_{};
    int filled_ = 0;  // samples in buffer_
    std::array<uint8_t, kMessageBytes> output_{};

    WorkerThread capture_{"tavik-talk"};
};

}  // namespace tavik
