// The media a simulated DVR serves unless told otherwise: live H.264 of the test scene
// at the options' size, and a tone per channel (AdpcmToneSource) as live audio. The
// program, the viewer's demo and the tests that want real pictures all start from here.
#pragma once

#include "DvrSimOptions.h"

namespace tavik::sim {

// Factories for options as they stand (size is read now; model, standard and fps come
// from the login reply format). Media left empty here are not served. The factories
// hold no state: a DvrSimulator makes its channels' sources from them as they are watched.
MediaFactories MakeDefaultMedia(const DvrSimOptions& options);

}  // namespace tavik::sim
