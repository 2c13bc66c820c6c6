// The bridge as RTSP clients nobody here wrote see it: libavformat's and GStreamer's,
// against the simulated DVR, all on loopback.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge/BridgeHarness.h"
#include "bridge/GstRtspClient.h"
#include "bridge/LibavRtspClient.h"
#include "dvr-sim/AdpcmToneSource.h"
#include "support/Loopback.h"
#include "support/WaitUntil.h"
#include "tools/ToneAnalysis.h"

namespace tavik::bridge {
namespace {

using test::BridgeHarness;
using test::GstRtspClient;
using test::LibavRtspClient;
using test::WaitUntil;

// Bounds for a busy machine: a link is made and a key frame comes well within these.
constexpr int kOpenLimitMs = 30000;
// kPictureLimitMs bounds each NextPicture wait; kWaitMs bounds the WaitUntil polls and the
// GStreamer client's error waits.
constexpr int kPictureLimitMs = 15000;
constexpr int kWaitMs = 30000;

// One path on the harness's DVR and what must come out of it: the scene of channel, at width by
// height.
struct PathCase {
    const char* name;
    const char* path;
    int channel;
    int model;  // 8: a DVR that sends its slices without emulation prevention
    // In the cases below, code 2 comes out as 352x288 and code 0 as 720x576.
    int resolutionCode;
    int width;
    int height;
};

class PicturesThroughLibav : public ::testing::TestWithParam<PathCase> {};

// Thirty pictures in a row must each have the case's size and each be the scene the simulated DVR
// encodes on that channel. ASSERT stops at the first picture that is missing or wrongly sized;
// EXPECT marks a wrong scene and goes on.
TEST_P(PicturesThroughLibav, AreTheScenesTheDvrEncodedOnThatChannel) {
    const PathCase& c = GetParam();
    sim::DvrSimOptions options;
    options.model = static_cast<uint8_t>(c.model);
    options.resolutionCode = c.resolutionCode;
    BridgeHarness harness(options);
    ASSERT_TRUE(harness.Start());
    LibavRtspClient client;
    ASSERT_EQ(client.Open(harness.Url(c.path), kOpenLimitMs), 0);
    for (int n = 0; n < 30; ++n) {
        LibavRtspClient::Picture picture;
        ASSERT_TRUE(client.NextPicture(&picture, kPictureLimitMs)) << "picture " << n;
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        EXPECT_TRUE(harness.IsSceneOf(c.channel, picture.bgr)) << "picture " << n;
    }
}

// "Front-door/2" and "1/3" reach the harness's DVR by name and by place. The last lambda names
// each instance after its case, so a failure reads as, for example, Paths/PicturesThroughLibav.D1.
INSTANTIATE_TEST_SUITE_P(Paths, PicturesThroughLibav,
                         ::testing::Values(PathCase{"ByName", "Front-door/2", 2, 1, 2, 352, 288},
                                           PathCase{"ByPlace", "1/3", 3, 1, 2, 352, 288},
                                           PathCase{"D1", "1/1", 1, 1, 0, 720, 576},
                                           PathCase{"WithoutEmulationPrevention", "1/1", 1, 8, 2,
                                                    352, 288}),
                         [](const auto& info) { return std::string(info.param.name); });

// Playing "1/2" asks for channel 2's sound. The gathered samples must carry the tone the simulator
// gives channel 2, and the DVR must show one viewer that listens on audio channel 2.
TEST(SoundTrack, DecodesToTheChannelsToneAndTheDvrIsAskedForSoundOnlyWhilePlayed) {
    BridgeHarness harness;
    ASSERT_TRUE(harness.Start());
    {
        GstRtspClient client;
        ASSERT_TRUE(client.Start(harness.Url("1/2")));
        // Two seconds of sound; the first half second may hold the lead-in and a resync.
        ASSERT_TRUE(WaitUntil([&] { return client.soundSamples() >= 20000; }, kWaitMs));
        const std::vector<int16_t> sound = client.sound();
        const double tone = sim::AdpcmToneSource::ToneFrequency(2);
        EXPECT_EQ(test::DominantFrequency(sound, 8000, 16000), tone);
        EXPECT_GE(test::ToneSnrDb(sound, 8000, 8800, tone), 20.0);
        // The viewers are checked inside the block, while the client is still playing.
        const auto viewers = harness.dvr->Viewers();
        ASSERT_EQ(viewers.size(), 1u);
        EXPECT_TRUE(viewers[0].listening);
        EXPECT_EQ(viewers[0].audioChannel, 2);
    }
    // The client has gone; the link stays for its grace time, without sound.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto viewers = harness.dvr->Viewers();
            return viewers.size() == 1 && !viewers[0].listening;
        },
        kWaitMs));
}

