// A fresh folder under /tmp for one test, removed with everything in it afterwards, and
// whole-file helpers for what tests put there.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavik::test {

// mkdtemp replaces the XXXXXX in pattern in place and creates the folder; when it fails, path_
// stays empty and the destructor removes nothing.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/tavik-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made != nullptr ? made : "";
    }
    ~TempDir() {
        if (!path_.empty()) {
            // The error_code overload of remove_all reports failures in ignored instead of
            // throwing, so the destructor cannot throw.
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
        // trunc replaces any earlier content; a failed open or write is not reported.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // A missing file gives an empty vector; istreambuf_iterator copies raw bytes without skipping
    // whitespace.
    static std::vector<uint8_t> ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};

}  // namespace tavik::test
