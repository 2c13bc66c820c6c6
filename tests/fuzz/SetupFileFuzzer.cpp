// Any bytes as setup.bin: the store loads them as the viewer does at start-up, saves what
// it loaded, and loads that again. The second load must give the same list, and saving
// it the same bytes: a list once loaded survives any number of saves unchanged.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/ConfigStore.h"
#include "config/DvrList.h"

namespace tavik {
namespace {

// A folder of its own for the file, in memory where the system offers that: the store
// flushes every save to the disk.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/tavik-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string File(const char* name) const { return path_ + "/" + name; }
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
};

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool SameEntry(const DvrEntry& a, const DvrEntry& b) {
    return a.address == b.address && a.serverAddress == b.serverAddress && a.port == b.port &&
           a.name == b.name && a.reservedText == b.reservedText && a.password == b.password &&
           a.mac == b.mac && a.reservedInteger == b.reservedInteger &&
           a.connectType == b.connectType;
}

bool SameList(const DvrList& a, const DvrList& b) {
    if (a.reserved != b.reserved || a.items.size() != b.items.size()) {
        return false;
    }
    for (size_t i = 0; i < a.items.size(); ++i) {
        const DvrListItem& x = a.items[i];
        const DvrListItem& y = b.items[i];
        if (x.name != y.name || x.entries.size() != y.entries.size()) {
            return false;
        }
        for (size_t j = 0; j < x.entries.size(); ++j) {
            if (!SameEntry(x.entries[j], y.entries[j])) {
                return false;
            }
        }
    }
    return true;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "setup.bin fuzzer: %s\n", what);
    std::abort();
}

}  // namespace
}  // namespace tavik

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavik;
    static ScratchFolder folder;
    if (!folder.ok()) {
        Fail("no scratch folder");
    }
    const std::string path = folder.File("setup.bin");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) {
            Fail("the input could not be written");
        }
    }

    DvrList loaded;
    ConfigStore first(path, &loaded);
    first.Load();
    // Whatever a load gave, a save can store.
    if (!first.Save()) {
        Fail("what was loaded could not be saved");
    }
    const std::vector<uint8_t> saved = ReadAll(path);

    DvrList reloaded;
    ConfigStore second(path, &reloaded);
    if (!second.Load()) {
        Fail("a saved list did not load");
    }
    if (!SameList(loaded, reloaded)) {
        Fail("the reloaded list differs from the one saved");
    }
    if (!second.Save() || ReadAll(path) != saved) {
        Fail("saving the reloaded list gave other bytes");
    }
    return 0;
}
