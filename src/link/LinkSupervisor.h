// Keeps one connection's live link up on its own: makes it (or takes over one already
// made), watches it, and when it dies (the DVR hung up, the socket failed, or nothing came
// for a while after the login) takes it down and makes it again after a pause that grows
// with each failed attempt, restoring the channel, listening and talk-back the user had.
// A login not answered within the connect limit is a failed attempt too. A refused login
// is final: the DVR would only refuse again.
//
// Threads. The supervisor thread (from Start to Stop) makes the link (StartLive runs on
// it), watches it and takes it down. It waits on the link's status, which its loss and
// its login reply wake, with a deadline for the login's answer and the silence check;
// between attempts it waits on its stop request, so Stop ends every wait at once. The
// presentation thread runs the owner's `present` pass over and over while a link stands;
// it is started once a link is made and stopped before the link is taken down, so one
// display thread serves one link. Everything else (Start, Stop, the senders, the report)
// is for the owner's thread: the window's or the CLI's main one; none of it waits for the
// DVR.
#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "link/LinkManager.h"
#include "platform/Mutex.h"
#include "platform/WorkerThread.h"

namespace tavik {

class LinkSupervisor {
public:
    // Nothing at all from the DVR for this long after the login means the link is dead.
    static constexpr uint32_t kSilenceLimitMs = 5000;
    // The longest pause between two attempts.
    static constexpr uint32_t kMaxRetryDelaySeconds = 30;

    enum class State : int8_t {
        Idle,          // not started
        Connecting,    // the first link is being made
        Connected,     // a link stands; its login reply has not come yet
        LoggedIn,      // the login was accepted (on a remade link, the choices restored)
        Waiting,       // the link was lost, or could not be made again; see retryInSeconds
        Reconnecting,  // the link is being made again
        Refused,       // the DVR refused the login: final; the link is left as it is
        Unreachable,   // the first link could not be made: final
        Lost,          // the link was lost and reconnecting is off: final
    };

    struct Report {
        State state = State::Idle;
        uint32_t retryInSeconds = 0;  // Waiting: whole seconds to the next attempt, counting down
        bool silence = false;         // the last loss was the DVR falling silent
        uint32_t losses = 0;          // links lost since Start
        uint32_t reconnects = 0;      // links made again after a loss and logged in
    };

    // What the user chose, sent again on every link the supervisor makes.
    struct Choices {
        int channel = 0;  // 0: none chosen; the login selects the DVR's channel 1
        bool listening = false;
        int audioChannel = 0;
        bool talking = false;
    };

    struct Setup {
        LinkManager* manager = nullptr;  // outlives the supervisor
        uint32_t id = 0;                 // an added connection; left to the supervisor until Stop
        bool reconnect = true;           // false: a lost link is only reported (Lost)
        uint32_t silenceLimitMs = kSilenceLimitMs;
        // The connect and the login's answer together; a login not answered in time counts
        // as a failed attempt.
        uint32_t loginLimitMs = kConnectLimitMs;
        // Pause before the next attempt after failures attempts since the last login.
        uint32_t (*retryDelaySeconds)(uint32_t failures) = &LinkSupervisor::RetryDelaySeconds;
        Choices choices;
        // One pass of what uses the link's frames (a display loop): when it had nothing to
        // do, it waits itself, in a wait its thread's stop request ends (WaitForFrames).
        // What it uses must last until Stop. Empty: no presentation thread.
        std::function<void()> present;
        // Called on the supervisor thread after every change of the report, never after
        // Stop has returned; a window hands it on to its own thread.
        std::function<void(const Report&)> onReport;
    };

    explicit LinkSupervisor(Setup setup);
    ~LinkSupervisor();  // Stop
    LinkSupervisor(const LinkSupervisor&) = delete;
    LinkSupervisor& operator=(const LinkSupervisor&) = delete;

    // Starts the supervisor thread, the report back at Idle. A connection whose link stands
    // already is taken over as it stands, its choices taken as made; otherwise the first
    // link is made. False when started already or no thread could be had.
    bool Start();
    // Ends any wait or attempt at once, joins both threads, then takes the link down
    // (StopLive); the connection stays for its owner to remove.
    void Stop();

    // The owner's senders for what is restored: each remembers the choice, then sends it
    // on the link as LinkManager's sender does (and returns what that returned). Until a
    // link has been logged in and given the choices made so far, the choice is only
    // remembered (0), and goes with them: so the DVR gets it once.
    int SelectChannel(int channel);
    int ListenOn(int audioChannel);
    int ListenOff();
    int TalkOn();
    int TalkOff();
    // The owner's stop of a camera's move (LinkManager::CameraStop), on the link that
    // stands. A stop that cannot go out now, because no link stands (it is lost, or being
    // made again) or the send failed, is owed: kept once per camera and sent right after
    // the next login's choices, for a camera left moving goes on until it is stopped.
    // 1 sent; 0 owed.
    int StopCamera(int ptzChannel);

    Report CurrentReport();
    // Waits until done(report) holds, timeoutMs passed (Mutex::kNoTimeout: no limit) or,
    // on a worker thread, its stop request is set; returns the report it read last.
    Report WaitForReport(const std::function<bool(const Report&)>& done, uint32_t timeoutMs);

    // 1, 2, 4, 8, 16, then kMaxRetryDelaySeconds, after 0, 1, 2, ... failed attempts.
    static uint32_t RetryDelaySeconds(uint32_t failures);

private:
    enum class Ending { Closed, Silent, Refused, Unanswered };

    void Supervise(WorkerThread& self);
    // Watches a standing link until it ends; on the first sight of its accepted login,
    // restores the choices (when restore) and reports LoggedIn.
    // The login's answer must come within setup_.loginLimitMs of attemptStartMs.
    Ending Watch(WorkerThread& self, bool restore, bool remade, uint32_t attemptStartMs,
                 uint32_t* failures);
    // An attempt failed: reports Waiting for the pause it earns and waits it out.
    void PauseAfterFailure(WorkerThread& self, uint32_t* failures);
    // Waits out the pause before the next attempt, reported already as Waiting for
    // seconds, and reports each whole second less.
    void WaitToRetry(WorkerThread& self, uint32_t seconds);
    void Restore();
    void SetRestored(bool restored);
    // The owed stops, on a link that has its choices; choicesLock_ is held.
    void SendOwedStops();
    void StartPresenting();
    template <typename Change>
    void Publish(Change change);

    const Setup setup_;

    Mutex choicesLock_;      // held across a choice and its send, so the DVR ends with the last
    Choices choices_;        // choicesLock_
    bool restored_ = false;  // choicesLock_: the standing link has been given the choices
    // choicesLock_: the cameras whose stop has not reached the DVR.
    std::set<int> owedStops_;

    Mutex reportLock_;  // releasing it wakes WaitForReport
    Report report_;     // reportLock_; written by the supervisor thread (by Start before it)

    bool started_ = false;  // owner's thread
    // Started and stopped by the supervisor thread; by Stop once that thread has ended.
    WorkerThread presenter_{"tavik-display"};
    WorkerThread thread_{"tavik-link"};  // owner's thread
};

}  // namespace tavik
