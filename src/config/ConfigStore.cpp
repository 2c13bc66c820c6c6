/*
 * Keeps the DVR list in step with setup.bin. Load clears the caller's DvrList, fills it through
 * ReadFile and SetupFileFormat::Parse, and falls back to the single template item whenever nothing
 * usable came from the file. Save serializes the list and hands the bytes to AtomicFileWriter with
 * owner-only permissions. Instance keeps one store per process that later callers re-point at
 * their own list with Attach. Add gives a clashing name a numbered suffix and keeps every text
 * within the file's limits before appending.
 */
#include "config/ConfigStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "config/AtomicFileWriter.h"
#include "config/SetupFileFormat.h"
#include "config/TemplateItem.h"
#include "platform/Log.h"

namespace tavik {

namespace {

// setup.bin holds passwords.
constexpr mode_t kFileMode = 0600;
// Far beyond any real list; a larger file is read only this far, as if it ended there.
constexpr size_t kMaxFileBytes = 64u << 20;
// Highest suffix Add tries, giving "_01" through "_29".
constexpr int kMaxSuffix = 29;

// The file's bytes, or false when it cannot be opened or read.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
    // A missing file is the normal first-run case and is not logged; other open errors are.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            LogError("cannot open %s: %s", path.c_str(), std::strerror(errno));
        }
        return false;
    }
    struct stat st {};
    // Folders, devices and other non-regular files are refused instead of read.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) {
        LogError("%s is not a regular file", path.c_str());
    }
    std::vector<uint8_t> bytes;
    // Each read asks for at most what is left of the 64 MiB cap, so a larger file is cut exactly
    // there.
    while (ok && bytes.size() < kMaxFileBytes) {
        uint8_t chunk[16384];
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, kMaxFileBytes - bytes.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            LogError("cannot read %s: %s", path.c_str(), std::strerror(errno));
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    }
    ::close(fd);
    // On failure *out is left as it was.
    if (ok) {
        *out = std::move(bytes);
    }
    return ok;
}

// The pattern "%s%s%d" with "_0" below 10 and "_" from 10: Home_01 .. Home_09, Home_10.
std::u16string WithSuffix(const std::u16string& name, int i) {
    // i = 7 gives "Home_07", i = 12 gives "Home_12".
    std::u16string suffix = i < 10 ? u"_0" : u"_";
    for (char c : std::to_string(i)) {
        suffix.push_back(static_cast<char16_t>(c));
    }
    return name + suffix;
}

}  // namespace

ConfigStore& ConfigStore::Instance(DvrList* list, const std::string& setupPath) {
    // Created on the first call only; the setupPath of every later call is ignored.
    static std::unique_ptr<ConfigStore> store;
    if (!store) {
        store = std::make_unique<ConfigStore>(setupPath, list);
        store->Load();
    } else {
        store->Attach(list);
    }
    return *store;
}

ConfigStore::ConfigStore(std::string setupPath, DvrList* list)
    : setupPath_(std::move(setupPath)), list_(list) {}

bool ConfigStore::Load() {
    *list_ = DvrList{};
    std::vector<uint8_t> bytes;
    if (!ReadFile(setupPath_, &bytes) ||
        !SetupFileFormat::Parse(bytes.data(), bytes.size(), list_)) {
        UseDefaults();
        return false;
    }
    // The dialog reads item 0 as the template; a file that ends before its first item
    // would leave it nothing to read.
    if (list_->items.empty()) {
        UseDefaults();
    }
    return true;
}

// With the list empty, "NEW" is taken by no item, so Add appends it unsuffixed at index 0.
void ConfigStore::UseDefaults() {
    Add(TemplateItem::kName, TemplateItem::kAddress, TemplateItem::kServerAddress,
        TemplateItem::kMac, TemplateItem::kPort, u"", u"", TemplateItem::kConnectType);
}

bool ConfigStore::Save() {
    std::vector<uint8_t> bytes;
    // Serialize refuses an over-long text or count, and then nothing is written and the old file
    // stays.
    if (!SetupFileFormat::Serialize(*list_, &bytes)) {
        return false;
    }
    return AtomicFileWriter::Write(setupPath_, bytes, kFileMode);
}

std::u16string ConfigStore::NameAt(int index) const {
    if (index < 0 || index >= Count()) {
        return {};
    }
    return list_->items[static_cast<size_t>(index)].name;
}

bool ConfigStore::FindIndex(const std::u16string& name, int* index) const {
    for (int i = 0; i < Count(); ++i) {
        if (list_->items[static_cast<size_t>(i)].name == name) {
            if (index != nullptr) {
                *index = i;
            }
            return true;
        }
    }
    return false;
}

bool ConfigStore::IsEditableName(const std::u16string& name) const {
    // The template's name is never treated as taken.
    return name != TemplateItem::kName && FindIndex(name, nullptr);
}

DvrListItem* ConfigStore::ItemAt(int index) {
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return &list_->items[static_cast<size_t>(index)];
}

int ConfigStore::Add(std::u16string name, std::u16string address, std::u16string serverAddress,
                     std::u16string mac, int32_t port, std::u16string reservedText,
                     std::u16string password, int32_t connectType) {
    if (name.empty()) {
        name = TemplateItem::kName;
    }
    // With "Home" taken, "Home_01" is tried first; when all 29 suffixes are taken the loop ends
    // and the name stays "Home".
    if (IsEditableName(name)) {
        for (int i = 1; i <= kMaxSuffix; ++i) {
            std::u16string candidate = WithSuffix(name, i);
            if (!IsEditableName(candidate)) {
                name = std::move(candidate);
                break;
            }
        }
    }
    DvrEntry entry;
    entry.name = name;
    entry.address = std::move(address);
    entry.serverAddress = std::move(serverAddress);
    entry.mac = std::move(mac);
    // Keeps the low 16 bits: 70000 becomes 4464 and -1 becomes 65535.
    entry.port = static_cast<int32_t>(static_cast<uint16_t>(port));
    entry.reservedText = std::move(reservedText);
    entry.password = std::move(password);
    entry.connectType = connectType;
    // Checked after suffixing, so a 98-unit name that gains "_01" reaches 101 units and is
    // refused.
    if (!entry.AllTextsFit() || Count() >= kMaxItems) {
        return -1;
    }
    // The item's name and its entry's name start out equal.
    list_->items.push_back(DvrListItem{std::move(name), {std::move(entry)}});
    return Count() - 1;
}

bool ConfigStore::RemoveByName(const std::u16string& name) {
    int index = 0;
    // The template item at index 0 cannot be removed.
    if (name == TemplateItem::kName || !FindIndex(name, &index)) {
        return false;
    }
    // Only the first item with that name goes; a duplicate further on stays.
    list_->items.erase(list_->items.begin() + index);
    return true;
}

}  // namespace tavik
