// Any bytes as live audio: the input is cut into payloads, each of which goes once to
// the ADPCM block decoder on its own (as a block of that length) and once through the
// audio player's payload path, which decodes its whole blocks and gathers the sound into
// queued blocks that playback then takes.
//
// Input: payloads, each a 16-bit little-endian length (its low 11 bits: up to 2047, more
// than one frame's 1024, since the player must cope with any length) and that many bytes,
// the last one cut short where the input ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "media/Adpcm.h"
#include "media/AudioPlayer.h"

namespace {

constexpr size_t kLengthBytes = 2;
constexpr size_t kLengthMask = 0x7FF;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "audio fuzzer: %s\n", what);
    std::abort();
}

// The decoder's promise: (length - 4) * 4 bytes for a block with its header, none
// otherwise, and a step index that stays in the table.
void DecodeAsOneBlock(const uint8_t* payload, int length) {
    using namespace tavik;
    const int samples = length > kAdpcmBlockHeaderBytes ? (length - kAdpcmBlockHeaderBytes) * 2 : 0;
    // Sized exactly, so a sample written past the promise is caught.
    std::vector<int16_t> out(static_cast<size_t>(samples));
    AdpcmState state;
    const int written = AdpcmDecodeBlock(state, payload, out.data(), length);
    const int expected = length >= kAdpcmBlockHeaderBytes ? samples * 2 : 0;
    if (written != expected) {
        Fail("the block decoder wrote another number of bytes than it promises");
    }
    if (state.index < 0 || state.index > kAdpcmMaxIndex) {
        Fail("the step index left the table");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavik;
    // No device: the player decodes, gathers and queues, and playback takes the blocks.
    AudioPlayer player(1, 8000, 16, 1, nullptr, false);
    size_t pos = 0;
    while (size - pos >= kLengthBytes) {
        const size_t wanted = (data[pos] | data[pos + 1] << 8) & kLengthMask;
        pos += kLengthBytes;
        const size_t length = wanted < size - pos ? wanted : size - pos;
        // A copy of its own, so reading past the payload is caught.
        const std::unique_ptr<uint8_t[]> payload(new uint8_t[length > 0 ? length : 1]);
        std::copy(data + pos, data + pos + length, payload.get());
        pos += length;
        DecodeAsOneBlock(payload.get(), static_cast<int>(length));
        player.PlayAudioPacket(payload.get(), static_cast<int>(length));
        if (player.GatherFill() < 0 || player.GatherFill() > AudioPlayer::kBlockBytes) {
            Fail("the gathered sound left its block");
        }
        while (player.PlaybackStep()) {
        }
    }
    return 0;
}
