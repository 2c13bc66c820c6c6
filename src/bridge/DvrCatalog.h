// The DVRs the bridge serves, read from the DVR list, and the paths clients ask for:
// NAME/CHANNEL, NAME being the DVR's name made URL-safe, and N/CHANNEL for the N-th DVR
// of the list (from 1). Plain data; the bridge's main loop reads it, nothing changes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavik::bridge {

struct CatalogDvr {
    int place = 0;        // 1-based, in the DVR list's order
    std::string name;     // as the list has it, UTF-8
    std::string urlName;  // empty when the name gives no usable path
    std::string host;     // dotted IPv4 or a host name; for a MAC DVR, the last known one
    uint32_t port = 0;
    // A DVR of connect type MAC: its address is asked of the IP server at ipServer
    // before each link is made.
    bool viaIpServer = false;
    std::string ipServer;
    std::array<uint8_t, 6> mac{};
    std::string password;
    // Channels offered; a DVR announces its own count only at its login.
    int channels = 16;
};

class DvrCatalog {
public:
    // The DVRs of setupPath. A missing file is an empty list; a file that cannot be read
    // or parsed is an error (false, error says why).
    static bool Load(const std::string& setupPath, DvrCatalog* catalog, std::string* error);

    // Appends a DVR at the next place; its place and urlName are set here.
    void Add(CatalogDvr dvr);
    // Appends a DVR reached straight at host:port.
    void Add(const std::string& name, const std::string& host, uint32_t port,
             const std::string& password, int channels);

    // Twelve hex digits (as setup.bin keeps a MAC address) into mac; false otherwise.
    static bool ParseMac(const std::string& text, std::array<uint8_t, 6>* mac);

    const std::vector<CatalogDvr>& dvrs() const { return dvrs_; }

    // The name as a path segment: letters, digits and "-._~" kept, every other run of
    // characters one '-', none at either end. Empty when nothing is left or only digits
    // (which would stand for a place in the list).
    static std::string UrlSafe(const std::string& name);

    // Every URL clients may ask for, on base ("rtsp://HOST:PORT"), name form first.
    std::vector<std::string> Urls(const std::string& base) const;

private:
    std::vector<CatalogDvr> dvrs_;
};

}  // namespace tavik::bridge
