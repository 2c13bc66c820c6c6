// The connection parameters of one DVR, as kept in setup.bin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavik {

// How the viewer reaches a DVR. Only these two values are ever written; a file may hold
// others, which the connect step treats as CONNECT_STATIC_IP.
enum ConnectType : int32_t {
    CONNECT_MAC = 0,        // ask the IP server at serverAddress for the DVR with this MAC
    CONNECT_STATIC_IP = 1,  // connect straight to address:port
};

struct DvrEntry {
    // setup.bin gives every text 198 bytes of UTF-16 at most.
    static constexpr size_t kMaxTextUnits = 99;

    static bool TextFits(const std::u16string& text) { return text.size() <= kMaxTextUnits; }
    bool AllTextsFit() const {
        return TextFits(address) && TextFits(serverAddress) && TextFits(name) &&
               TextFits(reservedText) && TextFits(password) && TextFits(mac);
    }

    // Fields in memory order; setup.bin stores them in another order.
    std::u16string address;        // dotted IPv4 text; rewritten by a MAC lookup
    std::u16string serverAddress;  // IP server used for CONNECT_MAC
    int32_t port = 0;
    std::u16string name;          // equal to the owning item's name
    std::u16string reservedText;  // carried through load and save, used by nothing
    std::u16string password;      // plain text, which is why setup.bin is 0600
    std::u16string mac;           // twelve hex digits, no separators
    int32_t reservedInteger = 0;  // carried through load and save, used by nothing
    int32_t connectType = 0;      // a ConnectType; zero like every field of a new entry
};

}  // namespace tavik