// With videoOnly, libavformat does not set up the sound track, so HasSound is false and the DVR's
// one viewer must not be listening.
TEST(SoundTrack, AClientThatSetsUpOnlyTheVideoLeavesTheDvrSilent) {
    BridgeHarness harness;
    ASSERT_TRUE(harness.Start());
    LibavRtspClient client;
    ASSERT_EQ(client.Open(harness.Url("1/1"), kOpenLimitMs, true), 0);
    EXPECT_FALSE(client.HasSound());
    // Pictures have come after the PLAY, so the DVR has had the bridge's choices.
    for (int n = 0; n < 10; ++n) {
        LibavRtspClient::Picture picture;
        ASSERT_TRUE(client.NextPicture(&picture, kPictureLimitMs));
    }
    const auto viewers = harness.dvr->Viewers();
    ASSERT_EQ(viewers.size(), 1u);
    EXPECT_FALSE(viewers[0].listening);
}

// "1/1" and "Front-door/1" are the same channel of the same DVR, reached by place and by name, and
// the third client takes that channel over UDP. All three share one DVR link, while channel 4
// needs a second one.
TEST(SharedLink, ClientsOfOnePathShareOneDvrLinkAndEachPathHasItsOwn) {
    BridgeHarness harness;
    ASSERT_TRUE(harness.Start());
    LibavRtspClient first;
    LibavRtspClient second;
    GstRtspClient third;
    ASSERT_EQ(first.Open(harness.Url("1/1"), kOpenLimitMs), 0);
    ASSERT_EQ(second.Open(harness.Url("Front-door/1"), kOpenLimitMs), 0);
    ASSERT_TRUE(third.Start(harness.Url("1/1"), "", "", true));  // over UDP
    LibavRtspClient::Picture picture;
    ASSERT_TRUE(first.NextPicture(&picture, kPictureLimitMs));
    EXPECT_TRUE(harness.IsSceneOf(1, picture.bgr));
    // A client that comes later starts at once, at the kept key frame.
    ASSERT_TRUE(second.NextPicture(&picture, kPictureLimitMs));
    EXPECT_TRUE(harness.IsSceneOf(1, picture.bgr));
    ASSERT_TRUE(WaitUntil([&] { return third.videoUnits() >= 10; }, kWaitMs));
    // Ten access units have reached the UDP client, and all three clients still count as one DVR
    // viewer.
    EXPECT_EQ(harness.DvrViewers(), 1);

    LibavRtspClient other;
    // Another channel of the same DVR is another link, and so a second viewer.
    ASSERT_EQ(other.Open(harness.Url("1/4"), kOpenLimitMs), 0);
    ASSERT_TRUE(other.NextPicture(&picture, kPictureLimitMs));
    EXPECT_TRUE(harness.IsSceneOf(4, picture.bgr));
    EXPECT_EQ(harness.DvrViewers(), 2);
}

