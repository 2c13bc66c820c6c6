// The frames the simulator received, read back from its JSON-lines frame log: the
// witness of what the window sent.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tavik::test {

// Payloads (lower-case hex) of the frames of one type, in the order they came.
inline std::vector<std::string> LoggedPayloads(const std::string& logPath, int type) {
    std::vector<std::string> payloads;
    std::ifstream in(logPath);
    const std::string typeTag = "\"type\":";
    const std::string payloadTag = "\"payload\":\"";
    for (std::string line; std::getline(in, line);) {
        const size_t t = line.find(typeTag);
        const size_t p = line.find(payloadTag);
        // A line still being written has no end yet.
        if (t == std::string::npos || p == std::string::npos || line.back() != '}' ||
            std::atoi(line.c_str() + t + typeTag.size()) != type) {
            continue;
        }
        const size_t start = p + payloadTag.size();
        payloads.push_back(line.substr(start, line.find('"', start) - start));
    }
    return payloads;
}

}  // namespace tavik::test
