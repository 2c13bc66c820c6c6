// The bytes of setup.bin, little-endian throughout:
//
//   text      u16 byte count (twice the UTF-16 code units, at most 198), UTF-16LE units
//   file      version text "1.1", DvrList::reserved (4256 bytes), u16 item count, items
//   item      name text, u16 entry count, entries
//   entry     address, serverAddress, mac (texts), port (i32), name, reservedText,
//             password (texts), reservedInteger (i32), connectType (i32)
//
// There is no checksum and no trailer. Reading never trusts a count: a file that ends
// early keeps what was read, and a text never takes more than its 99 units of room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/DvrList.h"

namespace tavik {

class SetupFileFormat {
public:
    // Fills list (which should be fresh) from the bytes. False, with list untouched, when
    // the version text is not exactly "1.1"; true otherwise, however early the bytes end.
    // An item whose entries are missing gets one empty entry.
    static bool Parse(const uint8_t* data, size_t size, DvrList* list);

    // The file's bytes for list. False, with *out unchanged, when the list cannot be
    // stored: a text over DvrEntry::kMaxTextUnits or more than 65535 items or entries.
    static bool Serialize(const DvrList& list, std::vector<uint8_t>* out);
};

}  // namespace tavik