// Every copy of the lambda held by a live feed raises use_count, so use_count() - 1 counts the
// copies the bridge and its feeds still hold.
TEST(Lifetime, EveryFeedIsFreedOnceItsClientsAndTheBridgeHaveGone) {
    // Each feed keeps a copy of the settings' callback, and with it a hold on this.
    const auto feedsHeld = std::make_shared<int>(0);
    BridgeHarness harness;
    {
        BridgeSettings settings;
        settings.onVideoHanded = [feedsHeld](const HandedFrame&) {};
        ASSERT_TRUE(harness.Start(std::move(settings)));
    }
    GstRtspClient staying;
    ASSERT_TRUE(staying.Start(harness.Url("1/2")));
    {
        LibavRtspClient leaving;
        ASSERT_EQ(leaving.Open(harness.Url("1/1"), kOpenLimitMs), 0);
        LibavRtspClient::Picture picture;
        ASSERT_TRUE(leaving.NextPicture(&picture, kPictureLimitMs));
    }
    ASSERT_TRUE(WaitUntil([&] { return staying.videoUnits() >= 1; }, kWaitMs));
    // At least one feed still holds a copy, since "staying" is playing; "leaving" may or may not
    // have been freed yet.
    EXPECT_GT(feedsHeld.use_count(), 1);

    // One client left before the bridge stopped, the other is cut off by its end.
    harness.bridge.reset();
    // With the bridge gone, only feedsHeld itself may be left, and each extra count is a feed that
    // was not freed.
    EXPECT_TRUE(WaitUntil([&] { return feedsHeld.use_count() == 1; }, kWaitMs))
        << feedsHeld.use_count() - 1 << " feeds are still held";
}

// With a grace of 300 ms, the DVR's viewer count must fall to 0 after the only client closes. A
// later client must then get a new link and pictures of channel 1.
TEST(Grace, TheLinkClosesAGraceTimeAfterItsLastClientLeft) {
    BridgeHarness harness;
    BridgeSettings settings;
    settings.graceMs = 300;
    ASSERT_TRUE(harness.Start(settings));
    {
        LibavRtspClient client;
        ASSERT_EQ(client.Open(harness.Url("1/1"), kOpenLimitMs), 0);
        LibavRtspClient::Picture picture;
        ASSERT_TRUE(client.NextPicture(&picture, kPictureLimitMs));
        EXPECT_EQ(harness.DvrViewers(), 1);
    }
    ASSERT_TRUE(WaitUntil([&] { return harness.DvrViewers() == 0; }, kWaitMs));

    // The next client makes it again.
    LibavRtspClient again;
    ASSERT_EQ(again.Open(harness.Url("1/1"), kOpenLimitMs), 0);
    LibavRtspClient::Picture picture;
    ASSERT_TRUE(again.NextPicture(&picture, kPictureLimitMs));
    EXPECT_TRUE(harness.IsSceneOf(1, picture.bgr));
}

// A grace of 600000 ms outlasts the test, so the second client finds the first client's link still
// open. The DVR must have seen a single viewer, numbered 1.
TEST(Grace, AClientWithinTheGraceTimeHasTheLinkThatStands) {
    BridgeHarness harness;
    BridgeSettings settings;
    settings.graceMs = 600000;
    ASSERT_TRUE(harness.Start(settings));
    for (int round = 0; round < 2; ++round) {
        LibavRtspClient client;
        ASSERT_EQ(client.Open(harness.Url("1/1"), kOpenLimitMs), 0);
        LibavRtspClient::Picture picture;
        ASSERT_TRUE(client.NextPicture(&picture, kPictureLimitMs));
        EXPECT_TRUE(harness.IsSceneOf(1, picture.bgr));
    }
    const auto viewers = harness.dvr->Viewers();
    ASSERT_EQ(viewers.size(), 1u);
    EXPECT_EQ(viewers[0].viewer, 1);
}

