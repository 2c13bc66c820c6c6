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

bool IsKept(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

bool DvrCatalog::Load(const std::string& setupPath, DvrCatalog* catalog, std::string* error) {
    struct stat info {};
    if (stat(setupPath.c_str(), &info) != 0) {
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
        const DvrEntry& entry = item.entries[0];
        if (entry.connectType == CONNECT_MAC) {
            LogInfo(
                "bridge: %s is reached by its MAC address through an IP server, which "
                "the bridge does not do; it is served at its last known address",
                Utf16Text::ToUtf8(item.name).c_str());
        }
        catalog->Add(Utf16Text::ToUtf8(item.name), Utf16Text::ToUtf8(entry.address),
                     static_cast<uint32_t>(entry.port) & 0xFFFF, Utf16Text::ToUtf8(entry.password),
                     16);
    }
    return true;
}

void DvrCatalog::Add(const std::string& name, const std::string& host, uint32_t port,
                     const std::string& password, int channels) {
    CatalogDvr dvr;
    dvr.place = static_cast<int>(dvrs_.size()) + 1;
    dvr.name = name;
    dvr.urlName = UrlSafe(name);
    dvr.host = host;
    dvr.port = port;
    dvr.password = password;
    dvr.channels = channels;
    // Two names may come out the same; the first in the list keeps the path.
    for (const CatalogDvr& other : dvrs_) {
        if (!dvr.urlName.empty() && other.urlName == dvr.urlName) {
            LogInfo("bridge: %s has the same path as %s; it is served as %d only", name.c_str(),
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
