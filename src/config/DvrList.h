// The whole DVR list: item 0 is the TemplateItem "NEW", then the user's DVRs in the order
// they were added. The reserved block travels from file to file uninterpreted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/DvrListItem.h"

namespace tavik {

struct DvrList {
    // Three parts of 32, 4096 and 128 bytes that nothing here reads.
    static constexpr size_t kReservedBytes = 32 + 4096 + 128;

    std::vector<DvrListItem> items;
    std::array<uint8_t, kReservedBytes> reserved{};
};

}  // namespace tavik
