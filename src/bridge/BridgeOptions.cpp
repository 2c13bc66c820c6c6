/*
 * Turns tavik-bridge's command line into BridgeOptions and holds its help text. ParseBridgeArgs
 * walks argv once, setting flags and checking each value with ParseNumber or ParseListenAddress as
 * it goes. Unless help or version was asked for, it then checks that user and password file come
 * as a pair and reads the password with ReadPassword. Any failure stops parsing at once with a
 * one-line reason in error, and options already set stay set.
 */
#include "bridge/BridgeOptions.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace tavik::bridge {

namespace {

// The grace time's bounds: long enough to be a number a user types, short enough that a
// forgotten link goes in a day.
constexpr uint32_t kMaxGraceMs = 24u * 60 * 60 * 1000;
// A password file holds one line; anything much longer is not one.
constexpr std::streamsize kMaxPasswordFileBytes = 4096;

// Accepts only a plain decimal number from 0 to max. The first character must be a digit, because
// strtoull would otherwise skip spaces and accept a sign, and "-1" would wrap to a huge value.
// errno catches overflow and *end rejects trailing text. With max 65535, "8554" gives 8554, while
// "8554x", "70000" and "" fail. value is written only on success.
bool ParseNumber(const char* text, uint64_t max, uint64_t* value) {
    if (text == nullptr || *text < '0' || *text > '9') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed > max) {
        return false;
    }
    *value = parsed;
    return true;
}

bool ReadPassword(const std::string& path, std::string* password, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the password file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    // One byte more than the limit is asked for: getting that extra byte is how a file over 4096
    // bytes is told from one of exactly 4096.
    text.resize(kMaxPasswordFileBytes + 1);
    in.read(text.data(), kMaxPasswordFileBytes + 1);
    // A short read at end of file sets failbit, not badbit, so only bad() means the read failed;
    // gcount then says how much arrived.
    if (in.bad()) {
        *error = "cannot read the password file " + path;
        return false;
    }
    text.resize(static_cast<size_t>(in.gcount()));
    if (static_cast<std::streamsize>(text.size()) > kMaxPasswordFileBytes) {
        *error = "the password file " + path + " is too long for a password";
        return false;
    }
    // The first line is the password; an editor's line end is not part of it.
    const size_t lineEnd = text.find_first_of("\r\n");
    // For example, "secret" followed by CR LF keeps "secret". A file that starts with a line end
    // is left empty and is refused below.
    if (lineEnd != std::string::npos) {
        text.resize(lineEnd);
    }
    if (text.empty()) {
        *error = "the password file " + path + " holds no password";
        return false;
    }
    *password = text;
    return true;
}

}  // namespace

const char* BridgeHelpText() {
    return "Usage: tavik-bridge [OPTIONS]\n"
           "Serves every channel of every DVR in the DVR list as standard RTSP:\n"
           "rtsp://HOST:PORT/NAME/CHANNEL, and rtsp://HOST:PORT/N/CHANNEL for the N-th DVR\n"
           "of the list. A DVR's link is made when its first client comes and closed a\n"
           "while after its last one has gone.\n"
           "\n"
           "  --home DIR            read DIR/setup.bin instead of the viewer's usual one\n"
           "  --list                print every URL and exit\n"
           "  --demo                serve a simulated DVR started in this process\n"
           "  --listen ADDR:PORT    listen there (default 127.0.0.1:8554; port 0: any\n"
           "                        free one)\n"
           "  --user NAME           ask clients for this user name (needs\n"
           "                        --password-file)\n"
           "  --password-file FILE  the password for --user, the first line of FILE\n"
           "  --grace-ms MS         keep a DVR link this long after its last client left\n"
           "                        (default 10000)\n"
           "  --verbose             log link and client events\n"
           "  --help                show this text\n"
           "  --version             show the version\n"
           "\n"
           "Runs until interrupted (SIGINT or SIGTERM).\n"
           "\n"
           "Exit codes:\n"
           "  0  stopped cleanly\n"
           "  1  could not start (the DVR list unreadable, the address taken)\n"
           "  2  bad command line\n";
}

bool ParseListenAddress(const std::string& text, std::string* address, uint16_t* port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    const std::string host = text.substr(0, colon);
    in_addr parsed{};
    uint64_t number = 0;
    if (inet_pton(AF_INET, host.c_str(), &parsed) != 1 ||
        !ParseNumber(text.c_str() + colon + 1, 65535, &number)) {
        return false;
    }
    *address = host;
    *port = static_cast<uint16_t>(number);
    return true;
}

bool IsLoopbackAddress(const std::string& address) {
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127;
}

bool ParseBridgeArgs(int argc, const char* const* argv, BridgeOptions* options,
                     std::string* error) {
    // Options apply in argv order, so a repeated option keeps its last value. value takes the next
    // argument and moves i past it, or fails when the option is the last argument.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](const char** out) {
            if (i + 1 >= argc) {
                *error = arg + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        const char* text = nullptr;
        if (arg == "--help" || arg == "-h") {
            options->help = true;
        } else if (arg == "--version") {
            options->version = true;
        } else if (arg == "--list") {
            options->list = true;
        } else if (arg == "--demo") {
            options->demo = true;
        } else if (arg == "--verbose") {
            options->verbose = true;
        } else if (arg == "--home") {
            if (!value(&text)) {
                return false;
            }
            // An empty home already means the usual folder, so an empty value is refused.
            if (*text == '\0') {
                *error = "--home needs a folder";
                return false;
            }
            options->home = text;
        } else if (arg == "--listen") {
            if (!value(&text)) {
                return false;
            }
            if (!ParseListenAddress(text, &options->listenAddress, &options->listenPort)) {
                *error = std::string(
                             "--listen wants ADDR:PORT (an IPv4 address and a port "
                             "0..65535), not ") +
                         text;
                return false;
            }
        } else if (arg == "--user") {
            if (!value(&text)) {
                return false;
            }
            if (*text == '\0' || std::strchr(text, ':') != nullptr) {
                *error = "--user needs a name without ':'";
                return false;
            }
            options->user = text;
        } else if (arg == "--password-file") {
            if (!value(&text)) {
                return false;
            }
            options->passwordFile = text;
        } else if (arg == "--grace-ms") {
            uint64_t number = 0;
            if (!value(&text)) {
                return false;
            }
            // Bounded by kMaxGraceMs (86,400,000), which also keeps the cast to uint32_t exact.
            if (!ParseNumber(text, kMaxGraceMs, &number)) {
                *error = std::string("--grace-ms wants milliseconds 0..") +
                         std::to_string(kMaxGraceMs) + ", not " + text;
                return false;
            }
            options->graceMs = static_cast<uint32_t>(number);
        } else {
            *error = "unknown option " + arg + " (see --help)";
            return false;
        }
    }
    // Help and version are answered without the pairing check or the password file read, so --help
    // works beside a bad --user.
    if (options->help || options->version) {
        return true;
    }
    // Exactly one of the two given is an error; both empty means no authentication.
    if (options->user.empty() != options->passwordFile.empty()) {
        *error = "--user and --password-file go together";
        return false;
    }
    // The file is read only after the whole line is parsed, so --password-file may come before or
    // after --user.
    if (!options->passwordFile.empty() &&
        !ReadPassword(options->passwordFile, &options->password, error)) {
        return false;
    }
    return true;
}

}  // namespace tavik::bridge
