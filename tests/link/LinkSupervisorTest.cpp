// The supervisor keeping a link to the simulator up: losses by hang-up and by silence,
// the link made again with the user's choices, refusals and stops.
#include "link/LinkSupervisor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "dvr-sim/DefaultMedia.h"
#include "dvr-sim/DvrSimulator.h"
#include "link/FrameReceiver.h"
#include "link/LinkFrame.h"
#include "platform/Clock.h"
#include "platform/SoundDevices.h"
#include "support/FrameBytes.h"
#include "support/Loopback.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace tavik {
namespace {

using Report = LinkSupervisor::Report;
using State = LinkSupervisor::State;

// Bound of every wait for the other side; a busy machine may make a test slow, not wrong.
constexpr uint32_t kWaitMs = 30000;

// One line of the simulator's frame log.
struct Logged {
    int viewer;
    int type;
    std::string payload;  // hexadecimal, as logged
};

TEST(RetryDelay, DoublesFromOneSecondUpToThirty) {
    const struct {
        uint32_t failures;
        uint32_t seconds;
    } cases[] = {{0, 1},  {1, 2},  {2, 4},   {3, 8},   {4, 16},
                 {5, 30}, {6, 30}, {31, 30}, {32, 30}, {UINT32_MAX, 30}};
    for (const auto& c : cases) {
        EXPECT_EQ(LinkSupervisor::RetryDelaySeconds(c.failures), c.seconds)
            << "after " << c.failures << " failures";
    }
}

class LinkSupervisorTest : public ::testing::Test {
protected:
    void SetUp() override {
        SoundDevices::SetOutputName("null");
        SoundDevices::SetInputName(SoundDevices::kNoDevice);
        options.logPath = dir / "frames.jsonl";
        options.media = sim::MakeDefaultMedia(options);
    }

    // Starts the simulator as the options say and adds a connection for it.
    void StartDvr() {
        dvr = std::make_unique<sim::DvrSimulator>(options);
        const int port = dvr->Start();
        ASSERT_GT(port, 0);
        id = manager.AddConnection("127.0.0.1", static_cast<uint32_t>(port), "", "");
    }

    // A supervisor whose presentation pass counts the pictures it decodes.
    void StartSupervisor(LinkSupervisor::Setup setup = {}) {
        setup.manager = &manager;
        setup.id = id;
        setup.present = [this] {
            if (manager.FetchFrame(id, &picture_, &rows_)) {
                if (picture_.pixels != nullptr) {
                    pictures.fetch_add(1);
                }
            } else {
                manager.WaitForFrames(id, 1000);
            }
        };
        supervisor = std::make_unique<LinkSupervisor>(std::move(setup));
        ASSERT_TRUE(supervisor->Start());
    }

    Report WaitForReport(const std::function<bool(const Report&)>& done) {
        return supervisor->WaitForReport(done, kWaitMs);
    }

    std::vector<Logged> Log() const {
        const std::vector<uint8_t> bytes = test::TempDir::ReadFile(options.logPath);
        const std::string text(bytes.begin(), bytes.end());
        static const std::regex line(
            R"re("viewer":(\d+),"type":(\d+),"subtype":\d+,"payload":"([0-9a-fA-F]*)")re");
        std::vector<Logged> frames;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line);
             it != std::sregex_iterator(); ++it) {
            frames.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), (*it)[3]});
        }
        return frames;
    }
    // The frames of one type from the viewers numbered above after.
    std::vector<Logged> LoggedOfType(int type, int after = 0) const {
        std::vector<Logged> frames;
        for (const Logged& f : Log()) {
            if (f.type == type && f.viewer > after) {
                frames.push_back(f);
            }
        }
        return frames;
    }
    int LastViewerLogged() const {
        const std::vector<Logged> frames = Log();
        return frames.empty() ? 0 : frames.back().viewer;
    }
    // Whether a viewer numbered above after has sent a frame of type with payload.
    bool Sent(int type, const std::string& payload, int after) const {
        for (const Logged& f : LoggedOfType(type, after)) {
            if (f.payload == payload) {
                return true;
            }
        }
        return false;
    }

    // Pictures decoded from now on.
    bool PicturesCome() {
        const int before = pictures.load();
        return test::WaitUntil([&] { return pictures.load() > before + 1; }, kWaitMs);
    }

    test::TempDir dir;
    sim::DvrSimOptions options;
    std::unique_ptr<sim::DvrSimulator> dvr;
    LinkManager manager;
    uint32_t id = 0;
    std::atomic<int> pictures{0};

