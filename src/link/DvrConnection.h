// One DVR connection with everything it owns. All pointers are owned and null when
// absent. TearDown frees them in a fixed order after the receive thread has been
// joined.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "link/LiveContext.h"
#include "media/PictureInfo.h"
#include "media/VideoStatistics.h"
#include "platform/ChangeSignal.h"
#include "platform/Mutex.h"

namespace tavik {

class FrameReceiver;
class ReceiveThread;
class LockedQueue;
class VideoDecoder;
class AudioPlayer;
class TalkCapture;
class Recorder;
class RecordingTap;

inline constexpr int kMaxChannels = 16;

// Result codes of the link.
inline constexpr int LINK_ERR_SOCKET = 1001;
inline constexpr int LINK_ERR_CONNECT = 1002;
inline constexpr int LINK_ERR_NOMEM = 1013;

inline constexpr uint32_t kConnectLimitMs = 10000;

struct DvrConnection {
    DvrConnection();
    // Tears a live connection down first, so no thread outlives what it uses.
    ~DvrConnection();
    DvrConnection(const DvrConnection&) = delete;
    DvrConnection& operator=(const DvrConnection&) = delete;

    // Opens the TCP link on receiver (not yet attached to the record): socket,
    // login within kConnectLimitMs, the four queues, then the receive thread.
    // 1 on success; 0, LINK_ERR_CONNECT or LINK_ERR_NOMEM otherwise.
    int OpenLink(FrameReceiver& receiver);
    // Looks host up, connects to it and sends the login request, all within limitMs;
    // the reply comes later on the receive thread. Called on a worker, it gives up as
    // soon as the worker is asked to stop. 1; LINK_ERR_CONNECT when there was no
    // connection in time (or a stop came first); 0 when the request could not be sent.
    int Login(FrameReceiver& receiver, uint32_t limitMs);
    // Stops and joins the receive thread (if it has not ended by itself on a lost
    // link), then closes receiver's socket.
    void CloseLink(FrameReceiver& receiver);

    // Back to the added state: talk-back capture, receiver (thread joined, socket
    // closed), the recording (its file closed properly; its status stays readable),
    // decoder with the picture it held and the frame counts of its channels, audio
    // player, staging buffer, then the four queues. The live context itself stays; its
    // owner frees it.
    void TearDown();
    // Takes the recording off the receive path (the receive thread hands it nothing
    // from the return on) and stops it: its file is closed properly.
    void StopRecording();

    uint32_t id = 0;
    std::string host;      // whole text: dotted IPv4 or a host name
    std::string spare;     // always empty
    std::string password;  // kept; the login does not send it
    uint32_t port = 0;

    // live and receiver are attached and detached under the LinkManager lock, since
    // command senders on other threads look at them.
    std::unique_ptr<LiveContext> live;
    std::unique_ptr<FrameReceiver> receiver;
    // Runs the receiver's loop; made by OpenLink, stopped and freed by CloseLink. It
    // ends by itself once the link is lost.
    std::unique_ptr<ReceiveThread> receiveThread;
    std::unique_ptr<VideoDecoder> decoder;     // made at the login reply; mediaLock
    std::unique_ptr<AudioPlayer> audioPlayer;  // made at the login reply; receive thread
    std::unique_ptr<TalkCapture> talkCapture;  // made by talk on; command senders
    std::unique_ptr<LockedQueue> messageQueue;
    std::unique_ptr<LockedQueue> streamQueue0;
    std::unique_ptr<LockedQueue> streamQueue1;
    std::unique_ptr<LockedQueue> frameQueue;

    // Held by the receive thread while a login reply makes or replaces the media and
    // sets the live context's channel count and model, and by FetchFrame while it
    // decodes and converts, so a second login reply never frees a decoder in use.
    Mutex mediaLock;

    // Video state of the decoder. The last picture's rows stay in the decoder; callers
    // get copies in buffers of their own.
    int32_t framesSinceKey[kMaxChannels + 1] = {};  // mediaLock; indexed by channel 1..16
    std::atomic<int32_t> keyFrameWindow{30};        // any thread
    PictureInfo picture;  // mediaLock; description of the last accepted frame, no pixels

    VideoCounters videoCounters;  // atomics; see VideoCounters for the writers
    // The longest decode of the running second and of the one before (microseconds),
    // and when the running second began (NowMs). mediaLock.
    uint32_t decodeWorstNowMicros = 0;
    uint32_t decodeWorstBeforeMicros = 0;
    uint32_t decodeSecondStartMs = 0;

    // The last recording started (LinkManager::StartRecording), kept after it stops so
    // its status can be read. LinkManager lock.
    std::shared_ptr<Recorder> recorder;
    // What the receive thread hands pictures and sound to while a recording runs; null
    // when none does. It reads it without a lock first, so a connection that records
    // nothing pays one load per frame, then again under recordingLock while it hands
    // one over.
    std::atomic<RecordingTap*> recordingTap{nullptr};
    // Held by the receive thread while it hands a frame to the tap, and by whoever sets
    // or clears the tap: once that is done, no hand-over is under way.
    Mutex recordingLock;

    // Counted up by the capture thread after each message (TalkAudioSender); zeroed,
    // while no capture runs, by TalkOn before it makes one and by TearDown.
    std::atomic<uint32_t> talkMessages{0};

    // Notified whenever what LinkManager::GetLinkStatus reports may have changed: by
    // the receive thread at a login reply and at the loss of the link, by the capture
    // thread after each talk-back message, by the manager when the record goes live or
    // stops being live. Shared, so a waiter that holds it may outlive the record.
    const std::shared_ptr<ChangeSignal> statusChanged = std::make_shared<ChangeSignal>();
};

}  // namespace tavik
