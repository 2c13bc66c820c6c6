#include <mutex>

#include "link/LinkFrame.h"

namespace tavik {

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7u;

// Slice-by-8: g_table[0] is the classic byte table; g_table[k][b] is the CRC of byte b
// followed by k zero bytes, so eight bytes fold into the CRC with eight independent
// look-ups instead of a chain of eight dependent ones.
uint32_t g_table[8][256];
std::once_flag g_built;

void Build() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x80000000u) ? (c << 1) ^ kPolynomial : (c << 1);
        }
        g_table[0][i] = c;
    }
    for (int k = 1; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t c = g_table[k - 1][i];
            g_table[k][i] = (c << 8) ^ g_table[0][c >> 24];
        }
    }
}

// Four bytes as the CRC register sees them: the first one highest.
uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

}  // namespace

void BuildCrcTable() {
    std::call_once(g_built, Build);
}

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, int count) {
    BuildCrcTable();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const uint32_t high = crc ^ BigEndian32(data + i);
        const uint32_t low = BigEndian32(data + i + 4);
        crc = g_table[7][high >> 24] ^ g_table[6][(high >> 16) & 0xFF] ^
              g_table[5][(high >> 8) & 0xFF] ^ g_table[4][high & 0xFF] ^ g_table[3][low >> 24] ^
              g_table[2][(low >> 16) & 0xFF] ^ g_table[1][(low >> 8) & 0xFF] ^
              g_table[0][low & 0xFF];
    }
    for (; i < count; ++i) {
        crc = g_table[0][(crc >> 24) ^ data[i]] ^ (crc << 8);
    }
    return crc;
}

bool CheckFrameCrc(const uint8_t* buffer, int total) {
    if (total < 4) {
        return false;
    }
    const uint32_t crc = Crc32Update(0, buffer, total - 4);
    const uint8_t* stored = buffer + total - 4;
    const uint32_t expected =
        static_cast<uint32_t>(stored[0]) | static_cast<uint32_t>(stored[1]) << 8 |
        static_cast<uint32_t>(stored[2]) << 16 | static_cast<uint32_t>(stored[3]) << 24;
    return crc == expected;
}

}  // namespace tavik
