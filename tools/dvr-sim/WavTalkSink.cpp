/*
 * Decodes the whole ADPCM blocks of each talk-back payload into a reused sample buffer, then
 * appends them under the shared lock to the one WAV file that MakeFactory created.
 */
#include "WavTalkSink.h"

#include "media/Adpcm.h"
#include "platform/Log.h"

namespace tavik::sim {

WavTalkSink::WavTalkSink(std::shared_ptr<SharedFile> file) : file_(std::move(file)) {}

WavTalkSink::Factory WavTalkSink::MakeFactory(const std::string& path, std::string& error) {
    auto file = std::make_shared<SharedFile>();
    if (!file->wav.Create(path, error)) {
        return {};
    }
    return [file](const MediaFormat&) { return std::make_unique<WavTalkSink>(file); };
}

void WavTalkSink::TalkAudio(const uint8_t* payload, int length) {
    // A payload shorter than one block yields nothing to write.
    if (payload == nullptr || length < kAdpcmBlockBytes) {
        return;
    }
    // For example, 40 bytes gives 2 blocks, and the last 8 bytes are dropped.
    const int blocks = length / kAdpcmBlockBytes;
    samples_.resize(static_cast<size_t>(blocks) * kAdpcmBlockSamples);
    AdpcmState decoder;
    for (int b = 0; b < blocks; ++b) {
        AdpcmDecodeBlock(decoder, payload + b * kAdpcmBlockBytes,
                         samples_.data() + b * kAdpcmBlockSamples, kAdpcmBlockBytes);
    }
    std::string error;
    std::lock_guard<std::mutex> guard(file_->lock);
    // failed_ logs only this sink's first write error; later failures stay silent.
    if (!file_->wav.Append(samples_.data(), samples_.size(), error) && !failed_) {
        failed_ = true;
        LogError("talk-back WAV: %s", error.c_str());
    }
}

}  // namespace tavik::sim
