// Puts the talk-back capture's messages on a DVR link as MSG_TALK_AUDIO.
#pragma once

#include <cstdint>

#include "link/DvrConnection.h"
#include "link/LinkFrame.h"
#include "link/LiveContext.h"
#include "media/TalkSender.h"

namespace tavik {

class TalkAudioSender final : public TalkSender {
public:
    // The link outlives the capture that owns this sender: its close stops the capture
    // before anything else, and the link's connection outlives the link.
    explicit TalkAudioSender(LiveContext& link) : link_(link) {}

    // Queued for the link's receive thread to send, so a DVR that stops reading never
    // holds the capture up; counted once queued (or refused), so whoever sees the count
    // reach the last message knows it is on its way before anything queued after it.
    bool SendTalkMessage(const uint8_t* message, int length) override {
        const bool sent = link_.receiver.QueuePacket(MSG_TALK_AUDIO, 0, message, length);
        link_.talkMessages.fetch_add(1, std::memory_order_release);
        link_.connection.statusChanged->Notify();
        return sent;
    }

private:
    LiveContext& link_;
};

}  // namespace tavik
