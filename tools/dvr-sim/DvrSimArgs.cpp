/*
 * Turns the simulator's command line into DvrSimOptions plus the program's own settings: help,
 * version, verbose and the talk-back WAV path. ParseDvrSimArgs walks the arguments once, splitting
 * --name=value and handling flags. Any name outside kValueOptions is rejected before a value is
 * taken; otherwise the value is range-checked with ParseLong or matched against a few words, and
 * ParseMac reads the MAC. Only options that are named get written, so everything else keeps the
 * value out already held, and a repeated option keeps its last value. The first bad argument stops
 * parsing with a message in error.
 */
#include "DvrSimArgs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "SimSender.h"
#include "platform/TcpListener.h"

namespace tavik::sim {

namespace {

// strtol skips leading spaces and takes a sign, so " 5" and "+5" pass. errno catches an
// out-of-range number, and the end check rejects trailing text such as "12x". out is written only
// on success.
bool ParseLong(const std::string& text, long min, long max, long* out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == nullptr || *end != '\0' || v < min || v > max) {
        return false;
    }
    *out = v;
    return true;
}

bool ParseMac(const std::string& text, std::array<uint8_t, 6>* mac) {
    // Exactly 12 hex digits in either case, two per byte, the first being the high nibble: "1f"
    // gives 1 * 16 + 15 = 31. On a bad digit, the bytes before it have already been written.
    if (text.size() != 12) {
        return false;
    }
    for (size_t i = 0; i < 6; ++i) {
        int value = 0;
        for (size_t j = 0; j < 2; ++j) {
            const char c = text[i * 2 + j];
            int v;
            if (c >= '0' && c <= '9') {
                v = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                v = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                v = c - 'A' + 10;
            } else {
                return false;
            }
            value = value * 16 + v;
        }
        (*mac)[i] = static_cast<uint8_t>(value);
    }
    return true;
}

// Every option that takes a value; ParseDvrSimArgs handles each.
constexpr std::string_view kValueOptions[] = {
    "--port",
    "--address",
    "--log",
    "--talk-wav",
    "--channels",
    "--login-result",
    "--model",
    "--standard",
    "--size",
    "--fps",
    "--audio-clock-skew",
    "--max-viewers",
    "--ip-server-address",
    "--ip-server-port",
    "--mac",
    "--garbage",
    "--bad-crc-every",
    "--oversized-every",
    "--close-after",
    "--stall-after",
};

}  // namespace

// The defaults named here are not set by ParseDvrSimArgs, which writes only the options given.
const char* DvrSimUsage() {
    return "Usage: tavik-dvr-sim [OPTIONS]\n"
           "\n"
           "A DVR on the loopback interface for trying and testing the viewer.\n"
           "\n"
           "  --port N              port to listen on (default 5400; 0 picks a free one and\n"
           "                        prints \"listening on 127.0.0.1:N\" first)\n"
           "  --address A           loopback address to listen on (default 127.0.0.1)\n"
           "  --log FILE            write every frame received as one JSON line\n"
           "  --talk-wav FILE       append the talk-back sound of every viewer to FILE\n"
           "                        (8 kHz mono 16-bit WAV, created afresh at start)\n"
           "  --channels N          channel count in the login reply, 0..127 (default 4)\n"
           "  --login-result N      result byte of the login reply, -128..127 (default 1)\n"
           "  --model N             DVR model in the format byte, 0..15 (default 1)\n"
           "  --standard pal|ntsc   video standard in the format byte (default pal)\n"
           "  --fps N               video frames per second, 1..60 (default 25)\n"
           "  --audio-clock-skew PPM\n"
           "                        how much faster the sound's sample clock runs than real\n"
           "                        time, in millionths, -100000..100000 (default 0; 1000\n"
           "                        is 0.1 % fast: a payload every 191.8 ms, not 192)\n"
           "  --size cif|d1         picture size: 352x288 or 720x576 (240 or 480 lines\n"
           "                        with --standard ntsc; default cif)\n"
           "  --max-viewers N       viewers served at once, 1..1000 (default 32)\n"
           "  --ip-server           also answer IP-server lookups\n"
           "  --ip-server-address A\n"
           "                        loopback address of the IP server (default 127.0.0.1)\n"
           "  --ip-server-port N    port of the IP server (default 12333)\n"
           "  --mac HEX12           this DVR's MAC for the IP server (default 0254564B0001)\n"
           "\n"
           "Misbehaviour, for testing a viewer:\n"
           "  --garbage N           N junk bytes (0..1024) before every frame\n"
           "  --bad-crc-every K     a wrong CRC on every K-th frame\n"
           "  --oversized-every K   a header announcing 1025 bytes before every K-th frame\n"
           "  --media-before-login  a video frame and audio payload before the login reply\n"
           "  --close-after N       hang up after N frames sent\n"
           "  --stall-after N       send nothing more after N frames\n"
           "\n"
           "  --verbose             log connections and every frame received on stderr\n"
           "  --help                show this text\n"
           "  --version             show the version\n"
           "\n"
           "Runs until interrupted (SIGINT or SIGTERM).\n"
           "\n"
           "Exit codes:\n"
           "  0  stopped cleanly\n"
           "  1  could not start (port taken, log not writable)\n"
           "  2  bad command line\n";
}

