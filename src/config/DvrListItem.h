// One named DVR. Items made here hold exactly one entry and every reader uses entry 0;
// further entries read from a file are kept and written back unchanged.
#pragma once

#include <string>
#include <vector>

#include "config/DvrEntry.h"

namespace tavik {

struct DvrListItem {
    std::u16string name;
    std::vector<DvrEntry> entries;
};

}  // namespace tavik
