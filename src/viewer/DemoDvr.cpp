/*
 * Starts a loopback DVR simulator, then makes a fresh temporary home folder and writes a setup
 * file that lists the simulator's address and port under kName. When any step fails, Start returns
 * false with a message; the simulator is stopped only in the destructor, whichever step failed.
 */
#include "viewer/DemoDvr.h"

#include <stdlib.h>

#include "dvr-sim/DefaultMedia.h"
#include "dvr-sim/DvrSimulator.h"
#include "config/AppPaths.h"
#include "config/ConfigStore.h"
#include "config/TemplateItem.h"

namespace tavik::viewer {

DemoDvr::DemoDvr() = default;

DemoDvr::~DemoDvr() {
    if (simulator_) {
        simulator_->Stop();
    }
}

bool DemoDvr::Start(std::string* error) {
    sim::DvrSimOptions options;  // 127.0.0.1, any free port, four channels of live video
    // The default media is built from the options before they are moved into the simulator.
    options.media = sim::MakeDefaultMedia(options);
    simulator_ = std::make_unique<sim::DvrSimulator>(std::move(options));
    const int port = simulator_->Start();
    if (port <= 0) {
        *error = "the demo DVR could not start";
        return false;
    }
    port_ = static_cast<uint16_t>(port);

    const char* tmp = getenv("TMPDIR");
    // A TMPDIR that is not an absolute path is passed over for /tmp. mkdtemp replaces the six X's
    // in place, which is why the string's own buffer is handed to it.
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/tavik-demo-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot make a home folder for the demo under " + pattern;
        return false;
    }
    home_ = pattern;
    const AppPaths paths = AppPaths::ForHome(home_);
    DvrList list;
    ConfigStore store(paths.SetupFile(), &list);
    store.Load();
    store.Add(kName, u"127.0.0.1", TemplateItem::kServerAddress, TemplateItem::kMac, port_, u"",
              u"", CONNECT_STATIC_IP);
    // The config folder is created just before the save, since the freshly made home holds nothing
    // yet.
    if (!paths.CreateConfigFolder() || !store.Save()) {
        *error = "cannot write " + paths.SetupFile();
        return false;
    }
    return true;
}

}  // namespace tavik::viewer
