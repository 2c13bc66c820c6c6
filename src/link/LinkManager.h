// The table of DVR connections and everything the application does with one:
// live view up and down, picture fetch, status, and the command messages.
//
// Threads: StartLive runs on the supervisor's thread (or a command-line tool's main one),
// FetchFrame and WaitForFrames on the display thread, the rest on any thread. The
// manager's lock guards the table alone (add, find, remove); each connection's own lock
// guards which link it has and its recording. Neither is held across anything that
// waits: a caller takes its references under them and works after letting go, and
// command messages are queued for the link's receive thread to send, so no call here
// waits for a DVR that has stopped reading, a sound device or a disk. Links taken down
// are closed on threads of their own (LinkCloser).
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "link/DvrConnection.h"
#include "link/LinkCloser.h"
#include "link/LinkStatus.h"
#include "media/PictureBuffer.h"
#include "media/PictureInfo.h"
#include "media/PictureTarget.h"
#include "media/RecordingOptions.h"
#include "media/RecordingStatus.h"
#include "media/RecordingTap.h"
#include "platform/Mutex.h"

namespace tavik {

class LinkManager {
public:
    LinkManager();
    // Takes every link down, stops every recording, and waits for the links to close.
    ~LinkManager();
    LinkManager(const LinkManager&) = delete;
    LinkManager& operator=(const LinkManager&) = delete;

    // Appends a connection and returns its id: the table size after the append (so after
    // removing id 1 from a table of one, the next one is id 1 again), or when a
    // connection has that id, the next id that none has.
    uint32_t AddConnection(const std::string& host, uint32_t port, const std::string& spare,
                           const std::string& password);
    // The first connection with the id, or null. The entry stays valid until it is
    // removed.
    DvrConnection* FindConnection(uint32_t id);
    // Connects (at most 10000 ms), sends the login and starts the receive thread. 1 when
    // the link stands (its login answered later: see GetLinkStatus); 0 when the id is
    // unknown, a link is being made or stands already, or it could not be made. Called
    // on a worker thread, it gives up at the worker's stop request.
    int StartLive(uint32_t id);
    // Takes the connection's link down: at once no command, picture or recording uses it,
    // and it is closed on a thread of its own. 1 when the connection exists, else 0.
    int StopLive(uint32_t id);
    // Takes the link down as StopLive does, stops a recording, and removes the first
    // connection with the id. Always 1.
    int RemoveConnection(uint32_t id);
    // Waits until every link taken down has been closed (threads joined, sockets and
    // devices closed), or timeoutMs passed; true when all have.
    bool WaitForClosedLinks(uint32_t timeoutMs);
    // Decodes the older of at least two queued frames (with SetLowLatency: the oldest of
    // any queued), copies its description to out and converts the picture into target,
    // the caller's own buffer: out->pixels points into target, or is null when there is
    // no picture. A frame the decoder does not take gives the last picture again. False
    // when fewer than two (with SetLowLatency: none) are queued or the connection has no
    // link that stands.
    bool FetchFrame(uint32_t id, PictureInfo* out, PictureBuffer* target);
    // The display's fetch: decodes as FetchFrame does, but converts only a picture that
    // this frame gave, straight into what shows it: scaled to display's size in its
    // 32-bit layout, and, when snapshot is not null, at its own size as BGR24 into
    // snapshot (out->pixels then points into snapshot, else is null). *fresh tells
    // whether the frame gave a picture, which display then holds.
    bool FetchFrame(uint32_t id, PictureInfo* out, const PictureTarget& display,
                    PictureBuffer* snapshot, bool* fresh);
    // Waits until FetchFrame has a frame to take, two being queued (with SetLowLatency:
    // one) (true), or timeoutMs passed (Mutex::kNoTimeout: no limit), or, on a worker
    // thread, its stop request is set (false). A connection without a standing link has
    // nothing to wait for: the wait runs out (or stops) all the same, so a caller's loop
    // never spins. Holds no lock while waiting, and holds the link it waits on.
    bool WaitForFrames(uint32_t id, uint32_t timeoutMs);
    // Frames from a key frame on that are decoded (from then on, the last picture stays);
    // for every link the connection makes. 1 when the connection exists, else 0.
    int SetKeyFrameWindow(uint32_t id, int32_t value);
    // On: FetchFrame and WaitForFrames take each frame as soon as its last byte is in,
    // instead of once the next one is queued behind it, a frame's time sooner on screen;
    // for every link the connection makes. Off by default. 1 when the connection exists.
    int SetLowLatency(uint32_t id, bool on);
    // Channels reported by the accepted login reply; 0 before it or when not live.
    int GetChannelCount(uint32_t id);
    // The login outcome, whether the link was lost and when it last received, as the
    // receive thread last published them; all false when the connection is unknown or
    // not live.
    LinkStatus GetLinkStatus(uint32_t id);
    // Waits until done(GetLinkStatus(id)) holds, or timeoutMs passed (Mutex::kNoTimeout:
    // no limit), or, on a worker thread, its stop request is set; returns the status it
    // read last. It ends as well, with LinkStatus{}, once the connection is not there (or was
    // removed meanwhile): nothing would change any more. It is woken at every change the
    // status may show: a login reply, the link's loss, a talk-back message sent, the
    // link being attached or taken down. Any thread may call it at any time, also while
    // another stops or removes the connection: it holds no lock while waiting, and what it
    // waits on is shared with the connection, not owned by it.
    LinkStatus WaitForLinkStatus(uint32_t id, const std::function<bool(const LinkStatus&)>& done,
                                 uint32_t timeoutMs);
    // The connection's video counters since it was added; all zero when the id is unknown.
    VideoStatistics GetVideoStatistics(uint32_t id);

