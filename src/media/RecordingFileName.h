// Names of recording files: after the DVR's stamp of their first picture, and never one
// that is already taken.
#pragma once

#include <cstdint>
#include <string>

namespace tavik {

class RecordingFileName {
public:
    // "Dvr-" + the stamp as YYYYMMDDhhmmss + extension. The stamp is the DVR's seven
    // bytes (year's first and last two digits, month, day, hour, minute, second); a
    // field outside 0..99 is written 00, so a name is always 14 digits whatever the DVR
    // sent.
    static std::string ForStamp(const int8_t stamp[7], const std::string& extension);

    // Creates the first of path, then path with -1, -2, ... before its extension, that
    // does not exist yet, as an empty file, so that nobody else takes the name, and
    // returns it. "" with a message in error when none could be created.
    static std::string Claim(const std::string& path, std::string* error);

    // path with "-" + number put before its extension (number 0: path itself).
    static std::string Numbered(const std::string& path, int number);
};

}  // namespace tavik
