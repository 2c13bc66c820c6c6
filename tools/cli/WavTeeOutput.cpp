/*
 * Each written buffer goes first to the WAV file and then to the device, if one opened. Without a
 * device, Write reports every frame as taken at once. A failed append is logged once and ends the
 * copy, while the device keeps playing.
 */
#include "WavTeeOutput.h"

#include <string>

#include "platform/Log.h"

namespace tavik::cli {

WavTeeOutput::WavTeeOutput(WavFile* wav, std::unique_ptr<SoundOutput> device)
    : wav_(wav), device_(std::move(device)) {}

WavTeeOutput::~WavTeeOutput() {
    Close();
}

bool WavTeeOutput::Open(const SoundFormat& format) {
    if (!format.IsSupported() || format.channels != WavFile::kChannels ||
        format.rate != WavFile::kRate) {
        return false;
    }
    deviceOpen_ = device_ != nullptr && device_->Open(format);
    // Logged only when a device was given and failed to open; a null device is silent.
    if (device_ != nullptr && !deviceOpen_) {
        LogError("the sound output device could not be opened; recording only");
    }
    open_ = true;
    return true;
}

int WavTeeOutput::Write(const int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs) {
    if (!open_ || samples == nullptr || frames < 0) {
        return -1;
    }
    if (wav_ != nullptr && !wavFailed_) {
        std::string error;
        if (!wav_->Append(samples, static_cast<size_t>(frames), error)) {
            wavFailed_ = true;
            LogError("%s", error.c_str());
        }
    }
    return deviceOpen_ ? device_->Write(samples, frames, stop, timeoutMs) : frames;
}

void WavTeeOutput::Close() {
    if (deviceOpen_) {
        device_->Close();
        deviceOpen_ = false;
    }
    open_ = false;
}

}  // namespace tavik::cli
