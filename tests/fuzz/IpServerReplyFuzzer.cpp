// Any bytes as the IP server's reply, as many as the viewer's one read could bring (the
// input beyond 32 bytes stands for the rest of a longer answer, never read). The parser
// must take a reply only when it is a whole "OKKK" reply with an address, and then write
// that address, and the port only when it is one of a DVR's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/IpServerLookup.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "IP-server reply fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavik;
    uint8_t reply[kIpServerMessageBytes] = {};
    const int got = static_cast<int>(std::min<size_t>(size, kIpServerMessageBytes));
    std::memcpy(reply, data, static_cast<size_t>(got));

    constexpr uint8_t kBefore[4] = {9, 9, 9, 9};
    constexpr int32_t kCallersPort = 1234;
    uint8_t address[4] = {9, 9, 9, 9};
    int32_t port = kCallersPort;
    const int result = ParseIpServerReply(reply, got, address, &port);
    if (result == 0) {
        if (std::memcmp(address, kBefore, 4) != 0 || port != kCallersPort) {
            Fail("a refused reply changed the caller's address or port");
        }
        return 0;
    }
    if (result != 1) {
        Fail("a result other than 0 and 1");
    }
    static constexpr uint8_t kNone[4] = {0, 0, 0, 0};
    if (got != kIpServerMessageBytes || std::memcmp(reply, "OKKK", 4) != 0 ||
        std::memcmp(reply + 4, kNone, 4) == 0) {
        Fail("a short, unmarked or empty reply was taken");
    }
    if (std::memcmp(address, reply + 4, 4) != 0) {
        Fail("the address written is not the reply's");
    }
    if (port != kCallersPort && (port < kDvrPortMin || port > kDvrPortMax)) {
        Fail("a port outside the DVRs' range was written");
    }
    return 0;
}
