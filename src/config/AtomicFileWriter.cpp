/*
 * Writes a file by way of a temporary sibling: the bytes go to the temporary path with the
 * requested mode, are flushed to disk, and only then are renamed over the target, after which the
 * containing folder is synced. A small note helper records the first failing step and its errno,
 * so one log line names what went wrong. Any failure removes the temporary file and leaves the
 * target untouched.
 */
#include "config/AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Log.h"

namespace tavik {

namespace {

// write may take fewer bytes than asked, so the loop advances by what was taken; an interrupted
// call is retried.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself durable. Failing here loses nothing already written, so it
// is not an error.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

bool AtomicFileWriter::Write(const std::string& path, const std::vector<uint8_t>& bytes,
                             mode_t mode) {
    const std::string tmp = TemporaryPath(path);
    // O_NOFOLLOW refuses a symbolic link planted at the temporary path; O_TRUNC drops any bytes
    // left there by an earlier attempt.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        LogError("cannot create %s: %s", tmp.c_str(), std::strerror(errno));
        return false;
    }
    const char* failed = nullptr;  // the first step that failed
    int error = 0;
    // Keeps only the first failure and its errno, since later steps would overwrite errno.
    auto note = [&](bool ok, const char* step) {
        if (!ok && failed == nullptr) {
            failed = step;
            error = errno;
        }
    };
    // A temporary file left by an earlier crash keeps its old mode through O_CREAT.
    note(::fchmod(fd, mode) == 0, "set the mode of");
    if (failed == nullptr) {
        note(WriteAll(fd, bytes.data(), bytes.size()), "write");
    }
    if (failed == nullptr) {
        note(::fsync(fd) == 0, "flush");
    }
    // Always runs so the descriptor is released even after a failure; its own failure counts only
    // when nothing failed before it.
    note(::close(fd) == 0, "close");
    if (failed == nullptr) {
        // Renamed only after fsync succeeded, so the target name never points at bytes not yet on
        // disk.
        note(::rename(tmp.c_str(), path.c_str()) == 0, "rename");
    }
    if (failed != nullptr) {
        LogError("cannot %s %s: %s", failed, tmp.c_str(), std::strerror(error));
        ::unlink(tmp.c_str());
        return false;
    }
    SyncFolder(FolderOf(path));
    return true;
}

}  // namespace tavik
