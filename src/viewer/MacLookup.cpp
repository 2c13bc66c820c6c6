/*
 * Runs the IP-server query for a MAC on a worker thread so the GUI thread never blocks on it.
 * Start copies the server and MAC into members before the thread starts, so Run reads them without
 * the lock. Run then publishes the result under lock_ and posts wake_. The GUI thread polls
 * Finished after the wake to collect the result.
 */
#include "viewer/MacLookup.h"

#include <cstdio>
#include <cstring>

#include "link/IpServerLookup.h"

namespace tavik::viewer {

MacLookup::~MacLookup() {
    // Stops the thread in the body, before any member is destroyed, so a running Run cannot write
    // into a destroyed result_ or lock_.
    thread_.Stop();
}

void MacLookup::ParseMac(const std::string& text, uint8_t mac[6]) {
    unsigned int bytes[6] = {};
    // Reading stops at the first pair that fails to parse, so text of ten digits fills five bytes
    // and leaves the sixth 0.
    std::sscanf(text.c_str(), "%02X%02X%02X%02X%02X%02X", &bytes[0], &bytes[1], &bytes[2],
                &bytes[3], &bytes[4], &bytes[5]);
    for (int i = 0; i < 6; ++i) {
        mac[i] = static_cast<uint8_t>(bytes[i]);
    }
}

bool MacLookup::Start(const std::string& server, const uint8_t mac[6]) {
    if (thread_.IsRunning()) {
        return false;
    }
    server_ = server;
    std::memcpy(mac_, mac, sizeof mac_);
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Cleared before the thread starts, so a Finished call in between cannot hand back the
        // previous lookup's result.
        finished_ = false;
    }
    return thread_.StartFunction([this](WorkerThread&) {
        Run();
        return 0;
    });
}

void MacLookup::Run() {
    Result result;
    // QueryIpServer writes the port only when the reply's is a DVR port.
    constexpr int32_t kNoPort = -1;
    result.port = kNoPort;
    result.code = QueryIpServer(server_.c_str(), mac_, result.address, &result.port);
    result.hasPort = result.port != kNoPort;
    {
        std::lock_guard<std::mutex> guard(lock_);
        result_ = result;
        finished_ = true;
    }
    wake_.Post();
}

bool MacLookup::Finished(Result* out) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!finished_) {
        return false;
    }
    *out = result_;
    return true;
}

}  // namespace tavik::viewer
