/*
 * Runs the simulated DVR. Start checks that the address is loopback, opens the optional frame log,
 * listens, optionally starts the IP server and then the accept thread; a failure after listening
 * unwinds through Stop. The accept thread polls the listener in short slices, reaps finished
 * sessions on each pass, turns away connections beyond maxViewers and lists each new SimSession
 * under sessionsLock_ before starting it. Stop works backwards: the accept thread first, so no
 * session is added meanwhile, then the IP server and listener, then every session, then the log.
 */
#include "DvrSimulator.h"

#include <algorithm>
#include <utility>

#include "platform/Log.h"

namespace tavik::sim {

namespace {
// How long each poll of the listener waits, which bounds how soon the accept thread checks for a
// stop and reaps finished sessions.
constexpr uint32_t kAcceptSliceMs = 20;
}

// cameras_ and video_ are built from options_, as options has been moved from; this holds because
// options_ is declared before them.
DvrSimulator::DvrSimulator(DvrSimOptions options)
    : options_(std::move(options)),
      cameras_(options_.channels),
      video_(options_.media.video
                 ? std::make_unique<LiveChannels>(options_.media.video, options_.StreamFormat())
                 : nullptr) {
    BuildCrcTable();
}

DvrSimulator::~DvrSimulator() {
    Stop();
}

int DvrSimulator::Start() {
    // A second Start while listening starts nothing and returns the same port.
    if (listener_.IsOpen()) {
        return listener_.port();
    }
    if (!TcpListener::IsLoopback(options_.address.c_str())) {
        LogError("refusing to listen on %s: only 127.x.y.z addresses are allowed",
                 options_.address.c_str());
        return -1;
    }
    // Opened before listening, so a bad log path fails Start with no socket to close.
    if (!options_.logPath.empty() && !log_.Open(options_.logPath)) {
        LogError("cannot write the frame log %s", options_.logPath.c_str());
        return -1;
    }
    if (!listener_.Listen(options_.address.c_str(), options_.port, 16)) {
        LogError("cannot listen on %s:%u", options_.address.c_str(), options_.port);
        log_.Close();
        return -1;
    }
    if (options_.ipServer) {
        std::array<uint8_t, 4> address{};
        // The IP server is given the listener's actual port, which differs from options_.port when
        // that is 0.
        TcpListener::ParseIpv4(options_.address.c_str(), address.data());
        ipServer_ = std::make_unique<IpServer>(options_.mac, address, listener_.port());
        if (!ipServer_->Start(options_.ipServerAddress, options_.ipServerPort)) {
            LogError("cannot run the IP server on %s:%u", options_.ipServerAddress.c_str(),
                     options_.ipServerPort);
            Stop();
            return -1;
        }
    }
    if (!acceptThread_.StartFunction([this](WorkerThread& self) {
            AcceptLoop(self);
            return 0;
        })) {
        Stop();
        return -1;
    }
    LogInfo("DVR simulator on %s:%u", options_.address.c_str(), listener_.port());
    return listener_.port();
}

void DvrSimulator::Stop() {
    // The accept thread goes first so that no session is added or reaped while the rest is torn
    // down.
    acceptThread_.Stop();
    if (ipServer_) {
        ipServer_->Stop();
        ipServer_.reset();
    }
    listener_.Close();
    // Sessions are moved out under the lock and joined outside it, so Viewers() never waits on a
    // join.
    std::vector<std::unique_ptr<SimSession>> sessions;
    {
        std::lock_guard<std::mutex> guard(sessionsLock_);
        sessions.swap(sessions_);
    }
    // Ask all first, then wait: each session may need up to a second to notice.
    for (auto& s : sessions) {
        s->RequestStop();
    }
    for (auto& s : sessions) {
        s->Stop();
    }
    sessions.clear();
    log_.Close();
}

std::vector<ViewerStatus> DvrSimulator::Viewers() const {
    std::vector<ViewerStatus> out;
    std::lock_guard<std::mutex> guard(sessionsLock_);
    for (const auto& s : sessions_) {
        if (!s->Finished()) {
            out.push_back(s->Status());
        }
    }
    return out;
}

VideoEncoding DvrSimulator::Encoding() const {
    return video_ ? video_->Encoding() : VideoEncoding{};
}

int DvrSimulator::ConnectedViewers() const {
    // A session whose viewer has gone holds no place, even before ReapFinished clears it.
    std::lock_guard<std::mutex> guard(sessionsLock_);
    return static_cast<int>(std::count_if(sessions_.begin(), sessions_.end(),
                                          [](const auto& s) { return !s->Finished(); }));
}

void DvrSimulator::ReapFinished() {
    std::vector<std::unique_ptr<SimSession>> done;
    {
        std::lock_guard<std::mutex> guard(sessionsLock_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if ((*it)->Finished()) {
                done.push_back(std::move(*it));
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Destroyed outside the lock: Viewers() need not wait for the joins.
    done.clear();
}

void DvrSimulator::AcceptLoop(WorkerThread& self) {
    for (;;) {
        self.CheckStop();
        ReapFinished();
        if (WaitReadable(listener_.handle(), kAcceptSliceMs) != 1) {
            continue;
        }
        const SocketHandle client = listener_.Accept();
        if (client == kInvalidSocket) {
            continue;
        }
        // Sessions already finished but not yet reaped are not counted; with maxViewers 32 the
        // thirty-third live connection is closed at once.
        if (ConnectedViewers() >= options_.maxViewers) {
            LogInfo("viewer turned away: %d already connected", options_.maxViewers);
            CloseTcpSocket(client);
            continue;
        }
        // Viewer numbers start at 1 and are not reused.
        const int viewer = nextViewer_++;
        SimSession* session;
        {
            // Listed before it runs, so Viewers() knows a viewer as soon as it is answered.
            std::lock_guard<std::mutex> guard(sessionsLock_);
            sessions_.push_back(std::make_unique<SimSession>(viewer, client, options_, &log_,
                                                             &cameras_, video_.get()));
            session = sessions_.back().get();
        }
        if (!session->Start()) {
            LogError("viewer %d: cannot start its threads", viewer);
            session->Stop();  // marks it finished; the next pass clears it away
            continue;
        }
        LogInfo("viewer %d connected", viewer);
    }
}

}  // namespace tavik::sim
