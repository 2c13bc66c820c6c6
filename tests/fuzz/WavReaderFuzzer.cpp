// Any bytes as a WAV file, read through the program's one WAV reading function. A file
// it takes yields no more samples than its bytes hold; one it refuses says why.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/WavFile.h"

namespace {

constexpr size_t kRiffAndFormatBytes = 12 + 8 + 16 + 8;  // the least a readable file has

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "WAV fuzzer: %s\n", what);
    std::abort();
}

// The input as a file in memory, named by a path the reader can open.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) {
        fd_ = memfd_create("wav-input", MFD_CLOEXEC);
        if (fd_ < 0) {
            Fail("no memory file");
        }
        size_t done = 0;
        while (done < size) {
            const ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0) {
                Fail("the input could not be written");
            }
            done += static_cast<size_t>(n);
        }
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_ = -1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const MemoryFile file(data, size);
    std::vector<int16_t> samples;
    std::string error;
    if (tavik::WavFile::Read(file.path(), samples, error)) {
        if (size < kRiffAndFormatBytes || samples.size() * 2 > size - kRiffAndFormatBytes) {
            Fail("more samples than the file holds");
        }
    } else if (error.empty()) {
        Fail("a refused file without a reason");
    }
    return 0;
}
