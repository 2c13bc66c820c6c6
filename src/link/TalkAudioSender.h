// Puts the talk-back capture's messages on a DVR link as MSG_TALK_AUDIO.
#pragma once

#include <cstdint>

#include "link/FrameReceiver.h"
#include "link/LinkFrame.h"
#include "media/TalkSender.h"

namespace tavik {

class TalkAudioSender final : public TalkSender {
public:
    // link outlives the capture that owns this sender: a teardown stops the capture
    // before it closes the link.
    explicit TalkAudioSender(FrameReceiver& link) : link_(link) {}

    bool SendTalkMessage(const uint8_t* message, int length) override {
        return link_.SendPacket(MSG_TALK_AUDIO, 0, message, length);
    }

private:
    FrameReceiver& link_;
};

}  // namespace tavik
