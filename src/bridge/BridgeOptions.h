// What tavik-bridge is told on its command line, and how it is read.
#pragma once

#include <cstdint>
#include <string>

namespace tavik::bridge {

struct BridgeOptions {
    static constexpr uint16_t kDefaultPort = 8554;
    static constexpr uint32_t kDefaultGraceMs = 10000;

    std::string home;  // empty: the viewer's usual configuration folder
    bool list = false;
    bool demo = false;
    bool help = false;
    bool version = false;
    std::string listenAddress = "127.0.0.1";
    uint16_t listenPort = kDefaultPort;  // 0: any free port
    std::string user;                    // empty: no authentication
    std::string passwordFile;
    std::string password;  // read from passwordFile by ParseBridgeArgs
    // How long a DVR link stays up after its last client has left.
    uint32_t graceMs = kDefaultGraceMs;
    bool verbose = false;
};

// What --help prints: the usage line, what the program does, every option, the exit codes.
const char* BridgeHelpText();

// Reads argv[1..argc) into options, reading the password file as well. False with a
// one-line reason in error for an unknown option, a missing or bad value, a user without
// a password file (or the other way round), or a password file that cannot be read.
bool ParseBridgeArgs(int argc, const char* const* argv, BridgeOptions* options, std::string* error);

// "ADDR:PORT" into its parts: a dotted IPv4 address and a port 0..65535. False otherwise.
bool ParseListenAddress(const std::string& text, std::string* address, uint16_t* port);

// Whether address (dotted IPv4) lies in 127.0.0.0/8.
bool IsLoopbackAddress(const std::string& address);

}  // namespace tavik::bridge
