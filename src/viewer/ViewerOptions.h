// The viewer's command line. Parsed before any window exists, so --help, --version and
// every mistake are answered without a display.
#pragma once

#include <string>
#include <vector>

namespace tavik::viewer {

struct ViewerOptions {
    static constexpr int kDefaultScreenWidth = 480;
    static constexpr int kDefaultScreenHeight = 800;
    static constexpr int kMinScreenSide = 120;
    static constexpr int kMaxScreenSide = 8192;

    std::string home;  // empty: the desktop user's usual folders
    int screenWidth = kDefaultScreenWidth;
    int screenHeight = kDefaultScreenHeight;
    std::string audioOut;  // empty: leave the sound device choice as it is
    std::string audioIn;
    bool demo = false;
    bool verbose = false;
    // A lost link to the DVR is made again by itself; --no-reconnect only says so.
    bool reconnect = true;
    // The window shows each picture as soon as its last byte is in, not once the next
    // frame has come.
    bool lowLatency = false;
    // The camera wall alone instead of the window, with wallLayout (empty: the last one).
    bool wall = false;
    std::string wallLayout;
    // With demo: press Connect, save the window's picture here once pictures have
    // come, and end.
    std::string screenshot;
};

enum class ParseResult { Ok, Help, Version, Error };

// Parses args (without the program name). On Error, *error says what was wrong.
ParseResult ParseViewerOptions(const std::vector<std::string>& args, ViewerOptions* options,
                               std::string* error);

// The --help text.
const char* ViewerUsage();

}  // namespace tavik::viewer
