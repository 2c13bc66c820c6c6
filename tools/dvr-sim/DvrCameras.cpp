/*
 * Guards a fixed set of cameras with one mutex, so every sample sees a camera between whole
 * control messages.
 */
#include "DvrCameras.h"

#include <algorithm>

namespace tavik::sim {

DvrCameras::DvrCameras(int count) : cameras_(static_cast<size_t>(std::max(count, 1))) {}

bool DvrCameras::Apply(size_t index, uint8_t action, uint8_t function, uint32_t nowMs) {
    // The bounds check runs outside the lock because the vector's size never changes after
    // construction.
    if (index >= cameras_.size()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(lock_);
    cameras_[index].Apply(action, function, nowMs);
    return true;
}

CameraView DvrCameras::Sample(size_t index, uint32_t nowMs) const {
    if (index >= cameras_.size()) {
        return CameraView{};
    }
    std::lock_guard<std::mutex> guard(lock_);
    return cameras_[index].Sample(nowMs);
}

std::vector<CameraView> DvrCameras::SampleAll(uint32_t nowMs) const {
    std::vector<CameraView> out;
    // Reserved before locking, so the allocation is not made under the lock.
    out.reserve(cameras_.size());
    std::lock_guard<std::mutex> guard(lock_);
    for (const VirtualCamera& c : cameras_) {
        out.push_back(c.Sample(nowMs));
    }
    return out;
}

}  // namespace tavik::sim
