#include "bridge/BridgeDemo.h"

#include "dvr-sim/DefaultMedia.h"
#include "dvr-sim/DvrSimulator.h"

namespace tavik::bridge {

BridgeDemo::BridgeDemo() = default;

BridgeDemo::~BridgeDemo() {
    if (simulator_) {
        simulator_->Stop();
    }
}

bool BridgeDemo::Start(DvrCatalog* catalog, std::string* error) {
    sim::DvrSimOptions options;  // 127.0.0.1, any free port, four channels of live video
    options.media = sim::MakeDefaultMedia(options);
    // The count is read before options is moved into the simulator.
    const int channels = options.channels;
    simulator_ = std::make_unique<sim::DvrSimulator>(std::move(options));
    const int port = simulator_->Start();
    if (port <= 0) {
        *error = "the demo DVR could not start";
        return false;
    }
    catalog->Add(kName, "127.0.0.1", static_cast<uint32_t>(port), "", channels);
    return true;
}

}  // namespace tavik::bridge