// The simulator drops each link after 100 messages. The bridge has to connect again each time
// while the client's one RTSP session goes on.
TEST(Reconnection, PicturesComeBackOnTheSameSessionAfterTheDvrHangsUp) {
    sim::DvrSimOptions options;
    options.faults.closeAfterFrames = 100;  // every link ends after 100 messages
    BridgeHarness harness(options);
    ASSERT_TRUE(harness.Start());
    LibavRtspClient client;
    ASSERT_EQ(client.Open(harness.Url("1/1"), kOpenLimitMs), 0);
    // The DVR numbers its viewers as they connect: the third is the bridge's second
    // link made again.
    const auto newestViewer = [&] {
        const auto viewers = harness.dvr->Viewers();
        return viewers.empty() ? 0 : viewers.back().viewer;
    };
    int pictures = 0;
    const auto nextPicture = [&] {
        LibavRtspClient::Picture picture;
        ASSERT_TRUE(client.NextPicture(&picture, kPictureLimitMs)) << "picture " << pictures;
        EXPECT_TRUE(harness.IsSceneOf(1, picture.bgr)) << "picture " << pictures;
        ++pictures;
    };
    // An ASSERT inside the lambda returns only from the lambda, so both loops check
    // HasFatalFailure to stop. The 3000-picture bound ends the test if the third viewer never
    // comes.
    while (newestViewer() < 3 && !HasFatalFailure()) {
        ASSERT_LT(pictures, 3000);
        nextPicture();
    }
    // Ten more pictures must come after the newest link is up.
    for (int n = 0; n < 10 && !HasFatalFailure(); ++n) {
        nextPicture();
    }
}

// The first pictures are 352x288 and later ones 720x576. Once a large picture has come, no small
// one may follow. The loop ends after ten large pictures or 200 pictures in all, and any other
// size is a failure.
TEST(PictureSize, AChangeGoesOnInTheSameSessionWithTheNewParameterSets) {
    BridgeHarness harness(sim::DvrSimOptions{}, 40);
    ASSERT_TRUE(harness.Start());
    LibavRtspClient client;
    ASSERT_EQ(client.Open(harness.Url("1/1"), kOpenLimitMs), 0);
    int small = 0;
    int large = 0;
    for (int n = 0; n < 200 && large < 10; ++n) {
        LibavRtspClient::Picture picture;
        ASSERT_TRUE(client.NextPicture(&picture, kPictureLimitMs)) << "picture " << n;
        EXPECT_TRUE(harness.IsSceneOf(1, picture.bgr)) << "picture " << n;
        if (picture.width == 352 && picture.height == 288) {
            EXPECT_EQ(large, 0) << "the size went back";
            ++small;
        } else if (picture.width == 720 && picture.height == 576) {
            ++large;
        } else {
            ADD_FAILURE() << picture.width << "x" << picture.height;
        }
    }
    EXPECT_GE(small, 1);
    EXPECT_EQ(large, 10);
}

struct CredentialCase {
    const char* name;
    const char* credentials;  // empty: none given
    // The result LibavRtspClient::Open must give for these credentials.
    int libavResult;
    int gstError;  // a GST_RESOURCE_ERROR code; 0: it plays
};

class Authentication : public ::testing::TestWithParam<CredentialCase> {};

// The bridge takes only the user bob with s3cret. libavformat gets the credentials in the URL, and
// GStreamer gets them as rtspsrc's user-id and user-pw, split at the first colon.
TEST_P(Authentication, OnlyTheRightCredentialsPlay) {
    const CredentialCase& c = GetParam();
    BridgeHarness harness;
    BridgeSettings settings;
    settings.user = "bob";
    settings.password = "s3cret";
    ASSERT_TRUE(harness.Start(settings));
    const std::string credentials = c.credentials;
    const std::string url =
        credentials.empty() ? harness.Url("1/1") : harness.UrlWith(credentials, "1/1");
    LibavRtspClient libav;
    EXPECT_EQ(libav.Open(url, kOpenLimitMs), c.libavResult);

    GstRtspClient gst;
    const size_t colon = credentials.find(':');
    // Start only sets the pipeline playing, so it succeeds even when the bridge will refuse; a
    // refusal comes later as an error on the bus.
    ASSERT_TRUE(credentials.empty() ? gst.Start(harness.Url("1/1"))
                                    : gst.Start(harness.Url("1/1"), credentials.substr(0, colon),
                                                credentials.substr(colon + 1)));
    // With the right credentials, five access units must come. Otherwise the first bus error must
    // be GStreamer's resource error with the case's code.
    if (c.gstError == 0) {
        EXPECT_TRUE(WaitUntil([&] { return gst.videoUnits() >= 5; }, kWaitMs));
    } else {
        GQuark domain = 0;
        int code = 0;
        ASSERT_TRUE(gst.WaitForError(kWaitMs, &domain, &code));
        EXPECT_EQ(domain, GST_RESOURCE_ERROR);
        EXPECT_EQ(code, c.gstError);
    }
}

