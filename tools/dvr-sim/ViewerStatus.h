// A snapshot of one viewer session, for tests and for the program's verbose output.
#pragma once

#include <vector>

#include "VirtualCamera.h"

namespace tavik::sim {

struct ViewerStatus {
    int viewer = 0;  // numbered from 1 in order of connection
    bool loggedIn = false;
    int channel = 1;         // the selected live channel, 1-based
    bool listening = false;  // live audio on (type 30)
    int audioChannel = 0;    // from type 10, 0 until one came
    bool talking = false;    // talk-back on (type 29)
    int talkPayloads = 0;    // talk-back audio payloads received (type 4)
    int framesReceived = 0;  // frames with a good CRC
    int framesSent = 0;
    std::vector<CameraView> cameras;  // one per channel, index = camera-control byte 0
};

}  // namespace tavik::sim
