/*
 * Appends one JSON line per received frame to the file that Open creates and Close shuts; every
 * call takes lock_, so sessions' threads can share one FrameLog. Write builds the time stamp
 * before locking and drops the line when no file is open.
 */
#include "FrameLog.h"

#include <chrono>

namespace tavik::sim {

FrameLog::~FrameLog() {
    Close();
}

bool FrameLog::Open(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    if (file_ != nullptr) {
        std::fclose(file_);
    }
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
}

void FrameLog::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void FrameLog::Write(int viewer, uint8_t type, uint8_t subtype, const uint8_t* payload,
                     int length) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    char head[128];
    // Milliseconds split into whole seconds and a three-digit remainder: 5042 ms gives "5.042".
    std::snprintf(head, sizeof head,
                  "{\"time\":%lld.%03lld,\"viewer\":%d,\"type\":%u,\"subtype\":%u,\"payload\":\"",
                  ms / 1000, ms % 1000, viewer, type, subtype);
    std::lock_guard<std::mutex> guard(lock_);
    if (file_ == nullptr) {
        return;
    }
    line_.assign(head);
    for (int i = 0; i < length; ++i) {
        // Each byte becomes two lowercase hex digits, high nibble first (0x3C gives "3c"); a
        // length of 0 or less leaves the payload string empty.
        line_.push_back(kHex[payload[i] >> 4]);
        line_.push_back(kHex[payload[i] & 0x0F]);
    }
    line_.append("\"}\n");
    std::fwrite(line_.data(), 1, line_.size(), file_);
    std::fflush(file_);
}

}  // namespace tavik::sim
