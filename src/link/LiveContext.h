// Per-login state of a live connection. Written by the receive thread only, except
// where a field says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "link/FrameReceiver.h"
#include "link/LinkStatus.h"

namespace tavik {

struct DvrConnection;

// One staging frame: assembled size, the 128-byte FrameRecord, up to 122,880 image bytes,
// then the 4-byte NowMs at which its last byte had arrived, right after the image.
inline constexpr uint32_t kFrameRecordBytes = 128;
inline constexpr uint32_t kMaxFrameImageBytes = 122880;
inline constexpr uint32_t kFrameArrivalBytes = 4;
inline constexpr uint32_t kFrameBlockBytes =
    4 + kFrameRecordBytes + kMaxFrameImageBytes + kFrameArrivalBytes;  // 123,016

// The receiver of a live connection hands every good frame to its LiveContext.
struct LiveContext final : FrameSink {
    explicit LiveContext(DvrConnection* owner)
        : connection(owner), staging(new uint8_t[kFrameBlockBytes]()) {}

    // Receive thread: login replies always; video, live audio and fragments only
    // once logged in.
    void DispatchFrame(const uint8_t* header, const uint8_t* payload) override;
    // Receive thread: wakes those who wait on the link's status.
    void LinkEnded() override;

    // Safe from any thread.
    LinkStatus Status() const;

    DvrConnection* connection;           // back link; the record owns this context
    FrameReceiver* link = nullptr;       // the record's receiver; set before it starts
    int8_t streamTag[3] = {-1, -1, -1};  // video assembly, receive thread
    uint8_t waitForKeyFrame = 0;         // video assembly, receive thread
    int32_t framesSinceKeyFrame = -1;    // video assembly, receive thread; -1: none seen
    // Set when a fragment would overflow the stream's ring; the frame being assembled
    // is dropped until the stream's next first fragment. Video assembly, receive thread.
    uint8_t streamDropped[2] = {0, 0};
    std::unique_ptr<uint8_t[]> staging;  // kFrameBlockBytes, receive thread
    uint8_t loggedIn = 0;                // receive thread only
    // The next four are written by the receive thread at a login reply, with the
    // record's mediaLock held; the display thread reads them under that lock.
    int32_t channelCount = 0;  // set by the login reply, before media start
    int8_t videoStandard = 0;  // low nibble of the login reply's format byte
    int8_t dvrModel = 0;       // high nibble of the login reply's format byte
    uint8_t expectedStreamKind[2] = {0, 0};

private:
    void HandleLoginReply(const uint8_t* payload, int length);
    void CollectFragment(uint8_t subtype, const uint8_t* payload, int length);
    void StartMedia();

    // Copies of the login outcome for other threads; written by the receive thread.
    std::atomic<LoginState> login_{LoginState::Pending};
    std::atomic<int32_t> sharedChannelCount_{0};
    std::atomic<int32_t> sharedModel_{0};
    std::atomic<int32_t> sharedStandard_{0};
};

}  // namespace tavik
