// A DVR on the loopback interface, for the viewer's demo mode, the tests and the
// benchmarks: accepts viewers, answers their logins, obeys their commands, logs every
// frame they send, streams media from pluggable sources and, when asked to, answers
// IP-server lookups and misbehaves in chosen ways (see DvrSimOptions).
//
//   sim::DvrSimOptions options;           // port 0: any free port
//   sim::DvrSimulator dvr(options);
//   const int port = dvr.Start();         // -1 on failure
//   ... connect viewers to 127.0.0.1:port ...
//   dvr.Stop();                           // also done by the destructor
//
// An accept thread takes new viewers and a SimSession (two threads) serves each one;
// sessions whose viewer went away are cleared up by the accept thread. What belongs to
// the DVR rather than to a viewer is shared by the sessions: the cameras (DvrCameras)
// and each channel's video, encoded once for every session watching it (LiveChannels).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "DvrCameras.h"
#include "DvrSimOptions.h"
#include "FrameLog.h"
#include "IpServer.h"
#include "LiveChannels.h"
#include "SimSession.h"
#include "ViewerStatus.h"
#include "platform/TcpListener.h"
#include "platform/WorkerThread.h"

namespace tavik::sim {

class DvrSimulator {
public:
    explicit DvrSimulator(DvrSimOptions options);
    ~DvrSimulator();
    DvrSimulator(const DvrSimulator&) = delete;
    DvrSimulator& operator=(const DvrSimulator&) = delete;

    // Opens the log, listens and starts serving. Returns the port viewers connect to,
    // or -1 (with the reason logged) when the log, the address, the port or the IP
    // server's port cannot be had.
    int Start();
    // Ends every thread and connection; returns within a few tens of milliseconds even
    // when viewers have stopped reading.
    void Stop();

    uint16_t port() const { return listener_.port(); }
    uint16_t ipServerPort() const { return ipServer_ ? ipServer_->port() : 0; }
    const DvrSimOptions& options() const { return options_; }
    // The viewers connected now, in order of connection.
    std::vector<ViewerStatus> Viewers() const;
    // What the channels' video has cost so far; all zero without video.
    VideoEncoding Encoding() const;

private:
    void AcceptLoop(WorkerThread& self);
    int ConnectedViewers() const;
    void ReapFinished();

    const DvrSimOptions options_;
    FrameLog log_;
    TcpListener listener_;                // opened by Start, closed by Stop
    std::unique_ptr<IpServer> ipServer_;  // made by Start, freed by Stop
    // Shared by the sessions, which must not outlive them; each locks itself.
    DvrCameras cameras_;
    const std::unique_ptr<LiveChannels> video_;  // null when no video is served
    mutable std::mutex sessionsLock_;
    std::vector<std::unique_ptr<SimSession>> sessions_;  // sessionsLock_
    int nextViewer_ = 1;                                 // accept thread
    WorkerThread acceptThread_;
};

}  // namespace tavik::sim
