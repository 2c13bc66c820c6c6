// A simulated DVR encodes each channel once for every session watching it: what the
// viewers get on loopback, what the real viewer decodes of it, and what the DVR says it
// encoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dvr-sim/DefaultMedia.h"
#include "dvr-sim/DvrSimulator.h"
#include "SimTestViewer.h"
#include "link/FrameImage.h"
#include "link/LinkManager.h"
#include "media/PictureBuffer.h"
#include "platform/Clock.h"
#include "support/WaitUntil.h"

namespace tavik::sim {
namespace {

using test::Bytes;
using test::TestViewer;

// Upper bound in milliseconds on every wait in these tests: connecting, logging in, and pumping
// until enough pictures have arrived.
constexpr uint32_t kWaitMs = 20000;

// One picture put back together from a viewer's video frames, tagged with the channel that its end
// record names.
struct Picture {
    int channel;
    std::string image;  // the FrameImage as it came in its fragments
};

// Walks the frames in the order they arrived. Subtype 0x40 starts a new image, 0x00 appends a
// fragment to it, and 0x80 with a payload closes it. For example, 0x40 "ab", then 0x00 "cd", then
// 0x80 "\x01" gives {1, "abcd"}. Other types and subtypes are skipped.
std::vector<Picture> PicturesOf(const TestViewer& viewer) {
    std::vector<Picture> out;
    std::string image;
    for (const test::Received& f : viewer.frames) {
        if (f.type != MSG_VIDEO) {
            continue;
        }
        if (f.subtype == 0x40) {
            image = f.payload;
        } else if (f.subtype == 0x00) {
            image += f.payload;
        } else if (f.subtype == 0x80 && !f.payload.empty()) {
            // The cast to uint8_t keeps a channel byte above 127 from turning negative when it is
            // stored as an int.
            out.push_back({static_cast<uint8_t>(f.payload[0]), image});
        }
    }
    return out;
}

// Needs at least kImageData bytes so that the word at kImageChunkWord can be read. A shorter image
// is never key; otherwise a frame kind of 0 counts as key.
bool IsKey(const std::string& image) {
    return image.size() >= kImageData &&
           FrameKind(ReadLe32(reinterpret_cast<const uint8_t*>(image.data()) + kImageChunkWord)) ==
               0;
}

// A viewer of the DVR through the real viewer's LinkManager, decoding with libavcodec.
struct DecodingViewer {
    // Connects to the simulator on loopback with empty credentials and starts live video, failing
    // unless StartLive returns 1. It then waits up to kWaitMs for the login to leave Pending and
    // succeeds only on Accepted; a login still Pending at the timeout gives false.
    bool Connect(uint16_t port) {
        id = manager.AddConnection("127.0.0.1", port, "", "");
        if (manager.StartLive(id) != 1) {
            return false;
        }
        const LinkStatus status = manager.WaitForLinkStatus(
            id, [](const LinkStatus& s) { return s.login != LoginState::Pending; }, kWaitMs);
        return status.login == LoginState::Accepted;
    }
    // An id of 0 means Connect never added a connection, so there is nothing to stop or remove.
    ~DecodingViewer() {
        if (id != 0) {
            manager.StopLive(id);
            manager.RemoveConnection(id);
        }
    }
    // One pass of the window's display loop; true when a picture was taken.
    bool Step(PictureInfo* picture) {
        // The fetched picture's rows go into this viewer's own buffer.
        const bool taken = manager.FetchFrame(id, picture, &rows);
        manager.SetKeyFrameWindow(id, 12);
        if (!taken) {
            // With no picture ready, this waits up to 20 ms for frames, so callers polling in a
            // loop do not spin.
            manager.WaitForFrames(id, 20);
        }
        return taken;
    }

    LinkManager manager;
    uint32_t id = 0;
    PictureBuffer rows;
};

class SharedChannelVideo : public ::testing::Test {
protected:
    // The media is made from the options before the simulator is built from them. Start returns
    // the port, or a value of 0 or below on failure.
    void SetUp() override {
        options_.media = MakeDefaultMedia(options_);
        sim_ = std::make_unique<DvrSimulator>(options_);
        const int port = sim_->Start();
        ASSERT_GT(port, 0);
        port_ = static_cast<uint16_t>(port);
    }

    // A viewer logged in and watching channel.
    TestViewer& AddViewer(int channel) {
        // The viewers are held through unique_ptr, so the returned reference stays valid when the
        // vector grows.
        viewers_.push_back(std::make_unique<TestViewer>());
        TestViewer& viewer = *viewers_.back();
        // EXPECT rather than ASSERT: gtest's ASSERT macros return void and cannot be used in a
        // function that returns a reference.
        EXPECT_TRUE(viewer.Connect(port_));
        EXPECT_FALSE(viewer.LoginAndWait().empty());
        // A channel other than 1 is selected with the two-byte payload {channel, 0}; channel 1 is
        // not selected explicitly.
        if (channel != 1) {
            viewer.Send(MSG_SELECT_CHANNEL, Bytes({channel, 0}));
        }
        // channels_ is kept in step with viewers_, so index i names the same viewer in both.
        channels_.push_back(channel);
        return viewer;
    }

