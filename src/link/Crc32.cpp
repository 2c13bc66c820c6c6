#include <mutex>

#include "link/LinkFrame.h"

namespace tavik {

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;
uint32_t g_table[256];
std::once_flag g_built;

void Build() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x80000000u) ? (c << 1) ^ kPolynomial : (c << 1);
        }
        g_table[i] = c;
    }
}

}  // namespace

void BuildCrcTable() { std::call_once(g_built, Build); }

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, int count) {
    BuildCrcTable();
    for (int i = 0; i < count; ++i) {
        crc = g_table[(crc >> 24) ^ data[i]] ^ (crc << 8);
    }
    return crc;
}

bool CheckFrameCrc(const uint8_t* buffer, int total) {
    if (total < 4) {
        return false;
    }
    const uint32_t crc = Crc32Update(0, buffer, total - 4);
    const uint8_t* stored = buffer + total - 4;
    const uint32_t expected = static_cast<uint32_t>(stored[0]) |
                              static_cast<uint32_t>(stored[1]) << 8 |
                              static_cast<uint32_t>(stored[2]) << 16 |
                              static_cast<uint32_t>(stored[3]) << 24;
    return crc == expected;
}

}  // namespace tavik
