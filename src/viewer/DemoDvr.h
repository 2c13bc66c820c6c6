// The demo: a simulated DVR on a free loopback port, and a throwaway home folder whose
// setup.bin lists it first, as "Demo DVR", so the window starts with it chosen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tavik::sim {
class DvrSimulator;
}

namespace tavik::viewer {

class DemoDvr {
public:
    static constexpr const char16_t* kName = u"Demo DVR";

    DemoDvr();
    // Stops the simulator. The home folder stays, with any snapshots in it.
    ~DemoDvr();
    DemoDvr(const DemoDvr&) = delete;
    DemoDvr& operator=(const DemoDvr&) = delete;

    // Starts the simulator, makes the home folder and writes its setup.bin. False, with
    // *error saying why, when any of it fails.
    bool Start(std::string* error);

    const std::string& home() const { return home_; }
    uint16_t port() const { return port_; }

private:
    std::unique_ptr<sim::DvrSimulator> simulator_;
    std::string home_;
    uint16_t port_ = 0;
};

}  // namespace tavik::viewer