    // Receives on every viewer until each has had `pictures` of the channel it watches.
    bool PumpAll(int pictures) {
        // Round-robin: each viewer receives for about 2 ms per pass, so no viewer's socket is left
        // unread while another catches up. All counts are checked after every pass, and the wait
        // fails after kWaitMs.
        const uint32_t start = NowMs();
        for (;;) {
            bool all = true;
            for (size_t i = 0; i < viewers_.size(); ++i) {
                // With a condition that never holds, PumpUntil simply receives until its 2 ms
                // timeout.
                viewers_[i]->PumpUntil([] { return false; }, 2);
                all = all && viewers_[i]->Pictures(channels_[i]) >= pictures;
            }
            if (all) {
                return true;
            }
            if (ElapsedMs(start, NowMs()) > kWaitMs) {
                return false;
            }
        }
    }

    DvrSimOptions options_;
    std::unique_ptr<DvrSimulator> sim_;
    uint16_t port_ = 0;
    std::vector<std::unique_ptr<TestViewer>> viewers_;
    std::vector<int> channels_;  // the channel each viewer watches
};

TEST_F(SharedChannelVideo, SessionsOnOneChannelGetTheSameBytesFromOneEncoder) {
    for (int i = 0; i < 4; ++i) {
        AddViewer(1);
    }
    ASSERT_TRUE(PumpAll(20));
    const VideoEncoding encoding = sim_->Encoding();
    EXPECT_EQ(encoding.encodersMade, 1u);
    EXPECT_EQ(encoding.encodersRunning, 1);
    // If each session had its own encoder, frames served would equal frames encoded; serving at
    // least twice as many shows that encoded pictures are shared.
    EXPECT_GE(encoding.framesServed, 2 * encoding.framesEncoded)
        << "four sessions, each picture encoded once";

    // Where each picture stands in the first viewer's stream.
    const std::vector<Picture> first = PicturesOf(*viewers_[0]);
    // Maps each image's bytes to its index in the first viewer's stream. emplace keeps the first
    // index if the same image occurs twice.
    std::map<std::string, size_t> position;
    for (size_t i = 0; i < first.size(); ++i) {
        position.emplace(first[i].image, i);
    }
    std::set<std::string> everyPicture;
    for (const auto& viewer : viewers_) {
        const std::vector<Picture> pictures = PicturesOf(*viewer);
        ASSERT_FALSE(pictures.empty());
        EXPECT_TRUE(IsKey(pictures[0].image)) << "a session starts with a key frame";
        size_t shared = 0;
        size_t last = 0;
        for (const Picture& p : pictures) {
            everyPicture.insert(p.image);
            const auto at = position.find(p.image);
            // Pictures the first viewer never got are skipped for the order check, but they are
            // still counted in everyPicture.
            if (at == position.end()) {
                continue;
            }
            // The indices must strictly increase. For example, positions 3, 4, 7 pass, while 3, 3
            // or 4, 3 fail.
            EXPECT_TRUE(shared == 0 || at->second > last) << "the same pictures, in order";
            last = at->second;
            ++shared;
        }
        EXPECT_GE(shared, 10u) << "byte for byte the first viewer's pictures";
    }
    // If each picture is encoded once and sent unchanged, the number of distinct images across all
    // viewers cannot exceed the number encoded.
    EXPECT_LE(everyPicture.size(), sim_->Encoding().framesEncoded);
}

TEST_F(SharedChannelVideo, EachChannelHasAnEncoderOfItsOwn) {
    for (int channel : {1, 1, 2, 2}) {
        AddViewer(channel);
    }
    ASSERT_TRUE(PumpAll(10));
    EXPECT_EQ(sim_->Encoding().encodersMade, 2u);
    EXPECT_EQ(sim_->Encoding().encodersRunning, 2);
    // Indexed by channel number; index 0 is unused.
    std::set<std::string> seen[3];
    for (size_t i = 0; i < viewers_.size(); ++i) {
        const std::vector<Picture> pictures = PicturesOf(*viewers_[i]);
        // A viewer that selects channel 2 may first receive channel 1 pictures, so its check
        // starts at the first picture of its own channel.
        const auto start = std::find_if(pictures.begin(), pictures.end(), [&](const Picture& p) {
            return p.channel == channels_[i];
        });
        ASSERT_NE(start, pictures.end());
        EXPECT_TRUE(IsKey(start->image)) << "viewer " << i << " starts its channel at a key frame";
        for (auto p = start; p != pictures.end(); ++p) {
            seen[p->channel].insert(p->image);
        }
    }
    // No image may appear under both channels. This relies on the two channels' encoded bytes
    // differing.
    for (const std::string& image : seen[1]) {
        EXPECT_EQ(seen[2].count(image), 0u) << "a picture of channel 1 went out as channel 2";
    }
}

// A session joining a channel already streamed to another, after that one has had some
// pictures: mid-group, right after a key frame, in a later group.
class LateSession : public SharedChannelVideo, public ::testing::WithParamInterface<int> {};

TEST_P(LateSession, StartsWithAKeyFrameThatDecodes) {
    TestViewer& early = AddViewer(1);
    ASSERT_TRUE(PumpAll(GetParam()));
    // The late viewer decodes through the real LinkManager, so its pictures must actually decode,
    // not just arrive.
    DecodingViewer late;
    ASSERT_TRUE(late.Connect(port_));
    PictureInfo picture;
    int taken = 0;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            // The early session keeps receiving for 1 ms on each poll while the late one is being
            // stepped.
            early.PumpUntil([] { return false; }, 1);
            if (!late.Step(&picture)) {
                return false;
            }
            EXPECT_NE(picture.pixels, nullptr) << "picture " << taken;
            // Only the first picture taken has to be a key frame.
            EXPECT_TRUE(taken > 0 || picture.key == 1) << "the first picture is a key frame";
            return ++taken == 10;
        },
        kWaitMs));
    EXPECT_EQ(late.manager.GetVideoStatistics(late.id).framesNotDecoded, 0u);
    // The late session joins the existing encoder rather than making a new one.
    EXPECT_EQ(sim_->Encoding().encodersMade, 1u);
}

