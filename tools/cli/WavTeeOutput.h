// A sound output that keeps a copy: every buffer written is appended to a WAV file
// and then handed to the real device, if there is one. tavik-cli listen puts it
// behind the AudioPlayer (through SoundDevices) so the file holds exactly what the
// player decoded and played, whether or not anything is heard.
#pragma once

#include <memory>

#include "media/WavFile.h"
#include "platform/SoundOutput.h"

namespace tavik::cli {

class WavTeeOutput : public SoundOutput {
public:
    // wav (null: no copy) must stay open until this output is closed; device may be
    // null for no playing at all.
    WavTeeOutput(WavFile* wav, std::unique_ptr<SoundOutput> device);
    ~WavTeeOutput() override;  // Close()

    // Accepts only 8 kHz mono 16-bit, the WAV's format. A device that cannot be
    // opened is left out; the copy goes on.
    bool Open(const SoundFormat& format) override;
    int Write(const int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs) override;
    void Close() override;

    bool DeviceOpen() const { return deviceOpen_; }

private:
    // Both are used by the one thread that writes (the player's playback thread)
    // while open, and by the owner's thread before and after.
    WavFile* wav_;
    std::unique_ptr<SoundOutput> device_;
    bool open_ = false;
    bool deviceOpen_ = false;
    bool wavFailed_ = false;  // a write error is reported once
};

}  // namespace tavik::cli
