// The store's UTF-16 texts to and from the widgets' QStrings, unit for unit.
#pragma once

#include <QString>

#include <string>

namespace tavik::viewer {

inline QString FromUtf16(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::u16string ToUtf16(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<size_t>(text.size()));
}

}  // namespace tavik::viewer
