#include "media/SnapshotFileName.h"

#include <cstdio>

namespace tavik {

std::string SnapshotFileName(const std::string& folder, const PictureInfo& picture) {
    const int8_t* t = picture.dateTime;
    // Seven signed bytes of at most 4 characters each, the prefix and the suffix.
    char name[64];
    std::snprintf(name, sizeof name, "Dvr-%02d%02d%02d%02d%02d%02d%02d.jpg", t[0], t[1], t[2], t[3],
                  t[4], t[5], t[6]);
    return folder + "/" + name;
}

}  // namespace tavik
