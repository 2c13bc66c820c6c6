// tavik-viewer: the live viewer window.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/AppPaths.h"
#include "platform/Log.h"
#include "platform/SoundDevices.h"
#include "platform/Version.h"
#include "viewer/CloseOnSignal.h"
#include "viewer/DemoDvr.h"
#include "viewer/DemoScreenshot.h"
#include "viewer/LiveViewWindow.h"
#include "viewer/ViewerController.h"
#include "viewer/ViewerOptions.h"
#include "viewer/wall/WallWindow.h"

namespace {

// True only when the variable exists and is not empty; an empty DISPLAY counts as unset.
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tavik;
    using namespace tavik::viewer;
    ViewerOptions options;
    std::string error;
    // Parses the arguments after the program name. Help and version exit with 0, and a parse error
    // exits with 2 and the parser's message.
    switch (ParseViewerOptions(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
        case ParseResult::Help:
            std::fputs(ViewerUsage(), stdout);
            return 0;
        case ParseResult::Version:
            std::printf("tavik-viewer %s\n", kVersion);
            return 0;
        case ParseResult::Error:
            std::fprintf(stderr, "tavik-viewer: %s (see tavik-viewer --help)\n", error.c_str());
            return 2;
        case ParseResult::Ok:
            break;
    }
    // Debug output only with the verbose option; otherwise errors only.
    SetLogLevel(options.verbose ? LogLevel::Debug : LogLevel::Error);
    // The sound device names are set before any window or link is created below.
    if (!options.audioOut.empty()) {
        SoundDevices::SetOutputName(options.audioOut);
    }
    if (!options.audioIn.empty()) {
        SoundDevices::SetInputName(options.audioIn);
    }
    // Qt would abort without a word of explanation.
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "tavik-viewer: no display (DISPLAY and WAYLAND_DISPLAY are unset); to run "
                     "without one, set QT_QPA_PLATFORM=offscreen\n");
        return 1;
    }

    // Before the demo's simulator starts its threads.
    CloseOnSignal closeOnSignal;
    // Declared before the window, so the window disconnects before the DVR goes.
    std::unique_ptr<DemoDvr> demo;
    if (options.demo) {
        demo = std::make_unique<DemoDvr>();
        if (!demo->Start(&error)) {
            std::fprintf(stderr, "tavik-viewer: %s\n", error.c_str());
            return 1;
        }
        // The simulator's home folder replaces any home from the options, so the paths below point
        // into it.
        options.home = demo->home();
        std::printf("demo: DVR simulator on 127.0.0.1:%u, home folder %s\n", demo->port(),
                    demo->home().c_str());
        std::fflush(stdout);
    }
    const AppPaths paths =
        options.home.empty() ? AppPaths::FromEnvironment() : AppPaths::ForHome(options.home);

    // Every option is ours; Qt is given none.
    int qtArgc = 1;
    // Qt is given only the program name. QApplication requires argc and argv to stay valid for its
    // whole life, which holds because both live in main.
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("tavik-viewer"));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("tavik-viewer"));

    // The wall mode returns from inside this branch, so the live view window is never created. An
    // unknown layout name exits with 2, like a usage error.
    if (options.wall) {
        WallWindow wall(paths);
        if (!options.wallLayout.empty() &&
            !wall.ChooseLayout(QString::fromLocal8Bit(options.wallLayout))) {
            std::fprintf(stderr, "tavik-viewer: no wall layout is saved as '%s' (in %s)\n",
                         options.wallLayout.c_str(), paths.WallFile().c_str());
            return 2;
        }
        wall.show();
        closeOnSignal.Watch(&wall);
        return QApplication::exec();
    }
    // Declared after the demo, so it is destroyed before it.
    LiveViewWindow window(paths, options.screenWidth, options.screenHeight);
    ViewerController::LinkPolicy policy;
    policy.reconnect = options.reconnect;
    policy.lowLatency = options.lowLatency;
    window.controller().SetLinkPolicy(policy);
    window.show();
    closeOnSignal.Watch(&window);
    // Declared after the window, so it is destroyed first, while the window it refers to still
    // exists.
    std::unique_ptr<DemoScreenshot> screenshot;
    if (!options.screenshot.empty()) {
        screenshot =
            std::make_unique<DemoScreenshot>(window, QString::fromLocal8Bit(options.screenshot));
    }
    return QApplication::exec();
}
