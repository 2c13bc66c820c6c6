/*
 * Checks that each fixed status text is padded to a 42-character line, and that a caption is built
 * from a picture's channel and seven-byte date and time stamp, including stamps whose values are
 * as low as their types allow.
 */
#include "viewer/StatusText.h"

#include <gtest/gtest.h>

#include "viewer/Caption.h"

namespace tavik::viewer {
namespace {

TEST(StatusTextTest, EveryFixedTextIsPaddedToFortyTwoCharacters) {
    for (const char* text :
         {StatusText::kReady, StatusText::kIpServerFinding, StatusText::kIpServerError,
          StatusText::kDvrConnect, StatusText::kImageWait, StatusText::kDvrDisconnect}) {
        const std::string padded = StatusText::Padded(text);
        EXPECT_EQ(padded.size(), 42u) << text;
        EXPECT_EQ(padded.rfind(text, 0), 0u) << text;
        // Past the original text, only spaces may follow.
        EXPECT_EQ(padded.find_first_not_of(' ', std::string(text).size()), std::string::npos);
    }
}

// Stamp values fill dateTime in order from index 0, so the list must not be longer than that
// array.
PictureInfo Stamped(int channel, std::initializer_list<int> stamp) {
    PictureInfo picture;
    picture.channel = channel;
    int i = 0;
    for (int v : stamp) {
        picture.dateTime[i++] = static_cast<int8_t>(v);
    }
    return picture;
}

TEST(CaptionTest, ChannelDateAndTimeWithTheirSpacing) {
    char text[kCaptionBytes];
    // The first two stamp bytes make the year, so 20 and 11 give 2011. The caption is 31
    // characters, trailing spaces included.
    EXPECT_EQ(FormatCaption(Stamped(3, {20, 11, 1, 12, 8, 9, 10}), text), 31u);
    EXPECT_STREQ(text, "[CH=03] 2011/01/12  08:09:10   ");
    EXPECT_EQ(FormatCaption(Stamped(12, {20, 9, 12, 31, 23, 59, 59}), text), 31u);
    EXPECT_STREQ(text, "[CH=12] 2009/12/31  23:59:59   ");
}

TEST(CaptionTest, AStampOfHostileBytesStaysWithinTheCaption) {
    char text[kCaptionBytes];
    // Lowest int channel and -128 in every stamp byte: the length must stay below kCaptionBytes
    // and match the terminated string.
    const size_t length =
        FormatCaption(Stamped(-2147483647 - 1, {-128, -128, -128, -128, -128, -128, -128}), text);
    EXPECT_LT(length, kCaptionBytes);
    EXPECT_EQ(std::string(text).size(), length);
}

}  // namespace
}  // namespace tavik::viewer
