// Where talk-back goes: the capture hands each encoded message to the connection,
// which knows how to put it on the wire.
#pragma once

#include <cstdint>

namespace tavik {

class TalkSender {
public:
    virtual ~TalkSender() = default;
    // Sends one encoded talk-back message of length bytes. Called on the capture
    // thread; false when it could not be sent (it is not retried).
    virtual bool SendTalkMessage(const uint8_t* message, int length) = 0;
};

}  // namespace tavik