private:
    // The presentation thread's; they outlive the supervisor that stops it.
    PictureInfo picture_;
    PictureBuffer rows_;

protected:
    std::unique_ptr<LinkSupervisor> supervisor;  // stopped before the manager goes
};

TEST_F(LinkSupervisorTest, AfterTheDvrHangsUpTheLinkIsMadeAgainWithTheChoicesRestored) {
    options.faults.closeAfterFrames = 200;  // some pictures, then the line goes dead
    StartDvr();
    StartSupervisor();
    WaitForReport([](const Report& r) { return r.state == State::LoggedIn || r.losses > 0; });
    // Sent on the link if it still stands, else only remembered.
    supervisor->SelectChannel(2);
    supervisor->ListenOn(1);
    supervisor->TalkOn();
    // A viewer that logs in after this is a link the supervisor made again, so it
    // restored the choices: the simulator logs a login before it answers it.
    const int chosenDuring = LastViewerLogged();
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            return Sent(MSG_SELECT_CHANNEL, "0200", chosenDuring) &&
                   Sent(MSG_LISTEN_CONTROL, "01000000", chosenDuring) &&
                   Sent(MSG_AUDIO_CHANNEL, "0001", chosenDuring) &&
                   Sent(MSG_TALK_CONTROL, "01000000", chosenDuring);
        },
        kWaitMs))
        << "choices not restored on a link after viewer " << chosenDuring;
    EXPECT_FALSE(LoggedOfType(MSG_LOGIN, chosenDuring).empty());
    const Report back = WaitForReport([](const Report& r) { return r.reconnects >= 1; });
    EXPECT_GE(back.losses, 1u);
    EXPECT_FALSE(back.silence);
    EXPECT_GE(LoggedOfType(MSG_LOGIN).size(), 2u);
    EXPECT_TRUE(PicturesCome());
}

TEST_F(LinkSupervisorTest, AStalledLinkIsNoticedByItsSilenceAndMadeAgain) {
    options.faults.stallAfterFrames = 100;  // some pictures, then not a byte more
    StartDvr();
    LinkSupervisor::Setup setup;
    setup.silenceLimitMs = 1000;
    setup.choices.channel = 3;
    StartSupervisor(std::move(setup));
    const Report back = WaitForReport([](const Report& r) { return r.reconnects >= 1; });
    ASSERT_GE(back.reconnects, 1u);
    EXPECT_TRUE(back.silence);
    EXPECT_GE(LoggedOfType(MSG_LOGIN).size(), 2u);
    // Chosen from the start: the first link selects it after the login's own choice of
    // channel 1, and so does the next.
    EXPECT_TRUE(Sent(MSG_SELECT_CHANNEL, "0300", 0));
    EXPECT_TRUE(test::WaitUntil([&] { return Sent(MSG_SELECT_CHANNEL, "0300", 1); }, kWaitMs));
    EXPECT_TRUE(PicturesCome());
}

TEST_F(LinkSupervisorTest, StopDuringThePauseBeforeTheNextAttemptReturnsAtOnce) {
    options.faults.closeAfterFrames = 1;  // the login reply, then the hang-up
    StartDvr();
    LinkSupervisor::Setup setup;
    setup.retryDelaySeconds = [](uint32_t) { return 600u; };
    StartSupervisor(std::move(setup));
    const Report waiting = WaitForReport([](const Report& r) { return r.state == State::Waiting; });
    ASSERT_EQ(waiting.state, State::Waiting);
    EXPECT_EQ(waiting.retryInSeconds, 600u);
    EXPECT_EQ(waiting.losses, 1u);
    const uint32_t start = NowMs();
    supervisor->Stop();
    EXPECT_LT(ElapsedMs(start, NowMs()), 5000u) << "not when the pause runs out";
    EXPECT_FALSE(manager.GetLinkStatus(id).live);
}

