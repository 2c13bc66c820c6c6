// One viewer connected to the simulated DVR.
//
// Two threads serve it. The receive thread runs the frame state machine on the
// socket, logs every frame, answers the login and keeps the session state that the
// viewer's commands change (channel, listen, talk) and turns the DVR's cameras; it also
// hands talk-back audio to the TalkSink. The streaming thread, once the viewer is logged
// in, sends video of the selected channel at the configured rate, taken from the DVR's
// LiveChannels (shared with every session watching that channel), and, while listening
// is on, audio in real time from the session's own AudioSource. The two threads
// share only the state below (under stateLock_) and the SimSender, so a slow viewer
// delays media, never the reading of its commands. With nothing due the streaming thread
// waits on stateLock_ for the next change the viewer makes, or its stop.
//
// The session ends by itself when the viewer hangs up or stops reading, or when a
// closeAfterFrames fault is due; Finished() then turns true and the owner may destroy
// it without waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "DvrCameras.h"
#include "DvrSimOptions.h"
#include "FrameLog.h"
#include "LiveChannels.h"
#include "SimSender.h"
#include "ViewerStatus.h"
#include "link/FrameReceiver.h"
#include "platform/Mutex.h"
#include "platform/WorkerThread.h"

namespace tavik::sim {

class SimSession : public FrameSink {
public:
    // The credential every viewer sends in its 22-byte login request.
    static constexpr int kLoginBytes = 22;
    static const uint8_t kLoginCredential[kLoginBytes];

    // Takes ownership of socket (non-blocking). options, log, cameras and video (null:
    // no video) are the DVR's and must outlive the session.
    SimSession(int viewer, SocketHandle socket, const DvrSimOptions& options, FrameLog* log,
               DvrCameras* cameras, LiveChannels* video);
    ~SimSession() override;

    bool Start();
    // Asks both threads to end without waiting, so many sessions can wind down at once.
    void RequestStop();
    // Ends both threads and closes the socket.
    void Stop();
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    ViewerStatus Status() const;

    void DispatchFrame(const uint8_t* header, const uint8_t* payload) override;

    // A result byte of a login reply that lets the viewer in.
    static bool Accepts(int8_t result) { return result == 1 || result == 2 || result >= 5; }

private:
    void ReceiveLoop(WorkerThread& self);
    void StreamLoop(WorkerThread& self);
    void HandleLogin(const uint8_t* payload, int length);
    void HandleCommand(uint8_t type, const uint8_t* payload, int length);
    void SendMediaBeforeLogin();
    // Streaming thread: until the state has changed since it counted seen changes, its
    // stop request is set, or timeoutMs passed (Mutex::kNoTimeout: no limit).
    void WaitForChange(WorkerThread& self, uint64_t seen, uint32_t timeoutMs);

    const int viewer_;
    const DvrSimOptions& options_;
    FrameLog* log_;
    DvrCameras* const cameras_;  // locks itself
    LiveChannels* const video_;  // locks itself
    FrameReceiver link_;         // receive state: receive thread; socket closed through sender_
    SimSender sender_;

    // Releasing it wakes the streaming thread's wait, to look at stateChanges_.
    mutable Mutex stateLock_;
    // Changes of what the streaming thread sends (login, channel, listening).
    uint64_t stateChanges_ = 0;   // stateLock_
    bool loggedIn_ = false;       // stateLock_
    int channel_ = 1;             // stateLock_
    bool keyFrameWanted_ = true;  // stateLock_; set by login and channel change
    bool listening_ = false;      // stateLock_
    int audioChannel_ = 0;        // stateLock_
    bool talking_ = false;        // stateLock_
    int talkPayloads_ = 0;        // stateLock_
    int framesReceived_ = 0;      // stateLock_

    std::unique_ptr<TalkSink> talkSink_;  // receive thread
    std::atomic<bool> finished_{false};

    // Declared last: destroyed (and so joined) before the fields their loops use.
    WorkerThread streamThread_;
    WorkerThread receiveThread_;
};

}  // namespace tavik::sim
