// One link to a DVR, from the connect to its close: the socket and its receive thread,
// the login's outcome, the queues, the decoder and the player, the talk-back capture and
// the hand-over to a recording. A connection holds the link it has made; whoever uses the
// link (a command, the display's fetch, a status read) holds a reference of its own for
// as long as it does, so taking the link off its connection never waits for them, and
// Close frees what waits (threads, socket, devices) in the one order that is safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "link/FrameReceiver.h"
#include "link/LinkStatus.h"
#include "media/PictureInfo.h"
#include "platform/Mutex.h"

namespace tavik {

struct DvrConnection;
class ReceiveThread;
class LockedQueue;
class VideoDecoder;
class AudioPlayer;
class TalkCapture;
class Recorder;
class RecordingTap;

// What one parse of a camera frame's FrameRecord and FrameImage tells. It is read once,
// on the receive thread, and both the recording there and the decoder on the display
// thread go by it.
struct FrameFacts {
    bool usable = false;  // a frame of a channel and model this link shows
    bool key = false;
    bool withoutEmulationPrevention = false;  // see RestoreEmulationPrevention
    int32_t channel = 0;
    int32_t width = 0;  // the size the frame announced
    int32_t height = 0;
    uint32_t dataBytes = 0;  // H.264 bytes from kImageData on
    uint32_t arrivalMs = 0;  // NowMs() when its last byte had come
    int8_t stamp[7] = {};    // the DVR's date and time: yy yy mm dd hh mm ss
};

// One queued frame: assembled size, the 128-byte FrameRecord, up to 122,880 image bytes,
// then its FrameFacts right after the image.
inline constexpr uint32_t kFrameRecordBytes = 128;
inline constexpr uint32_t kMaxFrameImageBytes = 122880;
inline constexpr uint32_t kFrameFactsBytes = sizeof(FrameFacts);
inline constexpr uint32_t kFrameBlockBytes =
    4 + kFrameRecordBytes + kMaxFrameImageBytes + kFrameFactsBytes;

struct LiveContext final : FrameSink {
    // connection must outlive the link: the manager keeps it while the link is in use.
    explicit LiveContext(DvrConnection& owner);
    ~LiveContext() override;  // Close()
    LiveContext(const LiveContext&) = delete;
    LiveContext& operator=(const LiveContext&) = delete;

    // Connects (the socket, then the login request, within kConnectLimitMs in all; on a
    // worker thread it gives up at its stop request), makes the four queues and starts
    // the receive thread. 1 on success; 0, LINK_ERR_CONNECT or LINK_ERR_NOMEM otherwise.
    int Open();
    // Looks the host up, connects and sends the login request within limitMs; the reply
    // comes later on the receive thread. 1; LINK_ERR_CONNECT when there was no connection
    // in time (or a stop came first); 0 when the request could not be sent.
    int Login(uint32_t limitMs);
    // The link is taken off its connection: from the return on, no frame of it reaches a
    // recording (which gets a break in its queue), and nothing it receives changes what the
    // connection reports. Does not wait.
    void Detach();
    // The teardown, each step waiting for what it stops: talk-back capture, receive thread
    // (joined), socket, decoder, player. Any thread but the link's own; any number of times.
    void Close();

    // Hands every picture and sound payload from now on to recorder (null: none).
    void SetRecording(std::shared_ptr<Recorder> recorder);
    // The same for what streams the link's media on, beside the recording (null: none).
    void SetStreamTap(std::shared_ptr<RecordingTap> tap);

    // Receive thread: login replies always; video, live audio and fragments only
    // once logged in.
    void DispatchFrame(const uint8_t* header, const uint8_t* payload) override;
    // Receive thread: wakes those who wait on the link's status.
    void LinkEnded() override;

    // Safe from any thread.
    LinkStatus Status() const;

    DvrConnection& connection;  // the entry the link was made for
    const std::string host;     // copied from the entry at the start
    const uint32_t port;

