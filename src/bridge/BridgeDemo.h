// tavik-bridge --demo: a simulated DVR in this process on a free loopback port, as the
// viewer's demo starts it, for the bridge to serve.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/DvrCatalog.h"

namespace tavik::sim {
class DvrSimulator;
}

namespace tavik::bridge {

class BridgeDemo {
public:
    static constexpr const char* kName = "Demo DVR";

    BridgeDemo();
    ~BridgeDemo();  // stops the simulator
    BridgeDemo(const BridgeDemo&) = delete;
    BridgeDemo& operator=(const BridgeDemo&) = delete;

    // Starts the simulator and adds it to catalog. False, with error saying why, when it
    // cannot start.
    bool Start(DvrCatalog* catalog, std::string* error);

private:
    std::unique_ptr<sim::DvrSimulator> simulator_;
};

}  // namespace tavik::bridge