bool ParseDvrSimArgs(const std::vector<std::string>& args, DvrSimCommandLine* out,
                     std::string* error) {
    DvrSimOptions& o = out->options;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        const size_t eq = name.find('=');
        // Only arguments beginning with -- are split, at the first =: "--port=0" gives --port and
        // 0, and a value may itself hold =. Any other argument is checked whole.
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // Flags first; everything else takes a value.
        if (name == "--help" || name == "--version" || name == "--verbose" ||
            name == "--ip-server" || name == "--media-before-login") {
            // A flag written as --verbose=1 is refused.
            if (hasValue) {
                *error = name + " takes no value";
                return false;
            }
            // Help and version are only recorded. Parsing goes on, so a later bad argument still
            // fails the whole line.
            if (name == "--help") {
                out->help = true;
            } else if (name == "--version") {
                out->version = true;
            } else if (name == "--verbose") {
                out->verbose = true;
            } else if (name == "--ip-server") {
                o.ipServer = true;
            } else {
                o.faults.mediaBeforeLogin = true;
            }
            continue;
        }
        // A bare word here is not the value of any option, since values are consumed together with
        // their names.
        if (name.rfind("--", 0) != 0) {
            *error = "unexpected argument '" + name + "'";
            return false;
        }
        // Named before its value is looked for: an unknown option would otherwise be said
        // to need one, or swallow the next option as its value.
        if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) ==
            std::end(kValueOptions)) {
            *error = "unknown option " + name;
            return false;
        }
        // Without =, the next argument is the value whatever it looks like, and it is consumed so
        // the loop skips it.
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        // n holds the number the lambda last accepted; each branch reads it right after the call.
        long n = 0;
        auto number = [&](long min, long max) {
            if (ParseLong(value, min, max, &n)) {
                return true;
            }
            *error = name + " wants a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not '" + value + "'";
            return false;
        };
        // target changes only when TcpListener::IsLoopback accepts the text.
        auto loopback = [&](std::string* target) {
            if (TcpListener::IsLoopback(value.c_str())) {
                *target = value;
                return true;
            }
            *error = name + " wants a loopback address 127.x.y.z, not '" + value + "'";
            return false;
        };
        // Each name in kValueOptions has a branch in this chain. A name added there without a
        // branch here would have its value taken and ignored.
        if (name == "--port") {
            if (!number(0, 65535))
                return false;
            o.port = static_cast<uint16_t>(n);
        } else if (name == "--address") {
            if (!loopback(&o.address))
                return false;
        } else if (name == "--log") {
            // An empty value reaches these checks from --log= with nothing after it, or from an
            // empty next argument.
            if (value.empty()) {
                *error = "--log needs a file name";
                return false;
            }
            o.logPath = value;
        } else if (name == "--talk-wav") {
            if (value.empty()) {
                *error = "--talk-wav needs a file name";
                return false;
            }
            out->talkWavPath = value;
        } else if (name == "--channels") {
            if (!number(0, 127))
                return false;
            o.channels = static_cast<int>(n);
        } else if (name == "--login-result") {
            if (!number(-128, 127))
                return false;
            // The range is exactly that of int8_t, so the cast keeps the value.
            o.loginResult = static_cast<int8_t>(n);
        } else if (name == "--model") {
            if (!number(0, 15))
                return false;
            o.model = static_cast<uint8_t>(n);
        } else if (name == "--standard") {
            if (value == "pal") {
                // pal is stored as 0 and ntsc as 1. Matching is exact, so PAL in capitals is
                // refused.
                o.standard = 0;
            } else if (value == "ntsc") {
                o.standard = 1;
            } else {
                *error = "--standard wants pal or ntsc, not '" + value + "'";
                return false;
            }
        } else if (name == "--size") {
            if (value == "cif") {
                // cif is stored as resolution code 2, d1 as 0.
                o.resolutionCode = 2;
            } else if (value == "d1") {
                o.resolutionCode = 0;
            } else {
                *error = "--size wants cif or d1, not '" + value + "'";
                return false;
            }
        } else if (name == "--fps") {
            if (!number(1, 60))
                return false;
            o.fps = static_cast<int>(n);
        } else if (name == "--audio-clock-skew") {
            // Bounded by AudioSource::kMaxClockSkewPpm, so DueMs divides by 8000 * (1000000 +
            // skew), with the second factor between 900000 and 1100000 and never 0. With a skew of
            // 1000, the payload starting at sample 1,536 is due at 1536000000000 / 8008000000,
            // truncated to 191 ms.
            if (!number(-AudioSource::kMaxClockSkewPpm, AudioSource::kMaxClockSkewPpm))
                return false;
            o.audioClockSkewPpm = static_cast<int>(n);
        } else if (name == "--max-viewers") {
            if (!number(1, 1000))
                return false;
            o.maxViewers = static_cast<int>(n);
        } else if (name == "--ip-server-address") {
            if (!loopback(&o.ipServerAddress))
                return false;
        } else if (name == "--ip-server-port") {
            if (!number(0, 65535))
                return false;
            o.ipServerPort = static_cast<uint16_t>(n);
        } else if (name == "--mac") {
            // ParseMac may have written part of o.mac before failing; the line is refused anyway.
            if (!ParseMac(value, &o.mac)) {
                *error = "--mac wants 12 hexadecimal digits, not '" + value + "'";
                return false;
            }
        } else if (name == "--garbage") {
            // The limit is the sender's own constant, so the two cannot disagree.
            if (!number(0, SimSender::kMaxGarbageBytes))
                return false;
            o.faults.garbageBytes = static_cast<int>(n);
        } else if (name == "--bad-crc-every") {
            // 1 gives every frame a wrong CRC, 2 every second frame.
            if (!number(1, 1000000))
                return false;
            o.faults.badCrcEvery = static_cast<int>(n);
        } else if (name == "--oversized-every") {
            if (!number(1, 1000000))
                return false;
            o.faults.oversizedEvery = static_cast<int>(n);
        } else if (name == "--close-after") {
            // The largest value, 1000000000, still fits an int.
            if (!number(1, 1000000000))
                return false;
            o.faults.closeAfterFrames = static_cast<int>(n);
        } else if (name == "--stall-after") {
            if (!number(1, 1000000000))
                return false;
            o.faults.stallAfterFrames = static_cast<int>(n);
        }
    }
    // True even when --help or --version was seen; the caller acts on those flags.
    return true;
}

}  // namespace tavik::sim
