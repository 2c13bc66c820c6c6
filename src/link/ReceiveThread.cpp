#include "link/ReceiveThread.h"

#include "platform/Clock.h"

namespace tavik {

ReceiveThread::~ReceiveThread() {
    Stop();
}

int ReceiveThread::Run() {
    for (;;) {
        CheckStop();
        if (receiver_.ReceiveStep() == 0) {
            SleepMs(1);
        }
    }
}

}  // namespace tavik
