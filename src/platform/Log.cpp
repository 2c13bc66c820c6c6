/*
 * Writes messages at or below the global level to stderr, each formatted into a 1024-byte line
 * that cuts anything longer. A lock keeps lines from different threads from interleaving.
 */
#include "platform/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace tavik {

namespace {
// By default only errors are written.
std::atomic<int> g_level{static_cast<int>(LogLevel::Error)};
std::mutex g_writeLock;  // keeps lines from different threads whole

void Write(LogLevel level, const char* prefix, const char* format, va_list args) {
    // Messages above the current level return before any formatting.
    if (static_cast<int>(level) > g_level.load(std::memory_order_relaxed)) {
        return;
    }
    char line[1024];
    // Formatting happens before the lock is taken, so only the write itself is serialized.
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> guard(g_writeLock);
    std::fprintf(stderr, "%s%s\n", prefix, line);
}
}  // namespace

void SetLogLevel(LogLevel level) { g_level.store(static_cast<int>(level)); }
LogLevel GetLogLevel() { return static_cast<LogLevel>(g_level.load()); }

void LogError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(LogLevel::Error, "error: ", format, args);
    va_end(args);
}

void LogInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(LogLevel::Info, "", format, args);
    va_end(args);
}

void LogDebug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(LogLevel::Debug, "debug: ", format, args);
    va_end(args);
}

}  // namespace tavik
