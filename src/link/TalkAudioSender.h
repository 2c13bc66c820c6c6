// Puts the talk-back capture's messages on a DVR link as MSG_TALK_AUDIO.
#pragma once

#include <cstdint>

#include "link/DvrConnection.h"
#include "link/FrameReceiver.h"
#include "link/LinkFrame.h"
#include "media/TalkSender.h"

namespace tavik {

class TalkAudioSender final : public TalkSender {
public:
    // link and record outlive the capture that owns this sender: a teardown stops the
    // capture before it closes the link, and the record goes only after its teardown.
    TalkAudioSender(FrameReceiver& link, DvrConnection& record) : link_(link), record_(record) {}

    // Counted only once the send has returned, so whoever sees the count reach the last
    // message knows that message is on the wire before anything it sends next.
    bool SendTalkMessage(const uint8_t* message, int length) override {
        const bool sent = link_.SendPacket(MSG_TALK_AUDIO, 0, message, length);
        record_.talkMessages.fetch_add(1, std::memory_order_release);
        record_.statusChanged->Notify();
        return sent;
    }

private:
    FrameReceiver& link_;
    DvrConnection& record_;
};

}  // namespace tavik
