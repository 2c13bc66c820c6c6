/*
 * Checks the conversions between UTF-8 in std::string and UTF-16 in std::u16string. A table of
 * cases is run through both directions, and malformed input in either encoding is shown to map to
 * U+FFFD replacement characters.
 */
#include "config/Utf16Text.h"

#include <gtest/gtest.h>

#include <string>

namespace tavik {
namespace {

// The same text in both encodings. The pair must convert exactly in each direction.
struct TextCase {
    std::string utf8;
    std::u16string utf16;
};

class Utf16TextRoundTrip : public ::testing::TestWithParam<TextCase> {};

// Each case is checked one way and then the other.
TEST_P(Utf16TextRoundTrip, ConvertsBothWays) {
    EXPECT_EQ(Utf16Text::FromUtf8(GetParam().utf8), GetParam().utf16);
    EXPECT_EQ(Utf16Text::ToUtf8(GetParam().utf16), GetParam().utf8);
}

// The cases cover empty text, ASCII, a two-byte and a three-byte UTF-8 sequence, and a four-byte
// sequence that becomes a surrogate pair.
INSTANTIATE_TEST_SUITE_P(Table, Utf16TextRoundTrip,
                         ::testing::Values(TextCase{"", u""}, TextCase{"Home", u"Home"},
                                           TextCase{"B\xC3\xBCro", u"B\u00fcro"},
                                           TextCase{"\xE6\x9D\xB1\xE4\xBA\xAC", u"\u6771\u4eac"},
                                           TextCase{"\xF0\x9F\x93\xB7", u"\U0001F4F7"}));

// A lone invalid byte, a sequence cut short, an overlong form and an encoded surrogate each give
// U+FFFD replacements. The overlong and surrogate forms give one replacement per byte, so 2 and 3.
TEST(Utf16Text, MalformedUtf8BecomesReplacementCharacters) {
    // The literal is split so that the "b" does not join the \xFF escape.
    EXPECT_EQ(Utf16Text::FromUtf8("a\xFF"
                                  "b"),
              u"a\uFFFDb");
    EXPECT_EQ(Utf16Text::FromUtf8("\xC3"), u"\uFFFD");                      // cut short
    EXPECT_EQ(Utf16Text::FromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");            // overlong '/'
    EXPECT_EQ(Utf16Text::FromUtf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // a surrogate
}

// A high surrogate at the end and a low surrogate at the start each become the three-byte UTF-8
// form of U+FFFD, and the characters around them are kept.
TEST(Utf16Text, LoneSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(Utf16Text::ToUtf8(std::u16string{u'a', 0xD800}), "a\xEF\xBF\xBD");
    EXPECT_EQ(Utf16Text::ToUtf8(std::u16string{0xDC00, u'b'}),
              "\xEF\xBF\xBD"
              "b");
}

}  // namespace
}  // namespace tavik
