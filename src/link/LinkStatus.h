// What an application may observe of a connection from any thread.
#pragma once

#include <cstdint>

namespace tavik {

enum class LoginState : int8_t {
    Pending = 0,   // no login reply yet
    Accepted = 1,  // an accepting reply came; media are processed
    Refused = 2,   // only refusing replies came; everything but login replies is dropped
};

struct LinkStatus {
    // A link is being made or stands (it may still be waiting for its login's answer,
    // refused, or lost).
    bool connected = false;
    // The link stands and its login was accepted: pictures, commands and recording go.
    bool live = false;
    // The DVR hung up or the connection failed; the link stays so (receiving nothing,
    // refusing commands) until StopLive. live stays as it was: the link is not made again
    // by itself.
    bool linkLost = false;
    LoginState login = LoginState::Pending;
    int32_t channelCount = 0;   // 0 .. 16
    int32_t dvrModel = 0;       // high nibble of the reply's format byte
    int32_t videoStandard = 0;  // low nibble of the reply's format byte
    // Talk-back messages the capture has handed to the link since it was made (by the
    // first talk on of the link or the first after a talk off), each counted once its
    // send returned, whether or not it got out.
    uint32_t talkMessages = 0;
    // NowMs() when the DVR last sent anything (or, before it did, when the link was
    // made); 0 while there is no link. A watcher tells a silent link by it.
    uint32_t lastReceiveMs = 0;
    // A recording runs (LinkManager::StartRecording): started, and neither stopped nor
    // failed.
    bool recording = false;
};

}  // namespace tavik
