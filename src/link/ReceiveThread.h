// The receive thread of one connection: steps the frame state machine, which hands
// complete frames to the connection's LiveContext.
#pragma once

#include "link/FrameReceiver.h"
#include "platform/WorkerThread.h"

namespace tavik {

class ReceiveThread final : public WorkerThread {
public:
    explicit ReceiveThread(FrameReceiver& receiver) : receiver_(receiver) {}
    // The loop never ends by itself, so the object stops it before it goes.
    ~ReceiveThread() override;

protected:
    int Run() override;

private:
    FrameReceiver& receiver_;  // outlives the thread: CloseLink joins before freeing it
};

}  // namespace tavik
