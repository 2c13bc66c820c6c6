// The table of DVR connections and everything the application does with one:
// live view up and down, picture fetch, status, and the command messages.
//
// Threads: StartLive, FetchFrame and WaitForFrames run on the display thread, the rest on the
// user-interface thread (any thread that is not a worker is fine). The manager lock
// guards the table and the live/receiver pointers of every record; worker threads
// wait for it stop-aware. It is never held together with a queue lock.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "link/DvrConnection.h"
#include "link/LinkStatus.h"
#include "media/PictureBuffer.h"
#include "media/PictureInfo.h"
#include "media/PictureTarget.h"
#include "media/RecordingOptions.h"
#include "media/RecordingStatus.h"
#include "platform/Mutex.h"

namespace tavik {

class LinkManager {
public:
    LinkManager();
    // Tears every live connection down before the records go.
    ~LinkManager();
    LinkManager(const LinkManager&) = delete;
    LinkManager& operator=(const LinkManager&) = delete;

    // Appends a record and returns its id: the table size after the append (so after
    // removing id 1 from a table of one, the next record is id 1 again), or when a
    // record has that id, the next id that none has.
    uint32_t AddConnection(const std::string& host, uint32_t port, const std::string& spare,
                           const std::string& password);
    // The first record with the id, or null. Takes no lock: callers hold it.
    DvrConnection* FindConnection(uint32_t id);
    // Connects (at most 10000 ms), logs in and starts the receive thread. 1 live;
    // 0 when the id is unknown, already live, or the link could not be made.
    int StartLive(uint32_t id);
    // 1 when the record exists (torn down if it was live), else 0.
    int StopLive(uint32_t id);
    // Tears down and removes the first record with the id. Always 1.
    int RemoveConnection(uint32_t id);
    // Decodes the older of at least two queued frames, copies its description to out
    // and converts the picture into target, the caller's own buffer: out->pixels points
    // into target, or is null when there is no picture. A frame the decoder does not
    // take gives the last picture again. False when fewer than two are queued or the
    // record is not live.
    bool FetchFrame(uint32_t id, PictureInfo* out, PictureBuffer* target);
    // The display's fetch: decodes as FetchFrame does, but converts only a picture that
    // this frame gave, straight into what shows it: scaled to display's size in its
    // 32-bit layout, and, when snapshot is not null, at its own size as BGR24 into
    // snapshot (out->pixels then points into snapshot, else is null). *fresh tells
    // whether the frame gave a picture, which display then holds.
    bool FetchFrame(uint32_t id, PictureInfo* out, const PictureTarget& display,
                    PictureBuffer* snapshot, bool* fresh);
    // Waits until FetchFrame has a frame to take, two being queued (true), or timeoutMs
    // passed (Mutex::kNoTimeout: no limit), or, on a worker thread, its stop request is
    // set (false). A record that is not live has nothing to wait for: the wait runs out
    // (or stops) all the same, so a caller's loop never spins. Holds no manager lock while
    // waiting; the queue outlives the wait because a record is torn down only once the
    // display thread has stopped.
    bool WaitForFrames(uint32_t id, uint32_t timeoutMs);
    // 1 when the record is live, else 0.
    int SetKeyFrameWindow(uint32_t id, int32_t value);
    // Channels reported by the accepted login reply; 0 before it or when not live.
    int GetChannelCount(uint32_t id);
    // The login outcome, whether the link was lost and when it last received, as the
    // receive thread last published them; live is false when the record is unknown or
    // not live.
    LinkStatus GetLinkStatus(uint32_t id);
    // Waits until done(GetLinkStatus(id)) holds, or timeoutMs passed (Mutex::kNoTimeout:
    // no limit), or, on a worker thread, its stop request is set; returns the status it
    // read last. It ends as well, with LinkStatus{}, once the record is not there (or was
    // removed meanwhile): nothing would change any more. It is woken at every change the
    // status may show: a login reply, the link's loss, a talk-back message sent, the
    // record going live or not. Any thread may call it at any time, also while another
    // stops or removes the record: it holds no manager lock while waiting, and what it
    // waits on is shared with the record, not owned by it.
    LinkStatus WaitForLinkStatus(uint32_t id, const std::function<bool(const LinkStatus&)>& done,
                                 uint32_t timeoutMs);
    // The record's video counters since it was added; all zero when the id is unknown.
    VideoStatistics GetVideoStatistics(uint32_t id);

    // Command senders. Each returns 1 when the record is live and its messages went out
    // (or, while the link is still being made, were not sent at all); 0 when the record
    // is not live, its link is lost, or a message could not be sent. Channel numbers
    // are 1-based.
    int SelectChannel(uint32_t id, int channel);
    int ListenOn(uint32_t id, int audioChannel);  // listen control on, then audio channel
    int ListenOff(uint32_t id);
    int TalkOn(uint32_t id);   // talk control on, then starts the talk-back capture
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

    // Recording the record's live media to files (see Recorder); any thread. Viewing is
    // never held up by it, and a teardown (StopLive, RemoveConnection, the manager's end)
    // closes the file properly.
    //
    // Starts recording the pictures and, with options.sound, the live audio that comes
    // while listening is on; the first file begins at the next key frame. 1; 0 with a
    // message in error when the record is not live, a recording runs already, or the
    // recorder did not start (the target cannot take files).
    int StartRecording(uint32_t id, const RecordingOptions& options, std::string* error);
    // Stops the record's recording: what is queued is written and the file closed
    // properly. Returns its status at the end: its files, or why it failed.
    RecordingStatus StopRecording(uint32_t id);
    // The status of the record's recording, running or ended; RecordingStatus{} when
    // none was started.
    RecordingStatus GetRecordingStatus(uint32_t id);

private:
    // Runs send(record, receiver) with the lock held when the record is live; 1 when
    // send returned true, else 0. send is skipped (and 1 returned) while the record has
    // no receiver yet.
    template <typename Send>
    int WithLiveLink(uint32_t id, Send send);
    // Takes the older of at least two queued frames, decodes it and runs
    // deliver(record, handed) under the media lock, handed telling whether the decoder
    // took the frame; deliver returns whether the frame counts as decoded.
    template <typename Deliver>
    bool DecodeQueuedFrame(uint32_t id, Deliver deliver);
    // A frame that gave a picture cost micros to decode and convert; the media lock is held.
    static void CountDecodeTime(DvrConnection& record, int64_t micros);
    int SendPtz(uint32_t id, int ptzChannel, uint8_t action, uint8_t function, uint8_t run);
    // The status of record (null: LinkStatus{}); the caller holds the lock.
    static LinkStatus StatusOf(DvrConnection* record);

    Mutex lock_;
    std::list<std::unique_ptr<DvrConnection>> records_;  // lock_
};

}  // namespace tavik