TEST_F(LinkSupervisorTest, ARefusedLoginIsNotTriedAgain) {
    options.loginResult = 3;
    StartDvr();
    StartSupervisor();
    ASSERT_EQ(WaitForReport([](const Report& r) { return r.state == State::Refused; }).state,
              State::Refused);
    // A command the simulator logs once it has read all that came before it.
    ASSERT_EQ(manager.CameraStop(id, 1), 1);
    ASSERT_TRUE(test::WaitUntil([&] { return !LoggedOfType(MSG_PTZ).empty(); }));
    EXPECT_EQ(LoggedOfType(MSG_LOGIN).size(), 1u);
    // The link stands as the DVR left it: not taken down, not made again.
    const LinkStatus status = manager.GetLinkStatus(id);
    EXPECT_TRUE(status.connected);
    EXPECT_FALSE(status.live);
    EXPECT_EQ(status.login, LoginState::Refused);
    EXPECT_EQ(supervisor->CurrentReport().state, State::Refused);
}

TEST_F(LinkSupervisorTest, WithReconnectingOffALossIsOnlyReported) {
    options.faults.closeAfterFrames = 1;
    StartDvr();
    LinkSupervisor::Setup setup;
    setup.reconnect = false;
    StartSupervisor(std::move(setup));
    const Report lost = WaitForReport([](const Report& r) { return r.state == State::Lost; });
    ASSERT_EQ(lost.state, State::Lost);
    EXPECT_EQ(lost.losses, 1u);
    // Not taken down: a link made again would be live and not lost.
    const LinkStatus status = manager.GetLinkStatus(id);
    EXPECT_TRUE(status.live);
    EXPECT_TRUE(status.linkLost);
}

TEST_F(LinkSupervisorTest, AFirstLinkThatCannotBeMadeIsNotTriedAgain) {
    uint16_t port = 0;
    {
        test::LoopbackListener gone;  // a port that was free a moment ago; nobody listens now
        port = gone.port();
    }
    id = manager.AddConnection("127.0.0.1", port, "", "");
    StartSupervisor();
    const Report r = WaitForReport([](const Report& r) { return r.state == State::Unreachable; });
    EXPECT_EQ(r.state, State::Unreachable);
    EXPECT_FALSE(manager.GetLinkStatus(id).live);
}

TEST_F(LinkSupervisorTest, AChoiceMadeBeforeTheLoginIsAnsweredReachesTheDvrOnce) {
    // A DVR that answers the login only when the test says so.
    test::LoopbackListener listener;
    ASSERT_TRUE(listener.ok());
    id = manager.AddConnection("127.0.0.1", listener.port(), "", "");
    StartSupervisor();
    const int fd = listener.Accept();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(test::ReadFor(fd, 34, 5000).size(), 34u) << "the login request";
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    test::RecordingSink received;
    FrameReceiver dvrEnd(&received);
    dvrEnd.Attach(fd);
    ASSERT_EQ(WaitForReport([](const Report& r) { return r.state == State::Connected; }).state,
              State::Connected);

    EXPECT_EQ(supervisor->ListenOn(1), 0);  // kept for the login
    const uint8_t accepted[] = {1, 4, 0x10};
    ASSERT_TRUE(dvrEnd.SendFrame(MSG_LOGIN, 0, accepted, sizeof accepted));
    ASSERT_EQ(WaitForReport([](const Report& r) { return r.state == State::LoggedIn; }).state,
              State::LoggedIn);
    // Sent after the restored choices: once it is here, they all are.
    ASSERT_EQ(manager.CameraStop(id, 1), 1);
    const auto sent = [&](uint8_t type) {
        return std::count_if(received.frames.begin(), received.frames.end(),
                             [type](const test::Received& f) { return f.type == type; });
    };
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            dvrEnd.ReceiveStep();
            return sent(MSG_PTZ) > 0;
        },
        kWaitMs));
    EXPECT_EQ(sent(MSG_LISTEN_CONTROL), 1);
    EXPECT_EQ(sent(MSG_AUDIO_CHANNEL), 1);
    // Chosen on a link that has its choices: straight to the DVR.
    EXPECT_EQ(supervisor->ListenOff(), 1);
    supervisor->Stop();
}

