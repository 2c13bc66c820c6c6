// The pan/tilt/zoom heads of a simulated DVR, one per channel. They belong to the DVR, not
// to a viewer: a camera one viewer turns turns for every viewer watching its channel, as
// on a real DVR, and every session's picture of the channel shows the same view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "VirtualCamera.h"

namespace tavik::sim {

class DvrCameras {
public:
    // At least one camera, whatever count says.
    explicit DvrCameras(int count);

    size_t size() const { return cameras_.size(); }
    // Applies a camera-control message to camera index (0-based) at nowMs; false, and
    // nothing changes, when the DVR has no such camera.
    bool Apply(size_t index, uint8_t action, uint8_t function, uint32_t nowMs);
    // Where camera index looks at nowMs; the resting view for a camera the DVR lacks.
    CameraView Sample(size_t index, uint32_t nowMs) const;
    std::vector<CameraView> SampleAll(uint32_t nowMs) const;

private:
    // Sessions' receive threads move the cameras, their streaming threads and Status()
    // read them; held only for the arithmetic.
    mutable std::mutex lock_;
    std::vector<VirtualCamera> cameras_;  // lock_ (its size is fixed at construction)
};

}  // namespace tavik::sim
