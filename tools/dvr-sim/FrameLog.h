// The record of every frame the simulator received, one JSON object per line:
//   {"time":1702400000.123,"viewer":1,"type":24,"subtype":0,"payload":"00010101"}
// time is Unix time in seconds with milliseconds; viewer numbers the connections from
// 1. Each line is flushed as it is written, so a test can read the file while the
// simulator runs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace tavik::sim {

class FrameLog {
public:
    FrameLog() = default;
    ~FrameLog();
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;

    // Creates (or empties) the file. False when it cannot be opened.
    bool Open(const std::string& path);
    void Close();
    void Write(int viewer, uint8_t type, uint8_t subtype, const uint8_t* payload, int length);

private:
    std::mutex lock_;            // sessions write from their own receive threads
    std::FILE* file_ = nullptr;  // guarded by lock_
    std::string line_;           // guarded by lock_; reused so a line costs no allocation
};

}  // namespace tavik::sim