// The number of pictures the early viewer has had before the late one connects.
INSTANTIATE_TEST_SUITE_P(Joins, LateSession, ::testing::Values(3, 10, 14));

TEST_F(SharedChannelVideo, ASessionLeavingDoesNotDisturbTheOthers) {
    DecodingViewer stays;
    ASSERT_TRUE(stays.Connect(port_));
    AddViewer(1);
    AddViewer(1);
    ASSERT_TRUE(PumpAll(5));
    for (const auto& viewer : viewers_) {
        viewer->Close();
    }
    // Waits until the simulator lists only the staying session, so both closings have been handled
    // before the baseline is read.
    ASSERT_TRUE(test::WaitUntil([&] { return sim_->Viewers().size() == 1; }, kWaitMs));
    // Baseline taken so that the 10 pictures below count as decoded after the others left.
    const uint64_t decodedBefore = stays.manager.GetVideoStatistics(stays.id).framesDecoded;
    PictureInfo picture;
    int taken = 0;
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            if (stays.Step(&picture)) {
                EXPECT_NE(picture.pixels, nullptr);
                ++taken;
            }
            return taken == 10;
        },
        kWaitMs));
    const VideoStatistics stats = stays.manager.GetVideoStatistics(stays.id);
    EXPECT_GE(stats.framesDecoded, decodedBefore + 10);
    EXPECT_EQ(stats.framesNotDecoded, 0u);
    // The departures neither replaced nor duplicated the single encoder.
    EXPECT_EQ(sim_->Encoding().encodersMade, 1u);
}

// How the last sessions leave channel 1, and the encoders still running after.
struct LeaveCase {
    const char* name;
    bool hangUp;  // else they change to channel 2
    // Encoders expected to be running once both sessions have left.
    int running;
    // Total encoders expected to have been made.
    uint64_t made;
};

class LastSession : public SharedChannelVideo, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LastSession, LeavingStopsItsChannelsEncoder) {
    const LeaveCase& c = GetParam();
    AddViewer(1);
    AddViewer(1);
    ASSERT_TRUE(PumpAll(3));
    // Precondition: exactly one encoder running before anyone leaves.
    ASSERT_EQ(sim_->Encoding().encodersRunning, 1);
    for (const auto& viewer : viewers_) {
        if (c.hangUp) {
            viewer->Close();
        } else {
            viewer->Send(MSG_SELECT_CHANNEL, Bytes({2, 0}));
        }
    }
    EXPECT_TRUE(test::WaitUntil(
        [&] {
            // Sessions that switched channel keep reading their new stream; closed viewers only
            // sleep 1 ms.
            for (const auto& viewer : viewers_) {
                viewer->PumpUntil([] { return false; }, 1);
            }
            const VideoEncoding e = sim_->Encoding();
            // Hanging up expects 0 running and 1 made. Changing channel stops channel 1's encoder
            // and makes one for channel 2, giving 1 running and 2 made.
            return e.encodersRunning == c.running && e.encodersMade == c.made;
        },
        kWaitMs));
}

// The case's name becomes the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Leaves, LastSession,
                         ::testing::Values(LeaveCase{"HangingUp", true, 0, 1},
                                           LeaveCase{"ChangingChannel", false, 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik::sim
