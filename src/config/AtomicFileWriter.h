// Replaces a file so that a reader, or a crash at any moment, sees either the whole old
// file or the whole new one: the bytes go to PATH.tmp beside it, reach the disk, and are
// then renamed over PATH.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

class AtomicFileWriter {
public:
    // True when path now holds bytes with the given mode. On false (logged) path is as
    // it was and no temporary file is left behind.
    static bool Write(const std::string& path, const std::vector<uint8_t>& bytes, mode_t mode);

    static std::string TemporaryPath(const std::string& path) { return path + ".tmp"; }
};

}  // namespace tavik
