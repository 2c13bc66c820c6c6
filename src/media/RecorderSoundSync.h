// Where a recording's live sound goes, so that it stays in step with the pictures.
//
// Pictures are written at the time they came. A DVR sends a sound payload once it has
// captured all of it, so a payload's last sample belongs at its arrival and its first a
// payload's length before. Written back to back, payloads drift from the pictures as far
// as the DVR's sound clock differs from ours (0.1 % is 1.8 s in half an hour); placed
// each at its own arrival, they would jump about with the network's delays. So they go
// back to back, and the offset between where they end and when they came is worked off
// gently: a payload may come late but never early, so the offset is taken as the least
// of the last few seconds, and while it is more than a few milliseconds each payload is
// stretched or squeezed by a few samples (at most 1 %, heard as nothing), never cut or
// padded. Sound that comes after a pause (listening was off) starts afresh at its own
// time, the pause left silent. An offset too large to work off gently that stays for
// seconds is closed at once: sound lost on the way leaves silence in its place, and sound
// running ahead of its time (a stalled network delivered it all at once) loses whole
// payloads.
//
// Positions count 8 kHz samples from the file's start. Used by one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavik {

class RecorderSoundSync {
public:
    // Where one payload goes.
    struct Placed {
        int64_t at = 0;        // position of the first sample written
        int count = 0;         // samples written; 0 when none go into the file
        bool dropped = false;  // left out: the sound ran too far ahead of its time
    };

    // Room that Place needs in out for count samples.
    static constexpr int MaxPlaced(int count) { return count + count / 100 + 1; }

    // A new file: nothing is placed yet and positions start again from 0.
    void Reset();
    // count samples of one payload, complete at position arrival (which may lie before
    // the file's start, 0). Writes to out what goes into the file, from position at on:
    // the payload, maybe stretched or squeezed a little, without the part before 0.
    Placed Place(const int16_t* samples, int count, int64_t arrival, int16_t* out);

private:
    // A payload that came: how far before its arrival it would end, written back to back,
    // plus the stretch made before it, so that entries made before a later stretch still
    // compare with those after it.
    struct Seen {
        int64_t arrival = 0;
        int64_t offset = 0;
    };
    static constexpr std::size_t kSeenMax = 64;

    // Starts afresh: the payload ends where it came.
    Placed Anchor(const int16_t* samples, int count, int64_t arrival, int16_t* out);
    // How far the sound's end lies before its arrival (negative: after it), as the least
    // delayed payload of the last few seconds tells.
    int64_t Lag() const;
    void Remember(int64_t arrival, int64_t offset);

    int64_t next_ = -1;    // position after the last sample placed; -1: none yet
    int64_t stretch_ = 0;  // samples added since the anchor, less those left out
    double carry_ = 0;     // a part of a sample of stretch not yet made
    std::array<Seen, kSeenMax> seen_{};
    std::size_t seenFirst_ = 0;  // oldest entry
    std::size_t seenCount_ = 0;
};

}  // namespace tavik
