// The receive thread of one connection: steps the frame state machine, which hands
// complete frames to the connection's LiveContext, and waits on the socket and its stop
// request in between.
#pragma once

#include "link/FrameReceiver.h"
#include "platform/WorkerThread.h"

namespace tavik {

class ReceiveThread final : public WorkerThread {
public:
    explicit ReceiveThread(FrameReceiver& receiver)
        : WorkerThread("tavik-receive"), receiver_(receiver) {}
    // Stops the loop (unless the link was lost and it ended) before the object goes.
    ~ReceiveThread() override;

protected:
    // Ends on a stop request, or by itself once the DVR has hung up or the socket
    // failed; the receiver's LinkLost() then says so.
    int Run() override;

private:
    FrameReceiver& receiver_;  // outlives the thread: CloseLink joins before freeing it
};

}  // namespace tavik
