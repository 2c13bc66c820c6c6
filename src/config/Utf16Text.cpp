/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. FromUtf8 decodes with
 * DecodeUtf8 and splits any code point above U+FFFF into a surrogate pair. ToUtf8 joins a high
 * surrogate followed by a low one back into one code point and writes each result with EncodeUtf8.
 * Any surrogate without its partner is written as the replacement character.
 */
#include "config/Utf16Text.h"

#include <cstdint>

namespace tavik {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[*pos] and moves past it; a malformed sequence gives
// kReplacement and moves past its first byte only.
char32_t DecodeUtf8(std::string_view text, size_t* pos) {
    const uint8_t lead = static_cast<uint8_t>(text[*pos]);
    size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        ++*pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        ++*pos;
        return kReplacement;
    }
    // *pos is below size here, so the subtraction cannot wrap; a lead byte 0xE2 with only two
    // bytes left gives the replacement and moves one byte.
    if (text.size() - *pos < length) {
        ++*pos;
        return kReplacement;
    }
    for (size_t i = 1; i < length; ++i) {
        const uint8_t b = static_cast<uint8_t>(text[*pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++*pos;
            return kReplacement;
        }
        cp = cp << 6 | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past U+10FFFF, and
    // surrogate values, which UTF-8 may not carry.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++*pos;
        return kReplacement;
    }
    *pos += length;
    return cp;
}

void EncodeUtf8(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | cp >> 6));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | cp >> 12));
        out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        // Values here are at most 0x10FFFF, the largest a surrogate pair can form, so four bytes
        // always suffice.
        out->push_back(static_cast<char>(0xF0 | cp >> 18));
        out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::u16string Utf16Text::FromUtf8(std::string_view text) {
    std::u16string out;
    size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = DecodeUtf8(text, &pos);
        // Decoded values below 0x10000 are never surrogates, because DecodeUtf8 rejects those, so
        // each fits in one unit as it is.
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // U+1F600: 0x1F600 − 0x10000 = 0xF600; its top ten bits 0x3D give 0xD83D and its low
            // ten bits 0x200 give 0xDE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::string Utf16Text::ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // The low half is only read when it lies inside the text; the ++i below then skips it so
        // it is not converted a second time.
        if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            EncodeUtf8(0x10000 + ((char32_t{u} - 0xD800) << 10 | (char32_t{text[i + 1]} - 0xDC00)),
                       &out);
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            EncodeUtf8(kReplacement, &out);
        } else {
            EncodeUtf8(u, &out);
        }
    }
    return out;
}

}  // namespace tavik
