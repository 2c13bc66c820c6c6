#include "link/PictureSize.h"

namespace tavik {

PictureSize PictureSizeFor(int resolutionCode, int videoStandard) {
    const bool lines480 = videoStandard != 0;
    switch (resolutionCode & 3) {
        case 0:
            return {720, lines480 ? 480 : 576};
        case 1:
            return {720, lines480 ? 240 : 288};
        default:
            return {352, lines480 ? 240 : 288};
    }
}

}  // namespace tavik
