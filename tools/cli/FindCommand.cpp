// tavik-cli find: ask an IP server where the DVR with a given MAC address is.
#include <cstdio>
#include <string>

#include "CliArgs.h"
#include "CliCommand.h"
#include "CliLink.h"
#include "InterruptWatcher.h"
#include "link/DvrConnection.h"
#include "link/IpServerLookup.h"

namespace tavik::cli {

namespace {

int RunFind(const Args& args) {
    ParsedArgs parsed;
    // No flags are passed, so both options need values and any other option is an error.
    if (!parsed.Parse(args, {"server", "mac"})) {
        return kExitUsage;
    }
    const auto server = parsed.Value("server");
    const auto macText = parsed.Value("mac");
    // An empty --mac is caught by ParseMac's length check below, which is why only the server is
    // tested for emptiness here.
    if (!parsed.positional().empty() || !server || !macText || server->empty()) {
        PrintError("find needs --server ADDR and --mac HEX12, and nothing else");
        return kExitUsage;
    }
    uint8_t mac[6];
    if (!ParseMac(*macText, mac)) {
        return kExitUsage;
    }
    // The address is zeroed, but it is printed only when the lookup returns 1.
    uint8_t address[4] = {};
    // A reply whose port lies outside the DVR range leaves this default in place.
    int32_t port = kDefaultDvrPort;
    InterruptWatcher interrupts;
    int result = 0;
    // The lookup runs under the interrupt watcher; false means it was interrupted, and
    // ReportInterrupted supplies the exit code.
    if (!interrupts.Run([&] { result = QueryIpServer(server->c_str(), mac, address, &port); })) {
        return interrupts.ReportInterrupted();
    }
    // Only 1 means found. A connect error maps to kExitUnreachable and a socket error to
    // kExitFailure; any other result is reported as the server not knowing the MAC.
    if (result == 1) {
        std::printf("%d.%d.%d.%d:%d\n", address[0], address[1], address[2], address[3], port);
        return kExitOk;
    }
    if (result == LINK_ERR_CONNECT) {
        PrintError("cannot reach the IP server at " + *server);
        return kExitUnreachable;
    }
    if (result == LINK_ERR_SOCKET) {
        PrintError("no socket for the IP-server lookup");
        return kExitFailure;
    }
    PrintError("the IP server at " + *server + " does not know MAC " + *macText);
    return kExitFailure;
}

const CommandRegistration kRegistration({
    "find",
    "find --server ADDR --mac HEX12",
    "look a DVR up on an IP server; print ADDRESS:PORT",
    RunFind,
});

}  // namespace

}  // namespace tavik::cli
