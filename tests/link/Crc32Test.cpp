#include <gtest/gtest.h>

#include "link/LinkFrame.h"

namespace tavik {
namespace {

TEST(Crc32, CheckValueOverTheDigitsOneToNine) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32Update(0, digits, 9), 0x89A1897Fu);
}

TEST(Crc32, CountOfZeroOrLessLeavesTheCrcAlone) {
    const uint8_t b = 1;
    EXPECT_EQ(Crc32Update(0x1234u, &b, 0), 0x1234u);
    EXPECT_EQ(Crc32Update(0x1234u, &b, -3), 0x1234u);
}

TEST(Crc32, UpdatesChainAcrossPieces) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32Update(Crc32Update(0, digits, 4), digits + 4, 5), 0x89A1897Fu);
}

TEST(CheckFrameCrc, ComparesTheLittleEndianTrailer) {
    // Header and payload of the select-channel-1 frame, then its CRC.
    uint8_t frame[] = {0x06, 0x00, 0x00, 0x02, 0x01, 0x00, 0xC2, 0xB7, 0x58, 0x8B};
    EXPECT_TRUE(CheckFrameCrc(frame, sizeof frame));
    frame[9] ^= 0x01;
    EXPECT_FALSE(CheckFrameCrc(frame, sizeof frame));
    EXPECT_FALSE(CheckFrameCrc(frame, 3));
}

}  // namespace
}  // namespace tavik
