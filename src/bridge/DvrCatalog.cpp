/*
 * Builds the catalog of DVRs from the saved DVR list and derives the paths clients ask for. Load
 * reads the list through the config store, skips the template and items without entries, and
 * passes each DVR to Add. Add numbers each DVR by its order and gives it a URL-safe name unless an
 * earlier DVR already holds that name. Urls lists, for each DVR and channel, the name path when
 * there is one and the place path in every case.
 */
#include "bridge/DvrCatalog.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "config/ConfigStore.h"
#include "config/DvrList.h"
#include "config/TemplateItem.h"
#include "config/Utf16Text.h"
#include "platform/Log.h"

namespace tavik::bridge {

namespace {

// The URI unreserved characters; UrlSafe turns every other character into a gap.
bool IsKept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

bool DvrCatalog::Load(const std::string& setupPath, DvrCatalog* catalog, std::string* error) {
    struct stat info {};
    if (stat(setupPath.c_str(), &info) != 0) {
        // A missing file is no error: the catalog is left as it was and Load succeeds.
        if (errno == ENOENT) {
            return true;
        }
        *error = "cannot read " + setupPath + ": " + std::strerror(errno);
        return false;
    }
    DvrList list;
    ConfigStore store(setupPath, &list);
    if (!store.Load()) {
        *error = setupPath + " cannot be read or is damaged";
        return false;
    }
    for (const DvrListItem& item : list.items) {
        // Item 0 is the dialog's template, not a DVR.
        if (item.name == TemplateItem::kName || item.entries.empty()) {
            continue;
        }
        // Only the item's first entry is read; any further entries are ignored.
        const DvrEntry& entry = item.entries[0];
        CatalogDvr dvr;
        dvr.name = Utf16Text::ToUtf8(item.name);
        dvr.host = Utf16Text::ToUtf8(entry.address);
        // The port is cut to 16 bits, e.g. 66090 becomes 66090 - 65536 = 554.
        dvr.port = static_cast<uint32_t>(entry.port) & 0xFFFF;
        dvr.password = Utf16Text::ToUtf8(entry.password);
        if (entry.connectType == CONNECT_MAC) {
            dvr.viaIpServer = true;
            dvr.ipServer = Utf16Text::ToUtf8(entry.serverAddress);
            if (!ParseMac(Utf16Text::ToUtf8(entry.mac), &dvr.mac)) {
                LogError(
                    "bridge: %s has no MAC address of twelve hex digits; it is served at "
                    "its last known address",
                    dvr.name.c_str());
                dvr.viaIpServer = false;
            }
        }
        catalog->Add(std::move(dvr));
    }
    return true;
}

bool DvrCatalog::ParseMac(const std::string& text, std::array<uint8_t, 6>* mac) {
    if (text.size() != 12 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return false;
    }
    // The check above guarantees six pairs of hex digits, so each stoul call parses exactly one
    // byte, e.g. "A1b2C3d4E5f6" gives A1 B2 C3 D4 E5 F6.
    for (size_t i = 0; i < mac->size(); ++i) {
        (*mac)[i] = static_cast<uint8_t>(std::stoul(text.substr(i * 2, 2), nullptr, 16));
    }
    return true;
}

void DvrCatalog::Add(const std::string& name, const std::string& host, uint32_t port,
                     const std::string& password, int channels) {
    CatalogDvr dvr;
    dvr.name = name;
    dvr.host = host;
    dvr.port = port;
    dvr.password = password;
    dvr.channels = channels;
    Add(std::move(dvr));
}

void DvrCatalog::Add(CatalogDvr dvr) {
    // Places are 1-based and count Add calls, so skipped list items take no place.
    dvr.place = static_cast<int>(dvrs_.size()) + 1;
    dvr.urlName = UrlSafe(dvr.name);
    // Two names may come out the same; the first in the list keeps the path.
    for (const CatalogDvr& other : dvrs_) {
        // An empty urlName never clashes; a later duplicate loses its name and is reached by place
        // alone.
        if (!dvr.urlName.empty() && other.urlName == dvr.urlName) {
            LogInfo("bridge: %s has the same path as %s; it is served as %d only", dvr.name.c_str(),
                    other.name.c_str(), dvr.place);
            dvr.urlName.clear();
        }
    }
    dvrs_.push_back(std::move(dvr));
}

std::string DvrCatalog::UrlSafe(const std::string& name) {
    std::string out;
    bool gap = false;
    bool digitsOnly = true;
    for (const char c : name) {
        if (!IsKept(c)) {
            gap = true;
            continue;
        }
        // No dash is added before the first kept character or after the last one, e.g. "!Front
        // door!" becomes "Front-door".
        if (gap && !out.empty()) {
            out.push_back('-');
        }
        gap = false;
        out.push_back(c);
        digitsOnly = digitsOnly && c >= '0' && c <= '9';
    }
    // "." and ".." are not names a URL keeps.
    if (digitsOnly || out == "." || out == "..") {
        return {};
    }
    return out;
}

std::vector<std::string> DvrCatalog::Urls(const std::string& base) const {
    std::vector<std::string> urls;
    for (const CatalogDvr& dvr : dvrs_) {
        for (int channel = 1; channel <= dvr.channels; ++channel) {
            if (!dvr.urlName.empty()) {
                urls.push_back(base + "/" + dvr.urlName + "/" + std::to_string(channel));
            }
            urls.push_back(base + "/" + std::to_string(dvr.place) + "/" + std::to_string(channel));
        }
    }
    return urls;
}

}  // namespace tavik::bridge
