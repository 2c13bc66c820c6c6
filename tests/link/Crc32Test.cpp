/*
 * Tests the CRC-32 used on link frames against a known check value, against chained updates, and
 * against a bit-at-a-time reference over many lengths, start offsets and start values. It also
 * tests that CheckFrameCrc accepts a frame only when its four-byte trailer matches the CRC of the
 * bytes before it.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "link/LinkFrame.h"

namespace tavik {
namespace {

TEST(Crc32, CheckValueOverTheDigitsOneToNine) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // Nine ASCII digits from a start of 0 give this fixed value.
    EXPECT_EQ(Crc32Update(0, digits, 9), 0x89A1897Fu);
}

TEST(Crc32, CountOfZeroOrLessLeavesTheCrcAlone) {
    const uint8_t b = 1;
    EXPECT_EQ(Crc32Update(0x1234u, &b, 0), 0x1234u);
    // A negative count is handled like zero, not read as a huge length.
    EXPECT_EQ(Crc32Update(0x1234u, &b, -3), 0x1234u);
}

TEST(Crc32, UpdatesChainAcrossPieces) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // Feeding the result of the first four bytes in as the start for the last five gives the same
    // value as a single pass.
    EXPECT_EQ(Crc32Update(Crc32Update(0, digits, 4), digits + 4, 5), 0x89A1897Fu);
}

// The definition, one bit at a time: MSB first, polynomial 0x04C11DB7, no final XOR.
uint32_t BitwiseCrc(uint32_t crc, const uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

TEST(Crc32, EqualsTheBitwiseDefinitionForEveryLengthAndAlignment) {
    // A fixed seed makes every run use the same bytes.
    std::mt19937 random(20110112);
    std::vector<uint8_t> data(70000 + 8);
    for (uint8_t& b : data) {
        b = static_cast<uint8_t>(random());
    }
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 64; ++n) {
        lengths.push_back(n);
    }
    lengths.insert(lengths.end(), {1023, 1024, 1036, 4099, 70000});
    for (size_t length : lengths) {
        for (size_t offset = 0; offset < 8; ++offset) {
            // Offset 0 keeps a start of 0, and the other offsets use random starts, so a nonzero
            // carried-in CRC is also covered.
            const uint32_t start = offset == 0 ? 0 : static_cast<uint32_t>(random());
            const uint8_t* at = data.data() + offset;
            // ASSERT ends the loop at the first mismatch, and the message names the case.
            ASSERT_EQ(Crc32Update(start, at, static_cast<int>(length)),
                      BitwiseCrc(start, at, length))
                << "length " << length << ", offset " << offset << ", start " << start;
        }
    }
}

TEST(CheckFrameCrc, ComparesTheLittleEndianTrailer) {
    // Header and payload of the select-channel-1 frame, then its CRC.
    uint8_t frame[] = {0x06, 0x00, 0x00, 0x02, 0x01, 0x00, 0xC2, 0xB7, 0x58, 0x8B};
    EXPECT_TRUE(CheckFrameCrc(frame, sizeof frame));
    // Any flipped trailer bit must be rejected.
    frame[9] ^= 0x01;
    EXPECT_FALSE(CheckFrameCrc(frame, sizeof frame));
    // A length of 3 cannot even hold the trailer.
    EXPECT_FALSE(CheckFrameCrc(frame, 3));
}

}  // namespace
}  // namespace tavik
