// The command line of tavik-dvr-sim, parsed into DvrSimOptions. Kept apart from main
// so the rules (ranges, loopback only, clear messages) can be tested directly.
#pragma once

#include <string>
#include <vector>

#include "DvrSimOptions.h"

namespace tavik::sim {

struct DvrSimCommandLine {
    DvrSimOptions options;
    bool verbose = false;
    std::string talkWavPath;  // empty: talk-back is only logged
    bool help = false;
    bool version = false;

    DvrSimCommandLine() { options.port = kDefaultPort; }
    static constexpr uint16_t kDefaultPort = 5400;
};

// args without the program name. False with a one-line message in *error for an
// unknown option, a missing value or a value out of range.
bool ParseDvrSimArgs(const std::vector<std::string>& args, DvrSimCommandLine* out,
                     std::string* error);
const char* DvrSimUsage();

}  // namespace tavik::sim