// A wrong password, a wrong user and no credentials at all each get the same refusal in both
// clients.
INSTANTIATE_TEST_SUITE_P(
    Cases, Authentication,
    ::testing::Values(CredentialCase{"Right", "bob:s3cret", 0, 0},
                      CredentialCase{"WrongPassword", "bob:secret", AVERROR_HTTP_UNAUTHORIZED,
                                     GST_RESOURCE_ERROR_NOT_AUTHORIZED},
                      CredentialCase{"WrongUser", "alice:s3cret", AVERROR_HTTP_UNAUTHORIZED,
                                     GST_RESOURCE_ERROR_NOT_AUTHORIZED},
                      CredentialCase{"None", "", AVERROR_HTTP_UNAUTHORIZED,
                                     GST_RESOURCE_ERROR_NOT_AUTHORIZED}),
    [](const auto& info) { return std::string(info.param.name); });

class UnknownPath : public ::testing::TestWithParam<const char*> {};

// Every path here must be answered 404 and leave the DVR without a viewer.
TEST_P(UnknownPath, IsAnswered404AndMakesNoLink) {
    BridgeHarness harness;
    ASSERT_TRUE(harness.Start());
    LibavRtspClient client;
    EXPECT_EQ(client.Open(harness.Url(GetParam()), kOpenLimitMs), AVERROR_HTTP_NOT_FOUND);
    EXPECT_EQ(harness.DvrViewers(), 0);
}

// "2/1": the harness has one DVR. "1/5" and "1/0": channels run from 1 to 4. "Back-door/1": no DVR
// has that name. "1" and "Front-door": no channel is given. "Front%20door/1": only the hyphenated
// name is served. "1/1/1": one segment too many.
INSTANTIATE_TEST_SUITE_P(Paths, UnknownPath,
                         ::testing::Values("2/1", "1/5", "1/0", "Back-door/1", "1", "Front-door",
                                           "Front%20door/1", "1/1/1"));

TEST(UnreachableDvr, ARefusedConnectIsAnsweredWithAnRtspErrorInsteadOfAHang) {
    uint16_t port = 0;
    {
        // Nobody listens there once it is closed: every connect is refused.
        test::LoopbackListener closed;
        ASSERT_TRUE(closed.ok());
        port = closed.port();
    }
    BridgeHarness harness;
    DvrCatalog catalog;
    // A catalog of one four-channel DVR at the freed port replaces the harness's own.
    catalog.Add("Nowhere", "127.0.0.1", port, "", 4);
    ASSERT_TRUE(harness.StartBridge(BridgeSettings{}, std::move(catalog)));
    LibavRtspClient client;
    const int result = client.Open(harness.Url("Nowhere/1"), kOpenLimitMs);
    // Any error except AVERROR_EXIT will do; libavformat returns AVERROR_EXIT when the interrupt
    // callback breaks off a wait.
    EXPECT_NE(result, 0);
    // The bridge answered: the client's own deadline did not end the wait.
    EXPECT_NE(result, AVERROR_EXIT);
}

