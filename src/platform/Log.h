// The one logger for people: quiet by default, more with --verbose.
#pragma once

#include <cstdarg>

namespace tavik {

enum class LogLevel { Error = 0, Info = 1, Debug = 2 };

void SetLogLevel(LogLevel level);
LogLevel GetLogLevel();

// printf-style; written to stderr with a level prefix when the level is enabled.
void LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavik
