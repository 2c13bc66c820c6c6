/*
 * Builds recording file names from a DVR stamp, and claims a free numbered form of a path by
 * creating it exclusively.
 */
#include "media/RecordingFileName.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavik {

namespace {

// Enough for a folder that already holds a recording of the same second from each of
// many viewers; beyond it something is wrong with the folder.
constexpr int kMaxNumber = 9999;

// Out-of-range fields become 0 so each %02d prints exactly two digits; -5 would otherwise print as
// "-5".
int TwoDigits(int8_t value) {
    return value >= 0 && value <= 99 ? value : 0;
}

}  // namespace

std::string RecordingFileName::ForStamp(const int8_t stamp[7], const std::string& extension) {
    // Room for "Dvr-", fourteen digits and the terminator, 19 bytes in all.
    char name[32];
    std::snprintf(name, sizeof name, "Dvr-%02d%02d%02d%02d%02d%02d%02d", TwoDigits(stamp[0]),
                  TwoDigits(stamp[1]), TwoDigits(stamp[2]), TwoDigits(stamp[3]),
                  TwoDigits(stamp[4]), TwoDigits(stamp[5]), TwoDigits(stamp[6]));
    return name + extension;
}

std::string RecordingFileName::Numbered(const std::string& path, int number) {
    if (number == 0) {
        return path;
    }
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot counts as the extension only after the last slash and not as the name's first
    // character; with no slash, slash + 1 wraps to 0. Example: "r/a.mkv" with 2 gives "r/a-2.mkv",
    // while "r/.mkv" gives "r/.mkv-2".
    const size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                          ? dot
                          : path.size();
    return path.substr(0, at) + "-" + std::to_string(number) + path.substr(at);
}

std::string RecordingFileName::Claim(const std::string& path, std::string* error) {
    for (int number = 0; number <= kMaxNumber; ++number) {
        const std::string candidate = Numbered(path, number);
        // O_EXCL makes creation fail with EEXIST when the name exists, so the check and the claim
        // are one step; the empty file stays behind as the claim.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Any other error ends the search at once instead of trying further numbers.
        if (errno != EEXIST) {
            *error = "cannot create " + candidate + ": " + std::strerror(errno);
            return "";
        }
    }
    *error = "cannot create " + path + ": " + std::to_string(kMaxNumber) +
             " files of that name are there already";
    return "";
}

}  // namespace tavik
