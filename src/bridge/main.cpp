// tavik-bridge: every channel of every DVR in the DVR list, re-served as standard RTSP.
#include <signal.h>

#include <cstdio>
#include <string>

#include "bridge/BridgeDemo.h"
#include "bridge/BridgeOptions.h"
#include "bridge/DvrCatalog.h"
#include "bridge/RtspBridge.h"
#include "config/AppPaths.h"
#include "platform/Log.h"
#include "platform/Version.h"

using namespace tavik;
using namespace tavik::bridge;

// Exits with 2 when the arguments cannot be parsed, 1 when the DVR list cannot be had or the
// bridge cannot start, and 0 after help, version, --list or a clean shutdown.
int main(int argc, char** argv) {
    BridgeOptions options;
    std::string error;
    if (!ParseBridgeArgs(argc, argv, &options, &error)) {
        std::fprintf(stderr, "tavik-bridge: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(BridgeHelpText(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("tavik-bridge %s\n", kVersion);
        return 0;
    }
    SetLogLevel(options.verbose ? LogLevel::Info : LogLevel::Error);

    // Every thread started from here on leaves these signals to the wait below.
    sigset_t quit;
    // The mask must be set before demo.Start and bridge.Start create their threads, so a Ctrl-C
    // stays pending for sigwait and Stop gets to run instead of the process ending at once.
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);

    DvrCatalog catalog;
    // Declared at main's scope and before bridge, so the demo outlives the bridge that serves its
    // catalog.
    BridgeDemo demo;
    if (options.demo) {
        if (!demo.Start(&catalog, &error)) {
            std::fprintf(stderr, "tavik-bridge: %s\n", error.c_str());
            return 1;
        }
    } else {
        const AppPaths paths =
            options.home.empty() ? AppPaths::FromEnvironment() : AppPaths::ForHome(options.home);
        if (!DvrCatalog::Load(paths.SetupFile(), &catalog, &error)) {
            std::fprintf(stderr, "tavik-bridge: %s\n", error.c_str());
            return 1;
        }
    }
    // Nothing is bound here, so the URLs carry the requested port as given, 0 included.
    if (options.list) {
        for (const std::string& url : catalog.Urls("rtsp://" + options.listenAddress + ":" +
                                                   std::to_string(options.listenPort))) {
            std::printf("%s\n", url.c_str());
        }
        return 0;
    }
    // Only a warning: the bridge still serves without authentication.
    if (options.user.empty() && !IsLoopbackAddress(options.listenAddress)) {
        std::fprintf(stderr,
                     "tavik-bridge: warning: serving %s without --user: anyone who reaches it "
                     "sees every camera\n",
                     options.listenAddress.c_str());
    }
    // Not fatal: the bridge starts anyway and serves no paths.
    if (catalog.dvrs().empty()) {
        std::fprintf(stderr, "tavik-bridge: the DVR list is empty: nothing to serve\n");
    }
    RtspBridge bridge(BridgeSettings::From(options), catalog);
    if (!bridge.Start(&error)) {
        std::fprintf(stderr, "tavik-bridge: %s\n", error.c_str());
        return 1;
    }
    // Unlike --list, these URLs come from the running bridge and so carry the port actually bound.
    if (options.demo) {
        for (const std::string& url : bridge.Urls()) {
            std::printf("%s\n", url.c_str());
        }
    }
    std::fprintf(stderr, "tavik-bridge: serving on %s\n", bridge.BaseUrl().c_str());
    // Pushes the printed URLs out before blocking, since stdout may be a pipe that a reader waits
    // on.
    std::fflush(stdout);
    int signal = 0;
    // Blocks the main thread until SIGINT or SIGTERM arrives.
    sigwait(&quit, &signal);
    LogInfo("bridge: signal %d: closing every client and link", signal);
    bridge.Stop();
    return 0;
}
