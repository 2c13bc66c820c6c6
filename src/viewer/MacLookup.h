// The IP-server lookup of a DVR entry of connect type MAC, on a thread of its own: the
// lookup waits at least a second and up to eleven, which the GUI thread must not. When
// it ends it leaves its result here and wakes the GUI thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/WorkerThread.h"
#include "viewer/WakeSignal.h"

namespace tavik::viewer {

class MacLookup {
public:
    struct Result {
        int code = 0;  // QueryIpServer's: 1 found
        uint8_t address[4] = {};
        bool hasPort = false;  // the reply's port was a DVR port (5400..5499)
        int32_t port = 0;
    };

    explicit MacLookup(WakeSignal& wake) : wake_(wake) {}
    // Waits for a lookup still under way.
    ~MacLookup();
    MacLookup(const MacLookup&) = delete;
    MacLookup& operator=(const MacLookup&) = delete;

    // Reads the MAC text as six two-digit hexadecimal numbers, the first pair giving the
    // first byte; bytes that cannot be read stay 0.
    static void ParseMac(const std::string& text, uint8_t mac[6]);

    // Asks server for the DVR with mac. False when a lookup is under way already or no
    // thread could be started.
    bool Start(const std::string& server, const uint8_t mac[6]);
    // True once the started lookup has ended; *out is its result.
    bool Finished(Result* out);

private:
    void Run();

    WakeSignal& wake_;
    std::string server_;   // set before the thread starts
    uint8_t mac_[6] = {};  // likewise
    std::mutex lock_;
    bool finished_ = false;  // lock_
    Result result_;          // lock_
    WorkerThread thread_{"tavik-lookup"};
};

}  // namespace tavik::viewer
