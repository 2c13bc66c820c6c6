#include "link/LinkSupervisor.h"

#include <algorithm>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Log.h"

namespace tavik {

LinkSupervisor::LinkSupervisor(Setup setup) : setup_(std::move(setup)), choices_(setup_.choices) {}

LinkSupervisor::~LinkSupervisor() {
    Stop();
}

uint32_t LinkSupervisor::RetryDelaySeconds(uint32_t failures) {
    // 2^5 is past the cap already; stopping there also keeps the shift in range.
    return failures >= 5 ? kMaxRetryDelaySeconds
                         : std::min<uint32_t>(1u << failures, kMaxRetryDelaySeconds);
}

bool LinkSupervisor::Start() {
    if (started_) {
        return false;
    }
    {
        std::lock_guard<Mutex> guard(reportLock_);
        report_ = Report{};
    }
    started_ = thread_.StartFunction([this](WorkerThread& self) {
        Supervise(self);
        return 0;
    });
    return started_;
}

void LinkSupervisor::Stop() {
    if (!started_) {
        return;
    }
    started_ = false;
    // The supervisor thread first: it starts and stops the presentation thread.
    thread_.Stop();
    presenter_.Stop();
    setup_.manager->StopLive(setup_.id);
}

template <typename Change>
void LinkSupervisor::Publish(Change change) {
    Report report;
    {
        StopAwareLock guard(reportLock_);
        change(report_);
        report = report_;
    }
    if (setup_.onReport) {
        setup_.onReport(report);
    }
}

void LinkSupervisor::Supervise(WorkerThread& self) {
    LinkManager& manager = *setup_.manager;
    const uint32_t id = setup_.id;
    bool takenOver = manager.GetLinkStatus(id).connected;
    bool made = takenOver;  // a link has stood since Start
    uint32_t failures = 0;  // attempts since the last accepted login
    // A link taken over has the choices it was given; any other gets them at its login.
    SetRestored(takenOver);
    for (;;) {
        // The connect and the login's answer together keep to one limit.
        const uint32_t attemptStartMs = NowMs();
        if (!takenOver) {
            Publish([made](Report& r) {
                r.state = made ? State::Reconnecting : State::Connecting;
                r.retryInSeconds = 0;
            });
            if (manager.StartLive(id) != 1) {
                self.CheckStop();  // the attempt ended on the stop request
                if (!made) {
                    // Nothing stood yet: most likely a wrong address, which waiting will not mend.
                    Publish([](Report& r) { r.state = State::Unreachable; });
                    return;
                }
                PauseAfterFailure(self, &failures);
                continue;
            }
            Publish([](Report& r) { r.state = State::Connected; });
        }
        const bool remade = made && !takenOver;
        made = true;
        StartPresenting();
        const Ending ending = Watch(self, !takenOver, remade, attemptStartMs, &failures);
        takenOver = false;
        SetRestored(false);
        presenter_.Stop();
        if (ending == Ending::Refused) {
            LogInfo("link: the DVR refused the login; not trying again");
            Publish([](Report& r) { r.state = State::Refused; });
            return;
        }
        if (ending == Ending::Unanswered) {
            // A DVR that takes connections but does not answer (one that is starting up)
            // is tried again like one that could not be reached.
            LogInfo("link: the DVR did not answer the login within %u ms", setup_.loginLimitMs);
            manager.StopLive(id);
            if (!setup_.reconnect) {
                Publish([](Report& r) { r.state = State::Lost; });
                return;
            }
            PauseAfterFailure(self, &failures);
            continue;
        }
        const bool silent = ending == Ending::Silent;
        LogInfo("link: %s", silent ? "the DVR has fallen silent" : "the link is lost");
        if (!setup_.reconnect) {
            Publish([silent](Report& r) {
                r.state = State::Lost;
                r.silence = silent;
                ++r.losses;
            });
            return;
        }
        manager.StopLive(id);
        const uint32_t delay = setup_.retryDelaySeconds(failures++);
        Publish([silent, delay](Report& r) {
            r.state = State::Waiting;
            r.retryInSeconds = delay;
            r.silence = silent;
            ++r.losses;
        });
        WaitToRetry(self, delay);
    }
}

LinkSupervisor::Ending LinkSupervisor::Watch(WorkerThread& self, bool restore, bool remade,
                                             uint32_t attemptStartMs, uint32_t* failures) {
    LinkManager& manager = *setup_.manager;
    const uint32_t id = setup_.id;
    LoginState seen = LoginState::Pending;
    for (;;) {
        const LinkStatus status = manager.GetLinkStatus(id);
        if (!status.connected || status.linkLost) {
            return Ending::Closed;
        }
        if (status.login == LoginState::Refused) {
            return Ending::Refused;
        }
        uint32_t waitMs = Mutex::kNoTimeout;
        if (status.login == LoginState::Pending) {
            const uint32_t waitedMs = ElapsedMs(attemptStartMs, NowMs());
            if (waitedMs >= setup_.loginLimitMs) {
                return Ending::Unanswered;
            }
            waitMs = setup_.loginLimitMs - waitedMs;
        } else if (status.login == LoginState::Accepted) {
            if (seen != LoginState::Accepted) {
                seen = LoginState::Accepted;
                if (restore) {
                    Restore();
                }
                *failures = 0;
                Publish([remade](Report& r) {
                    r.state = State::LoggedIn;
                    r.retryInSeconds = 0;
                    if (remade) {
                        ++r.reconnects;
                    }
                });
            }
            const uint32_t quietMs = ElapsedMs(status.lastReceiveMs, NowMs());
            if (quietMs >= setup_.silenceLimitMs) {
                return Ending::Silent;
            }
            waitMs = setup_.silenceLimitMs - quietMs;
        }
        // Woken by the loss and the login reply; the deadline is the login's limit, or when
        // the link would have been silent too long, were nothing to come meanwhile.
        manager.WaitForLinkStatus(
            id,
            [seen](const LinkStatus& s) { return !s.connected || s.linkLost || s.login != seen; },
            waitMs);
        self.CheckStop();
    }
}

void LinkSupervisor::PauseAfterFailure(WorkerThread& self, uint32_t* failures) {
    const uint32_t delay = setup_.retryDelaySeconds((*failures)++);
    Publish([delay](Report& r) {
        r.state = State::Waiting;
        r.retryInSeconds = delay;
    });
    WaitToRetry(self, delay);
}

void LinkSupervisor::WaitToRetry(WorkerThread& self, uint32_t seconds) {
    const uint32_t start = NowMs();
    const uint32_t totalMs = seconds * 1000;
    uint32_t shown = seconds;  // reported with the state
    for (;;) {
        const uint32_t elapsedMs = ElapsedMs(start, NowMs());
        if (elapsedMs >= totalMs) {
            return;
        }
        const uint32_t leftMs = totalMs - elapsedMs;
        const uint32_t left = (leftMs + 999) / 1000;
        if (left != shown) {
            shown = left;
            Publish([left](Report& r) {
                r.state = State::Waiting;
                r.retryInSeconds = left;
            });
        }
        // Up to the next whole second of the countdown, or the stop request.
        self.StopRequest().WaitMs(leftMs - (left - 1) * 1000);
        self.CheckStop();
    }
}

void LinkSupervisor::Restore() {
    LinkManager& manager = *setup_.manager;
    StopAwareLock guard(choicesLock_);
    if (choices_.channel > 0) {
        manager.SelectChannel(setup_.id, choices_.channel);
    }
    if (choices_.listening) {
        manager.ListenOn(setup_.id, choices_.audioChannel);
    }
    if (choices_.talking) {
        manager.TalkOn(setup_.id);
    }
    restored_ = true;
    SendOwedStops();
}

void LinkSupervisor::SetRestored(bool restored) {
    StopAwareLock guard(choicesLock_);
    restored_ = restored;
}

void LinkSupervisor::SendOwedStops() {
    for (auto camera = owedStops_.begin(); camera != owedStops_.end();) {
        if (setup_.manager->CameraStop(setup_.id, *camera) != 1) {
            return;  // lost again: the next link gets the rest
        }
        camera = owedStops_.erase(camera);
    }
}

void LinkSupervisor::StartPresenting() {
    if (!setup_.present) {
        return;
    }
    const bool started = presenter_.StartFunction([this](WorkerThread& self) {
        for (;;) {
            self.CheckStop();
            setup_.present();
        }
        return 0;
    });
    if (!started) {
        LogError("link: the presentation thread could not be started");
    }
}

int LinkSupervisor::SelectChannel(int channel) {
    StopAwareLock guard(choicesLock_);
    choices_.channel = channel;
    return restored_ ? setup_.manager->SelectChannel(setup_.id, channel) : 0;
}

int LinkSupervisor::ListenOn(int audioChannel) {
    StopAwareLock guard(choicesLock_);
    choices_.listening = true;
    choices_.audioChannel = audioChannel;
    return restored_ ? setup_.manager->ListenOn(setup_.id, audioChannel) : 0;
}

int LinkSupervisor::ListenOff() {
    StopAwareLock guard(choicesLock_);
    choices_.listening = false;
    return restored_ ? setup_.manager->ListenOff(setup_.id) : 0;
}

int LinkSupervisor::TalkOn() {
    StopAwareLock guard(choicesLock_);
    choices_.talking = true;
    return restored_ ? setup_.manager->TalkOn(setup_.id) : 0;
}

int LinkSupervisor::TalkOff() {
    StopAwareLock guard(choicesLock_);
    choices_.talking = false;
    return restored_ ? setup_.manager->TalkOff(setup_.id) : 0;
}

int LinkSupervisor::StopCamera(int ptzChannel) {
    StopAwareLock guard(choicesLock_);
    // On a standing link, logged in or not, the stop goes where the press went. A link
    // made stands from Connected on (a taken-over one has its choices) until the
    // supervisor thread takes it down, which it does only past SetRestored(false), so not
    // while this lock is held. While one is being made, LinkManager would report a stop
    // it never sent as sent.
    const State state = CurrentReport().state;
    const bool stands = restored_ || state == State::Connected || state == State::Refused;
    if (stands && setup_.manager->CameraStop(setup_.id, ptzChannel) == 1) {
        return 1;
    }
    owedStops_.insert(ptzChannel);
    return 0;
}

LinkSupervisor::Report LinkSupervisor::CurrentReport() {
    StopAwareLock guard(reportLock_);
    return report_;
}

LinkSupervisor::Report LinkSupervisor::WaitForReport(const std::function<bool(const Report&)>& done,
                                                     uint32_t timeoutMs) {
    WorkerThread* self = WorkerThread::Current();
    reportLock_.Await([&] { return done(report_); },
                      self != nullptr ? &self->StopRequest() : nullptr, timeoutMs);
    // A plain lock, held by Publish only for a copy: a stop-aware one would end a worker
    // that was asked to stop rather than return to it.
    std::lock_guard<Mutex> guard(reportLock_);
    return report_;
}

}  // namespace tavik
