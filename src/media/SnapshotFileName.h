// Where a snapshot of a picture goes.
#pragma once

#include <string>

#include "media/PictureInfo.h"

namespace tavik {

// folder + "/Dvr-" + the picture's stamp (year's two halves, month, day, hour, minute,
// second, two digits each) + ".jpg". A second snapshot of the same stamp overwrites
// the first.
std::string SnapshotFileName(const std::string& folder, const PictureInfo& picture);

}  // namespace tavik
