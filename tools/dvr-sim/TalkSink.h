// Where the talk-back audio of a viewer session goes.
//
// Made per session by the factory in DvrSimOptions::media when the session logs in;
// talk-back frames that come before an accepted login are only logged.
// A sink that writes one file for all viewers should share the file between the
// sinks its factory makes and lock it itself.
//
// Threads: every call comes from the session's receive thread, in the order the
// frames arrived; a call must not block for long, or the session stops reading.
#pragma once

#include <cstdint>

namespace tavik::sim {

class TalkSink {
public:
    virtual ~TalkSink() = default;
    // Talk-back was switched on or off (type 29).
    virtual void TalkChanged(bool on) { (void)on; }
    // Every talk-back payload (type 4, normally 512 bytes of ADPCM blocks), whether
    // or not talk-back was switched on first.
    virtual void TalkAudio(const uint8_t* payload, int length) = 0;
};

}  // namespace tavik::sim
