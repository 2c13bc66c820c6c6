// The frames the simulator received, read back from its JSON-lines frame log: the
// witness of what the window sent.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tavik::test {

struct LoggedFrame {
    int viewer;  // the simulator's number of the connection it came on, from 1
    int type;
    std::string payload;  // lower-case hex
};

// Every frame logged, in the order they came.
inline std::vector<LoggedFrame> LoggedFrames(const std::string& logPath) {
    std::vector<LoggedFrame> frames;
    std::ifstream in(logPath);
    const std::string viewerTag = "\"viewer\":";
    const std::string typeTag = "\"type\":";
    const std::string payloadTag = "\"payload\":\"";
    for (std::string line; std::getline(in, line);) {
        const size_t v = line.find(viewerTag);
        const size_t t = line.find(typeTag);
        const size_t p = line.find(payloadTag);
        // A line still being written has no end yet.
        if (v == std::string::npos || t == std::string::npos || p == std::string::npos ||
            line.back() != '}') {
            continue;
        }
        const size_t start = p + payloadTag.size();
        frames.push_back({std::atoi(line.c_str() + v + viewerTag.size()),
                          std::atoi(line.c_str() + t + typeTag.size()),
                          line.substr(start, line.find('"', start) - start)});
    }
    return frames;
}

// Payloads of the frames of one type, in the order they came.
inline std::vector<std::string> LoggedPayloads(const std::string& logPath, int type) {
    std::vector<std::string> payloads;
    for (const LoggedFrame& f : LoggedFrames(logPath)) {
        if (f.type == type) {
            payloads.push_back(f.payload);
        }
    }
    return payloads;
}

}  // namespace tavik::test