// One link of a DVR that the test plays itself on a loopback listener: it takes the
// supervisor's call and its login, accepts the login when the test says so, and reads
// what the link sends after it.
class HandPlayedLink {
public:
    // The next call taken and its login request read.
    bool Take(test::LoopbackListener& listener) {
        const int fd = listener.Accept(static_cast<int>(kWaitMs));
        if (fd < 0 || test::ReadFor(fd, 34, static_cast<int>(kWaitMs)).size() != 34u) {
            return false;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
        end_.Attach(fd);
        return true;
    }
    bool AcceptLogin() {
        const uint8_t accepted[] = {1, 4, 0x10};
        return end_.SendFrame(MSG_LOGIN, 0, accepted, sizeof accepted);
    }
    // The payloads of the camera messages received, in hexadecimal, once at least count
    // have come.
    std::vector<std::string> CameraMessages(size_t count) {
        std::vector<std::string> payloads;
        test::WaitUntil(
            [&] {
                end_.ReceiveStep();
                payloads.clear();
                for (const test::Received& f : received_.frames) {
                    if (f.type == MSG_PTZ) {
                        std::string hex;
                        for (const char byte : f.payload) {
                            char digits[3];
                            std::snprintf(digits, sizeof digits, "%02x",
                                          static_cast<unsigned>(static_cast<uint8_t>(byte)));
                            hex += digits;
                        }
                        payloads.push_back(hex);
                    }
                }
                return payloads.size() >= count;
            },
            kWaitMs);
        return payloads;
    }
    void HangUp() { end_.CloseSocket(); }

private:
    test::RecordingSink received_;
    FrameReceiver end_{&received_};
};

// The payload of camera n's stop: its number from 0, then the stop action (99).
std::string StopOf(int camera) {
    return "0" + std::to_string(camera - 1) + "630000";
}

TEST_F(LinkSupervisorTest, AStopThatCannotGoOutIsSentOnceAfterTheNextLogin) {
    auto listener = std::make_unique<test::LoopbackListener>();
    ASSERT_TRUE(listener->ok());
    const uint16_t port = listener->port();
    id = manager.AddConnection("127.0.0.1", port, "", "");
    LinkSupervisor::Setup setup;
    // At once after a loss, a second after each attempt that failed.
    setup.retryDelaySeconds = [](uint32_t failures) { return failures == 0 ? 0u : 1u; };
    // Only the test's hang-ups end a link: the DVR played here sends nothing.
    setup.silenceLimitMs = 10 * kWaitMs;
    StartSupervisor(std::move(setup));

    // On a link that stands: straight to the DVR.
    HandPlayedLink first;
    ASSERT_TRUE(first.Take(*listener));
    ASSERT_TRUE(first.AcceptLogin());
    ASSERT_EQ(WaitForReport([](const Report& r) { return r.state == State::LoggedIn; }).state,
              State::LoggedIn);
    EXPECT_EQ(supervisor->StopCamera(4), 1);
    EXPECT_EQ(first.CameraMessages(1), std::vector<std::string>{StopOf(4)});

    // The DVR goes away: while nothing answers at its port, stops are owed, once per camera.
    listener.reset();
    first.HangUp();
    ASSERT_EQ(WaitForReport([](const Report& r) { return r.losses == 1; }).losses, 1u);
    EXPECT_EQ(supervisor->StopCamera(3), 0);
    EXPECT_EQ(supervisor->StopCamera(2), 0);
    EXPECT_EQ(supervisor->StopCamera(3), 0);

    // Back at the same port: right after its login, the link carries them.
    listener = std::make_unique<test::LoopbackListener>("127.0.0.1", port);
    ASSERT_TRUE(listener->ok());
    HandPlayedLink second;
    ASSERT_TRUE(second.Take(*listener));
    ASSERT_TRUE(second.AcceptLogin());
    ASSERT_EQ(WaitForReport([](const Report& r) { return r.reconnects == 1; }).state,
              State::LoggedIn);
    // A stop sent now is the marker: what the login brought came before it.
    EXPECT_EQ(supervisor->StopCamera(1), 1);
    EXPECT_EQ(second.CameraMessages(3),
              (std::vector<std::string>{StopOf(2), StopOf(3), StopOf(1)}));

    // Paid: a further link does not get them again.
    second.HangUp();
    HandPlayedLink third;
    ASSERT_TRUE(third.Take(*listener));
    ASSERT_TRUE(third.AcceptLogin());
    ASSERT_EQ(WaitForReport([](const Report& r) { return r.reconnects == 2; }).state,
              State::LoggedIn);
    EXPECT_EQ(supervisor->StopCamera(4), 1);
    EXPECT_EQ(third.CameraMessages(1), std::vector<std::string>{StopOf(4)});
    supervisor->Stop();
}

TEST_F(LinkSupervisorTest, StopTakesTheLinkDownAndReportsNothingAfter) {
    StartDvr();
    std::atomic<int> reports{0};
    LinkSupervisor::Setup setup;
    setup.onReport = [&reports](const Report&) { reports.fetch_add(1); };
    StartSupervisor(std::move(setup));
    ASSERT_EQ(WaitForReport([](const Report& r) { return r.state == State::LoggedIn; }).state,
              State::LoggedIn);
    EXPECT_TRUE(PicturesCome());
    supervisor->Stop();
    const int seen = reports.load();
    EXPECT_FALSE(manager.GetLinkStatus(id).live);
    EXPECT_EQ(supervisor->SelectChannel(2), 0);  // remembered, nothing to send it on
    supervisor.reset();
    EXPECT_EQ(reports.load(), seen);
}

// A DVR that takes the call and never answers the login (one that is starting up) is not
// waited for without end: the login's limit makes the attempt a failure, followed by the
// pause and another attempt, on the first link and on a link made again alike.
TEST(LinkSupervisorLogin, ALoginNotAnsweredInTimeIsAFailedAttemptAndTriedAgain) {
    test::LoopbackListener silent;
    ASSERT_TRUE(silent.ok());
    LinkManager manager;
    const uint32_t id = manager.AddConnection("127.0.0.1", silent.port(), "", "");
    LinkSupervisor::Setup setup;
    setup.manager = &manager;
    setup.id = id;
    setup.loginLimitMs = 300;
    setup.retryDelaySeconds = [](uint32_t) { return 1u; };
    LinkSupervisor supervisor(std::move(setup));
    ASSERT_TRUE(supervisor.Start());
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // The login request reaches the DVR, which keeps quiet.
        test::ScopedFd call(silent.Accept(static_cast<int>(kWaitMs)));
        ASSERT_GE(call.get(), 0) << "attempt " << attempt << " never came";
        const Report waiting = supervisor.WaitForReport(
            [](const Report& r) { return r.state == State::Waiting; }, kWaitMs);
        EXPECT_EQ(waiting.state, State::Waiting) << "attempt " << attempt;
        EXPECT_EQ(waiting.retryInSeconds, 1u);
        EXPECT_FALSE(manager.GetLinkStatus(id).connected) << "the unanswered link is taken down";
        // It hung up on the DVR: after the login request, the end of the stream.
        ASSERT_TRUE(manager.WaitForClosedLinks(kWaitMs));
        char bytes[256];
        ssize_t got = 0;
        ssize_t total = 0;
        while ((got = recv(call.get(), bytes, sizeof bytes, MSG_DONTWAIT)) > 0) {
            total += got;
        }
        EXPECT_EQ(got, 0) << "attempt " << attempt;
        EXPECT_EQ(total, kFrameOverheadBytes + 22) << "the login request alone";
    }
    supervisor.Stop();
}

}  // namespace
}  // namespace tavik