    // Made by Open before the receive thread starts; its senders may be used from any
    // thread while the link is held.
    FrameReceiver receiver{this};
    std::unique_ptr<ReceiveThread> receiveThread;  // Open and Close only
    // Set by the manager once Open has made the link, for every thread to see: commands
    // go out, frames are fetched and a loss shows only from then on.
    std::atomic<bool> attached{false};

    // Queues: made by Open before the receive thread starts, freed with the link.
    std::unique_ptr<LockedQueue> messageQueue;
    std::unique_ptr<LockedQueue> streamQueue0;
    std::unique_ptr<LockedQueue> streamQueue1;
    std::unique_ptr<LockedQueue> frameQueue;

    // Receive thread: video assembly and the login.
    int8_t streamTag[3] = {-1, -1, -1};
    uint8_t waitForKeyFrame = 0;
    int32_t framesSinceKeyFrame = -1;  // -1: none seen
    // Set when a fragment would overflow the stream's ring; the frame being assembled
    // is dropped until the stream's next first fragment.
    uint8_t streamDropped[2] = {0, 0};
    std::unique_ptr<uint8_t[]> staging;  // kFrameBlockBytes
    uint8_t loggedIn = 0;
    std::unique_ptr<AudioPlayer> audioPlayer;  // made at the login reply

    // Held by the receive thread while a login reply makes or replaces the media and
    // sets the fields below, and by the display's fetch while it decodes and converts,
    // so a second login reply never frees a decoder in use.
    Mutex mediaLock;
    int32_t channelCount = 0;  // mediaLock (written); set by the login reply
    int8_t videoStandard = 0;  // mediaLock (written); low nibble of the reply's format byte
    int8_t dvrModel = 0;       // mediaLock (written); high nibble of the reply's format byte
    uint8_t expectedStreamKind[2] = {0, 0};      // mediaLock (written)
    std::unique_ptr<VideoDecoder> decoder;       // mediaLock; made at the login reply
    int32_t framesSinceKey[17] = {};             // mediaLock; indexed by channel 1..16
    PictureInfo picture;                         // mediaLock; the last accepted frame, no pixels
    // The longest decode of the running second and of the one before (microseconds),
    // and when the running second began (NowMs). mediaLock.
    uint32_t decodeWorstNowMicros = 0;
    uint32_t decodeWorstBeforeMicros = 0;
    uint32_t decodeSecondStartMs = 0;

    // Held while talk on makes the capture and while talk off or Close takes it away;
    // never across its stop or a device open (the capture opens its device on its own
    // thread, and is stopped after it has been taken away).
    Mutex talkLock;
    std::unique_ptr<TalkCapture> talkCapture;  // talkLock
    // Counted up by the capture thread after each message; zeroed by talk on before it
    // makes a capture.
    std::atomic<uint32_t> talkMessages{0};

private:
    void HandleLoginReply(const uint8_t* payload, int length);
    void CollectFragment(uint8_t subtype, const uint8_t* payload, int length);
    void StartMedia();

public:
    // What the receive thread hands pictures and sound to while a recording runs; null
    // when none does. Read without a lock first, so a link that records nothing pays one
    // load per frame, then again under recordingLock while a hand-over runs.
    std::atomic<Recorder*> recordingTap{nullptr};
    // The same for a stream of the link's media (SetStreamTap); null when none.
    std::atomic<RecordingTap*> streamTap{nullptr};
    // Held by the receive thread while it hands a frame to the taps, and by whoever sets
    // or clears a tap: once that is done, no hand-over is under way.
    Mutex recordingLock;

private:
    std::shared_ptr<Recorder> recording_;   // recordingLock: keeps recordingTap alive
    std::shared_ptr<RecordingTap> stream_;  // recordingLock: keeps streamTap alive
    std::atomic<bool> detached_{false};     // set by Detach under recordingLock

    // Copies of the login outcome for other threads; written by the receive thread.
    std::atomic<LoginState> login_{LoginState::Pending};
    std::atomic<int32_t> sharedChannelCount_{0};
    std::atomic<int32_t> sharedModel_{0};
    std::atomic<int32_t> sharedStandard_{0};

    Mutex closeLock_;  // one Close at a time
};

}  // namespace tavik
