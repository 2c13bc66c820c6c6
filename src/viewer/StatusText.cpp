/*
 * Pads a status text with trailing spaces up to the status line's fixed length.
 */
#include "viewer/StatusText.h"

namespace tavik::viewer {

std::string StatusText::Padded(const char* text) {
    std::string padded(text);
    if (padded.size() < static_cast<size_t>(kLength)) {
        padded.resize(kLength, ' ');
    }
    return padded;
}

}  // namespace tavik::viewer