    // Command senders. Each returns 1 when the connection has a link and its messages were
    // queued for it (or, while the link is still being made, were not sent at all); 0 when
    // there is no link, it is lost, or the DVR has stopped reading. None waits for the
    // DVR. Channel numbers are 1-based.
    int SelectChannel(uint32_t id, int channel);
    int ListenOn(uint32_t id, int audioChannel);  // listen control on, then audio channel
    int ListenOff(uint32_t id);
    // Talk control on, then starts the talk-back capture, which opens the microphone on
    // its own thread.
    int TalkOn(uint32_t id);
    int TalkOff(uint32_t id);  // talk control off, then stops the capture
    int PanLeft(uint32_t id, int ptzChannel, bool pressed);  // pressed false: stop
    int PanRight(uint32_t id, int ptzChannel, bool pressed);
    int TiltDown(uint32_t id, int ptzChannel, bool pressed);
    int TiltUp(uint32_t id, int ptzChannel, bool pressed);
    int AutoFocus(uint32_t id, int ptzChannel);
    int ZoomIn(uint32_t id, int ptzChannel);
    int ZoomOut(uint32_t id, int ptzChannel);
    int FocusIn(uint32_t id, int ptzChannel);
    int FocusOut(uint32_t id, int ptzChannel);
    int CameraStop(uint32_t id, int ptzChannel);

    // Recording the connection's live media to files (see Recorder); any thread. Viewing
    // is never held up by it. A recording lives until it is stopped, not as long as a
    // link: a link taken down ends the file in progress, and the first key frame of the
    // next link begins the next file. Removing the connection or the manager's end stops
    // it with the file closed properly.
    //
    // Starts recording the pictures and, with options.sound, the live audio that comes
    // while listening is on; the first file begins at the next key frame. 1; 0 with a
    // message in error when the link is not live (made and its login accepted), a
    // recording runs already, or the recorder did not start (the target cannot take
    // files).
    int StartRecording(uint32_t id, const RecordingOptions& options, std::string* error);
    // Stops the connection's recording without waiting for the disk: the writer writes
    // what is queued and closes the file on its own (the status then says finished).
    // Returns its status as it stands.
    RecordingStatus StopRecording(uint32_t id);
    // The status of the connection's recording, running or ended; RecordingStatus{}
    // when none was started.
    RecordingStatus GetRecordingStatus(uint32_t id);

    // Streaming the connection's live media on (a server re-serving them), beside any
    // recording; any thread. tap is handed every picture and sound payload of the link
    // standing and of every link made later, on their receive threads, and a break
    // whenever a link is taken down; null takes it off. Once this returns, no hand-over
    // to the tap it replaced is under way. 1 when the connection exists, else 0.
    int SetStreamTap(uint32_t id, std::shared_ptr<RecordingTap> tap);
    // On: the connection's links make no decoder and no sound player, and keep no frames
    // for FetchFrame, so a link that only feeds its taps neither decodes nor opens a
    // sound device. Takes effect for links made from then on; off by default. 1 when the
    // connection exists, else 0.
    int SetPassThrough(uint32_t id, bool on);

private:
    // The connection with the id, held for the caller's use, or null.
    std::shared_ptr<DvrConnection> Find(uint32_t id);
    // The connection's link, held for the caller's use, or null.
    static std::shared_ptr<LiveContext> LinkOf(DvrConnection& connection);
    // Takes the connection's link off it: no command, fetch or recording uses it from the
    // return on; its close runs on a thread of its own.
    void TakeDown(const std::shared_ptr<DvrConnection>& connection);
    // Runs send(link) when the connection has a link; 1 when send returned true, else 0.
    // send is skipped (and 1 returned) while the link is still being made.
    template <typename Send>
    int WithLiveLink(uint32_t id, Send send);
    // Takes the oldest queued frame (when the connection is not low latency, only once
    // another one is queued behind it), decodes it and runs
    // deliver(link, handed) under the link's media lock, handed telling whether the decoder
    // took the frame; deliver returns whether the frame counts as decoded.
    template <typename Deliver>
    bool DecodeQueuedFrame(uint32_t id, Deliver deliver);
    // Frames queued before the display takes the oldest: 1 when low latency, else 2.
    static uint32_t FramesToTake(const DvrConnection& connection);
    // A frame that gave a picture cost micros to decode and convert; the media lock is held.
    static void CountDecodeTime(LiveContext& link, int64_t micros);
    int SendPtz(uint32_t id, int ptzChannel, uint8_t action, uint8_t function, uint8_t run);
    // What GetLinkStatus reports of connection (null: LinkStatus{}).
    static LinkStatus StatusOf(DvrConnection* connection);

    LinkCloser closer_;
    Mutex lock_;  // guards connections_ alone
    std::list<std::shared_ptr<DvrConnection>> connections_;  // lock_
};

}  // namespace tavik
