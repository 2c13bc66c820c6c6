/*
 * Turns the viewer's argument words into a ViewerOptions and supplies the --help text. Each word
 * beginning with "--" is split at its first '=', and its name is matched against the known
 * options. Flags refuse a value; value options take it from after the '=' or from the next word.
 * The first bad word stops parsing with a message in *error. Rules that join several options are
 * checked only after every word is read.
 */
#include "viewer/ViewerOptions.h"

#include <cstdlib>

namespace tavik::viewer {

namespace {

// "WxH" with both sides within the limits.
bool ParseScreen(const std::string& text, int* width, int* height) {
    // The first x or X splits the text: "480x800" gives "480" and "800", while "480x8x0" leaves
    // "8x0", which the digit check below refuses.
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) {
        return false;
    }
    int sides[2] = {0, 0};
    const std::string parts[2] = {text.substr(0, x), text.substr(x + 1)};
    for (int i = 0; i < 2; ++i) {
        const std::string& part = parts[i];
        // Digits only, so signs and spaces are refused; at most five digits keeps atoi within int,
        // and the range check then refuses e.g. "99999".
        if (part.empty() || part.size() > 5 ||
            part.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        sides[i] = std::atoi(part.c_str());
        // Each side must be 120 to 8192, so "100x800" fails on its width; the outputs are written
        // only after both sides pass, so on failure the options keep their earlier size.
        if (sides[i] < ViewerOptions::kMinScreenSide || sides[i] > ViewerOptions::kMaxScreenSide) {
            return false;
        }
    }
    *width = sides[0];
    *height = sides[1];
    return true;
}

}  // namespace

ParseResult ParseViewerOptions(const std::vector<std::string>& args, ViewerOptions* options,
                               std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        const size_t equals = name.find('=');
        // A prefix test: only "--" words are split, so "-h=1" stays whole and ends up unknown;
        // "--home=" gives an empty value with hasValue set, which takeValue then refuses.
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
        // For on/off options: "--demo=1" fails with "--demo takes no value".
        const auto flag = [&](bool* target) {
            if (hasValue) {
                *error = name + " takes no value";
                return false;
            }
            *target = true;
            return true;
        };
        // Without '=', the next word is consumed and i advanced past it, whatever it looks like:
        // "--home --demo" makes the home "--demo". A value that ends up empty is refused.
        const auto takeValue = [&](const char* what) {
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    *error = name + " needs " + what;
                    return false;
                }
                value = args[++i];
            }
            if (value.empty()) {
                *error = name + " needs " + what;
                return false;
            }
            return true;
        };
        // Returns before later words are read, so a bad word after --help goes unreported and
        // options may be partly filled.
        if (name == "--help" || name == "-h") {
            return ParseResult::Help;
        }
        if (name == "--version") {
            return ParseResult::Version;
        }
        if (name == "--demo") {
            if (!flag(&options->demo)) {
                return ParseResult::Error;
            }
        } else if (name == "--wall") {
            options->wall = true;
            // The layout's name is optional: a next word that is no option is it.
            if (!hasValue && i + 1 < args.size() && args[i + 1].rfind("-", 0) != 0) {
                value = args[++i];
                hasValue = true;
            }
            if (hasValue && value.empty()) {
                *error = "--wall= needs a layout's name";
                return ParseResult::Error;
            }
            options->wallLayout = value;
        } else if (name == "--low-latency") {
            if (!flag(&options->lowLatency)) {
                return ParseResult::Error;
            }
        } else if (name == "--verbose") {
            if (!flag(&options->verbose)) {
                return ParseResult::Error;
            }
        } else if (name == "--no-reconnect") {
            // A throwaway target, only so that flag() refuses "--no-reconnect=..."; the option
            // itself turns reconnect off.
            bool off = false;
            if (!flag(&off)) {
                return ParseResult::Error;
            }
            options->reconnect = false;
        } else if (name == "--home") {
            if (!takeValue("a folder")) {
                return ParseResult::Error;
            }
            options->home = value;
        } else if (name == "--screen") {
            if (!takeValue("a size such as 480x800")) {
                return ParseResult::Error;
            }
            if (!ParseScreen(value, &options->screenWidth, &options->screenHeight)) {
                *error = "--screen needs WIDTHxHEIGHT, each " +
                         std::to_string(ViewerOptions::kMinScreenSide) + " to " +
                         std::to_string(ViewerOptions::kMaxScreenSide) + " pixels, not '" + value +
                         "'";
                return ParseResult::Error;
            }
        } else if (name == "--audio-out") {
            if (!takeValue("a device name (or none)")) {
                return ParseResult::Error;
            }
            options->audioOut = value;
        } else if (name == "--audio-in") {
            if (!takeValue("a device name (or none)")) {
                return ParseResult::Error;
            }
            options->audioIn = value;
        } else if (name == "--screenshot") {
            if (!takeValue("a file name")) {
                return ParseResult::Error;
            }
            options->screenshot = value;
        } else {
            *error = "unknown option '" + args[i] + "'";
            return ParseResult::Error;
        }
    }
    // Checked after the loop, so the order of words does not matter: "--screenshot f --demo"
    // passes.
    if (!options->screenshot.empty() && !options->demo) {
        *error = "--screenshot works only with --demo";
        return ParseResult::Error;
    }
    if (!options->screenshot.empty() && options->wall) {
        *error = "--screenshot works only with the window, not with --wall";
        return ParseResult::Error;
    }
    return ParseResult::Ok;
}

const char* ViewerUsage() {
    return "Usage: tavik-viewer [OPTIONS]\n"
           "\n"
           "Live viewer for networked DVRs.\n"
           "\n"
           "  --home DIR         keep setup.bin in DIR and snapshots in DIR/Picture\n"
           "                     (default: ~/.config/tavik-viewer and\n"
           "                     ~/Pictures/Tavik Viewer)\n"
           "  --screen WxH       size of the window's content, as the screen of a handheld\n"
           "                     (default 480x800; 480x640, 240x400 and 240x320 have\n"
           "                     layouts of their own, every other size the smallest one)\n"
           "  --audio-out NAME   sound output device (ALSA name; default \"default\";\n"
           "                     \"none\" for no sound)\n"
           "  --audio-in NAME    microphone for talk-back, likewise\n"
           "  --demo             start a simulated DVR on this computer (127.0.0.1) with a\n"
           "                     throwaway home folder that lists it as \"Demo DVR\"\n"
           "  --screenshot FILE  with --demo: press Connect, save a PNG of the window to\n"
           "                     FILE once pictures have come, and end\n"
           "  --wall [NAME]      open the camera wall alone, with the layout saved as NAME\n"
           "                     (default: the one on show when it was last closed)\n"
           "  --low-latency      show each picture as soon as it is in, not once the next\n"
           "                     frame has come (the wall always does)\n"
           "  --no-reconnect     when the link to the DVR is lost, only say so in the status\n"
           "                     line (default: make it again after 1, 2, 4 ... 30 s, with\n"
           "                     the channel, listening and talk-back as they were)\n"
           "  --verbose          debug messages of the link and the media on stderr\n"
           "  --help             show this text\n"
           "  --version          show the version\n"
           "\n"
           "Exit codes:\n"
           "  0  closed normally\n"
           "  1  could not start (no display, no demo DVR, no screenshot)\n"
           "  2  bad command line\n";
}

}  // namespace tavik::viewer
