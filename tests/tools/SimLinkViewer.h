// A viewer of an in-process DVR simulator through a LinkManager, as the window has one:
// it connects, waits for the login's answer, and takes pictures into rows of its own.
#pragma once

#include <cstdint>
#include <utility>

#include "dvr-sim/DvrSimulator.h"
#include "link/LinkManager.h"
#include "media/PictureBuffer.h"

namespace tavik::test {

struct SimLinkViewer {
    explicit SimLinkViewer(sim::DvrSimOptions options) : dvr(std::move(options)) {}
    ~SimLinkViewer() {
        if (id != 0) {
            manager.StopLive(id);
            manager.RemoveConnection(id);
        }
        dvr.Stop();
    }

    // Starts the simulator and logs in to it; true once the login is accepted, within
    // waitMs.
    bool Connect(uint32_t waitMs) {
        const int port = dvr.Start();
        if (port <= 0) {
            return false;
        }
        id = manager.AddConnection("127.0.0.1", static_cast<uint32_t>(port), "", "");
        if (manager.StartLive(id) != 1) {
            return false;
        }
        const LinkStatus status = manager.WaitForLinkStatus(
            id, [](const LinkStatus& s) { return s.login != LoginState::Pending; }, waitMs);
        return status.login == LoginState::Accepted;
    }

    sim::DvrSimulator dvr;
    LinkManager manager;
    uint32_t id = 0;
    PictureBuffer rows;  // the pictures taken
};

}  // namespace tavik::test