TEST(UnreachableDvr, AConnectNobodyTakesIsAnsweredWithAnErrorAfterTheConnectLimit) {
    // Its accept queue is full: a connect to it stays unanswered.
    test::FullListener busy("127.0.0.1");
    ASSERT_TRUE(busy.full());
    BridgeHarness harness;
    DvrCatalog catalog;
    catalog.Add("Busy", "127.0.0.1", busy.port(), "", 4);
    ASSERT_TRUE(harness.StartBridge(BridgeSettings{}, std::move(catalog)));
    GstRtspClient client;
    ASSERT_TRUE(client.Start(harness.Url("Busy/1")));
    GQuark domain = 0;
    int code = 0;
    // The connect limit is 10 s; the bound leaves room for a busy machine.
    EXPECT_TRUE(client.WaitForError(kConnectLimitMs + kWaitMs, &domain, &code));
    // No access unit can have come from a DVR that never took the connect.
    EXPECT_EQ(client.videoUnits(), 0);
}

struct MacCase {
    const char* name;
    bool known;           // the IP server knows the MAC address asked for
    const char* address;  // the DVR's and its IP server's, one for each case
};

class MacDvr : public ::testing::TestWithParam<MacCase> {};

TEST_P(MacDvr, IsLookedUpThroughItsIpServerAndServedWhereItWasFound) {
    // Lookups go to port 12333 of the IP server, so each DVR here has an address of its
    // own.
    sim::DvrSimOptions options;
    options.address = GetParam().address;
    options.ipServer = true;
    options.ipServerAddress = GetParam().address;
    BridgeHarness harness(options);
    // The simulator's port must be positive. The bridge then gets a hand-made entry whose host is
    // stale, so pictures can only come if the bridge asks the IP server where the DVR is.
    const int port = harness.dvr->Start();
    ASSERT_GT(port, 0);
    CatalogDvr dvr;
    dvr.name = "Shop";
    dvr.host = "127.0.0.92";  // where it was once: nobody is there now
    dvr.port = static_cast<uint32_t>(port);
    dvr.channels = 4;
    dvr.viaIpServer = true;
    dvr.ipServer = GetParam().address;
    dvr.mac = options.mac;
    // XOR with 0xFF always changes the last byte, so the IP server is asked for a MAC it does not
    // know.
    if (!GetParam().known) {
        dvr.mac[5] ^= 0xFF;
    }
    DvrCatalog catalog;
    catalog.Add(dvr);
    ASSERT_TRUE(harness.StartBridge(BridgeSettings{}, std::move(catalog)));
    LibavRtspClient client;
    const int opened = client.Open(harness.Url("Shop/2"), kOpenLimitMs);
    // An unknown MAC must end in an error from the bridge, not at the client's own deadline.
    if (!GetParam().known) {
        EXPECT_NE(opened, 0);
        EXPECT_NE(opened, AVERROR_EXIT);
        return;
    }
    ASSERT_EQ(opened, 0);
    LibavRtspClient::Picture picture;
    ASSERT_TRUE(client.NextPicture(&picture, kPictureLimitMs));
    EXPECT_TRUE(harness.IsSceneOf(2, picture.bgr));
}

INSTANTIATE_TEST_SUITE_P(Cases, MacDvr,
                         ::testing::Values(MacCase{"Known", true, "127.0.0.91"},
                                           MacCase{"Unknown", false, "127.0.0.93"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The simulator refuses the bridge's login. The client must see an error on its bus within kWaitMs
// and receive no video.
TEST(RefusingDvr, IsAnsweredWithAnRtspErrorInsteadOfAHang) {
    sim::DvrSimOptions options;
    options.loginResult = 3;  // a refusal
    BridgeHarness harness(options);
    ASSERT_TRUE(harness.Start());
    GstRtspClient client;
    ASSERT_TRUE(client.Start(harness.Url("1/1")));
    GQuark domain = 0;
    int code = 0;
    EXPECT_TRUE(client.WaitForError(kWaitMs, &domain, &code));
    EXPECT_EQ(client.videoUnits(), 0);
}

}  // namespace
}  // namespace tavik::bridge
