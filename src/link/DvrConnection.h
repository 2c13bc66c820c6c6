// One entry of the manager's table: a DVR's address and what lasts across the links made
// to it (the status signal, the video counters, the recording). The link itself, while
// one is being made or stands, is the entry's LiveContext.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "media/VideoStatistics.h"
#include "platform/ChangeSignal.h"
#include "platform/Mutex.h"

namespace tavik {

struct LiveContext;
class Recorder;
class RecordingTap;

inline constexpr int kMaxChannels = 16;

// Result codes of the link.
inline constexpr int LINK_ERR_SOCKET = 1001;
inline constexpr int LINK_ERR_CONNECT = 1002;
inline constexpr int LINK_ERR_NOMEM = 1013;

// The connect and the login's answer together take at most this long.
inline constexpr uint32_t kConnectLimitMs = 10000;

struct DvrConnection {
    DvrConnection() = default;
    DvrConnection(const DvrConnection&) = delete;
    DvrConnection& operator=(const DvrConnection&) = delete;

    // Set before the entry goes into the table; read-only from then on.
    uint32_t id = 0;
    std::string host;      // whole text: dotted IPv4 or a host name
    std::string spare;     // always empty
    std::string password;  // kept; the login does not send it
    uint32_t port = 0;

    // Guards live and recorder. Held only to read or swap them: never across a send, a
    // device open, a join or a file operation. Whoever uses the link takes a reference
    // to it under the lock and works on it after letting go.
    Mutex lock;
    // The link being made or standing; null while there is none. lock.
    std::shared_ptr<LiveContext> live;
    // The last recording started, kept after it stops so its status can be read. A
    // running one is handed every link made while it runs. lock.
    std::shared_ptr<Recorder> recorder;
    // What streams the connection's media on, beside any recording; handed every link
    // made while it is set. lock.
    std::shared_ptr<RecordingTap> streamTap;

    // Set before the first link is made (LinkManager::SetPassThrough): the links hand
    // their media to the taps alone, with no decoder, no sound player and no frames kept
    // for a display. Read by the receive thread at the login reply and at each frame.
    std::atomic<bool> passThrough{false};

    std::atomic<int32_t> keyFrameWindow{30};  // any thread
    // Any thread: the display takes each frame as soon as it is queued
    // (LinkManager::SetLowLatency).
    std::atomic<bool> lowLatency{false};
    VideoCounters videoCounters;  // atomics; see VideoCounters for the writers

    // Notified whenever what LinkManager::GetLinkStatus reports may have changed: by the
    // receive thread at a login reply and at the loss of the link, by the capture thread
    // after each talk-back message, by the manager when a link is attached or taken off,
    // by the recorder. Shared, so a waiter that holds it may outlive the entry.
    const std::shared_ptr<ChangeSignal> statusChanged = std::make_shared<ChangeSignal>();
};

}  // namespace tavik
