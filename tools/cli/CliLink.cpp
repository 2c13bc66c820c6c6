/*
 * Drives one LinkManager connection through three stages: reaching the DVR, waiting for the login
 * reply, and tearing the connection down. Each outcome becomes an exit code with a message on
 * stderr. Connect stores the connection id in id_, which status(), ReportSendFailed and the
 * destructor all use later; ConnectAndLogIn runs Connect and then also requires an accepted login.
 * When the current worker thread has been asked to stop, failures come back without a message so
 * the caller can report the interrupt instead. Two helpers read the shared --timeout option and
 * the single HOST[:PORT] argument.
 */
#include "CliLink.h"

#include <string>

#include "platform/WorkerThread.h"

namespace tavik::cli {

namespace {

// On a step that an interrupt stopped, a wait that ended early failed nothing: the
// command reports the interrupt instead.
bool AskedToStop() {
    // Outside a WorkerThread, Current() is null and no stop request can be seen.
    WorkerThread* self = WorkerThread::Current();
    return self != nullptr && self->StopRequest().IsSet();
}

std::string Describe(const HostPort& target) {
    return target.host + ":" + std::to_string(target.port);
}

}  // namespace

CliLink::~CliLink() {
    // id_ stays 0 until Connect assigns it, so an object that never connected tears nothing down.
    if (id_ != 0) {
        manager_.StopLive(id_);
        manager_.RemoveConnection(id_);
    }
}

int CliLink::Connect(const HostPort& target, uint32_t replyTimeoutMs) {
    id_ = manager_.AddConnection(target.host, target.port, "", "");
    // Only a return of exactly 1 counts as started; any other value is treated as an unreachable
    // DVR.
    if (manager_.StartLive(id_) != 1) {
        if (!AskedToStop()) {
            PrintError("cannot reach the DVR at " + Describe(target));
        }
        return kExitUnreachable;
    }
    // The wait ends as soon as the login leaves Pending or the link drops; otherwise it runs for
    // replyTimeoutMs and returns the status as it then stands.
    const LinkStatus reply = manager_.WaitForLinkStatus(
        id_, [](const LinkStatus& s) { return s.login != LoginState::Pending || s.linkLost; },
        replyTimeoutMs);
    // A refused login also returns kExitOk here; ConnectAndLogIn or the caller checks
    // status().login.
    if (reply.login != LoginState::Pending) {
        return kExitOk;
    }
    if (reply.linkLost) {
        return ReportLinkLost();
    }
    // A timeout caused by a stop request stays silent and still returns kExitFailure.
    if (AskedToStop()) {
        return kExitFailure;
    }
    PrintError("no login reply from " + Describe(target) + " within " +
               std::to_string(replyTimeoutMs) + " ms");
    return kExitFailure;
}

int CliLink::ReportLinkLost() {
    PrintError("link lost: the DVR hung up or the connection failed");
    return kExitFailure;
}

int CliLink::ReportSendFailed() {
    // Reading the status separates a dropped link from a command the DVR declined while the link
    // stayed up.
    if (status().linkLost) {
        return ReportLinkLost();
    }
    PrintError("the DVR did not take the command");
    return kExitFailure;
}

int CliLink::ConnectAndLogIn(const HostPort& target, uint32_t replyTimeoutMs) {
    const int result = Connect(target, replyTimeoutMs);
    if (result != kExitOk) {
        return result;
    }
    // Connect has already ruled out Pending, so only Accepted passes this check.
    if (status().login != LoginState::Accepted) {
        PrintError("the DVR at " + Describe(target) + " refused the login");
        return kExitFailure;
    }
    return kExitOk;
}

bool ParseReplyTimeout(const ParsedArgs& parsed, uint32_t* timeoutMs) {
    long value = kDefaultReplyTimeoutMs;
    if (const auto text = parsed.Value("timeout")) {
        // The range is 1 to 600000 ms (ten minutes), which also makes the cast to uint32_t below
        // lossless.
        if (!ParseInt(*text, 1, 600000, "--timeout", &value)) {
            return false;
        }
    }
    *timeoutMs = static_cast<uint32_t>(value);
    return true;
}

bool ParseOnlyTarget(const ParsedArgs& parsed, const char* command, HostPort* target) {
    // Both zero and more than one positional word are refused, for example "probe a b".
    if (parsed.positional().size() != 1) {
        PrintError(std::string(command) + " needs exactly one HOST[:PORT]");
        return false;
    }
    return ParseHostPort(parsed.positional()[0], kDefaultDvrPort, target);
}

}  // namespace tavik::cli
