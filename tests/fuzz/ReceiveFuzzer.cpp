// Whatever a DVR might send after an accepted login, through the viewer's whole receive
// path: a LinkManager connects to a loopback socket held here, which answers the login
// request with an accepting reply and then sends the input. The receive thread cuts it
// into frames, dispatches them, assembles video and decodes live audio; once it has taken
// everything in (the socket ends after the input), every queued frame is fetched, which
// decodes it with libavcodec and converts the picture.
//
// Input: the login reply's channel byte and format byte, a flags byte, then the bytes as
// they come from the socket.
//   flags bit 0: before sending, every frame the receiver will cut from the bytes gets its
//                true CRC, so that mutations reach what lies past the check
//   flags bit 1: frames are fetched as the window fetches them (scaled into a 32-bit
//                picture, with a snapshot's BGR24 rows) instead of as plain BGR24 rows
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/WireCutter.h"
#include "link/LinkFrame.h"
#include "link/LinkManager.h"
#include "media/PictureBuffer.h"
#include "media/PictureTarget.h"
#include "platform/SoundDevices.h"
#include "support/FrameBytes.h"
#include "support/Loopback.h"

namespace tavik {
namespace {

constexpr uint32_t kId = 1;
constexpr size_t kPrefixBytes = 3;
constexpr uint8_t kSealFrames = 1;
constexpr uint8_t kFetchForDisplay = 2;
// Far beyond what taking in the largest input needs: a receive thread still at it
// then counts as hung.
constexpr uint32_t kTakeInLimitMs = 60000;
constexpr int kAcceptLimitMs = 60000;
constexpr int kDisplayWidth = 240;
constexpr int kDisplayHeight = 180;

// The DVR's end and the viewer's pieces, made once for the process.
struct Harness {
    Harness() {
        // Live audio is decoded and queued all the same; no sound device is opened.
        SoundDevices::SetOutputName(SoundDevices::kNoDevice);
        SoundDevices::SetInputName(SoundDevices::kNoDevice);
    }

    test::LoopbackListener dvr;
    LinkManager manager;
    PictureBuffer rows;
    PictureBuffer snapshot;
    std::unique_ptr<uint8_t[]> displayRows{
        new uint8_t[kDisplayWidth * kDisplayHeight * 4 + kPictureTargetSlackBytes]};
};

// Writes the true CRC into the trailer of every frame the receiver will cut.
void SealFrames(std::string& bytes) {
    auto* b = reinterpret_cast<uint8_t*>(bytes.data());
    test::CutFrames(b, bytes.size(), [b](const test::CutFrame& frame) {
        const uint32_t crc = Crc32Update(0, b + frame.start, 4 + frame.length);
        for (int i = 0; i < 4; ++i) {
            b[frame.end - 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
        }
        return true;
    });
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "receive fuzzer: %s\n", what);
    std::abort();
}

}  // namespace
}  // namespace tavik

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavik;
    static Harness h;
    if (size < kPrefixBytes) {
        return 0;
    }
    const uint8_t flags = data[2];
    const char reply[3] = {1, static_cast<char>(data[0]), static_cast<char>(data[1])};
    std::string stream = test::WireFrame(MSG_LOGIN, 0, std::string(reply, sizeof reply));
    stream.append(reinterpret_cast<const char*>(data) + kPrefixBytes, size - kPrefixBytes);
    if (flags & kSealFrames) {
        SealFrames(stream);
    }

    if (h.manager.AddConnection("127.0.0.1", h.dvr.port(), "", "") != kId ||
        h.manager.StartLive(kId) != 1) {
        Fail("no connection to the loopback DVR");
    }
    test::ScopedFd dvr(h.dvr.Accept(kAcceptLimitMs));
    if (dvr.get() < 0) {
        Fail("the viewer's connection was not accepted");
    }
    // The viewer may stop reading early only by losing the link, which ends the send.
    test::WriteAll(dvr.get(), stream.data(), stream.size());
    shutdown(dvr.get(), SHUT_WR);
    const LinkStatus status = h.manager.WaitForLinkStatus(
        kId, [](const LinkStatus& s) { return s.linkLost; }, kTakeInLimitMs);
    if (!status.linkLost) {
        Fail("the receive thread did not take the input in");
    }

    PictureInfo info;
    if (flags & kFetchForDisplay) {
        const PictureTarget display{h.displayRows.get(), kDisplayWidth, kDisplayHeight,
                                    kDisplayWidth * 4};
        bool fresh = false;
        while (h.manager.FetchFrame(kId, &info, display, &h.snapshot, &fresh)) {
        }
    } else {
        while (h.manager.FetchFrame(kId, &info, &h.rows)) {
        }
    }
    h.manager.StopLive(kId);
    h.manager.RemoveConnection(kId);
    // Reset rather than a closing handshake: thousands of inputs leave no sockets behind
    // waiting out their TIME_WAIT.
    const linger reset{1, 0};
    setsockopt(dvr.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    return 0;
}
