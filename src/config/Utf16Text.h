// UTF-16, as setup.bin keeps texts, to and from the UTF-8 of the command line and the
// terminal. Malformed input never fails: each bad sequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace tavik {

class Utf16Text {
public:
    static std::u16string FromUtf8(std::string_view text);
    static std::string ToUtf8(std::u16string_view text);
};

}  // namespace tavik
