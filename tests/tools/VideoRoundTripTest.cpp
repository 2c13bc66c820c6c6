// The simulator's video through the viewer's assembly and decoding, in one process:
// TestScene -> H264Encoder -> FrameImageBuilder -> MSG_VIDEO frames -> AssembleVideo ->
// DecodeFrame.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstring>
#include <memory>
#include <vector>

#include "dvr-sim/FrameImageBuilder.h"
#include "dvr-sim/H264Encoder.h"
#include "SimVideoCheck.h"
#include "dvr-sim/TestScene.h"
#include "link/FrameDecoder.h"
#include "link/PictureSize.h"
#include "media/PictureBuffer.h"
#include "media/PictureInfo.h"
#include "media/VideoDecoder.h"
#include "support/VideoWire.h"

namespace tavik {
namespace {

using sim::CameraView;
using sim::FrameImageBuilder;
using sim::FrameStamp;
using sim::H264Encoder;
using sim::TestScene;
using test::Psnr;
using test::StreamCase;

// The stamp fields are fixed and only the second varies. Callers pass frameNumber % 60, so the
// second stays within 0..59 and a frame's stamp can be rebuilt from its number.
FrameStamp StampFor(int second) {
    FrameStamp s;
    s.yearHigh = 20;
    s.yearLow = 24;
    s.month = 2;
    s.day = 29;
    s.hour = 23;
    s.minute = 59;
    s.second = static_cast<int8_t>(second);
    return s;
}

// A viewer connection fed by a simulated camera.
struct CameraToViewer {
    // Builds the stages in order: the link, then its live decoder, then the encoder at the scene's
    // size. The scene size and the announced resolution code are kept apart, so a test can code at
    // one size while announcing another. Failures are stored in decoderMade and encoderOpen for
    // the test to assert on.
    CameraToViewer(int sceneWidth, int sceneHeight, int announcedCode, int standard, int model)
        : link(4, model, standard),
          scene(sceneWidth, sceneHeight),
          code(announcedCode),
          model(model) {
        link.live().decoder = std::make_unique<VideoDecoder>();
        decoderMade = link.live().decoder->Init(4, model);
        encoderOpen = encoder.Open(sceneWidth, sceneHeight, 25);
    }

    // Sends the next picture and decodes it as the display thread would. True when the
    // frame was queued and handed to the decoder.
    bool Next(int channel, const CameraView& camera, int frameNumber) {
        // Time advances 1/25 s per frame, matching the 25 frames a second the encoder was opened
        // with. The stamp given to Render is the same one sent with the frame below.
        scene.Render(channel, camera, frameNumber / 25.0, StampFor(frameNumber % 60));
        bool key = false;
        // Only frame 0 is forced to be a key frame; any later key frames come from the encoder
        // itself. The builder gets the announced code rather than the coded size, and model >= 8
        // as its flag.
        if (!encoder.Encode(scene.pixels(), frameNumber == 0, accessUnit, key) ||
            !builder.Build(accessUnit.data(), accessUnit.size(), key, code, model >= 8, image,
                           kMaxFrameImageBytes)) {
            return false;
        }
        lastKey = key;
        test::Stamp stamp;
        const FrameStamp s = StampFor(frameNumber % 60);
        const int8_t bytes[7] = {s.yearHigh, s.yearLow, s.month, s.day, s.hour, s.minute, s.second};
        std::memcpy(stamp.bytes, bytes, 7);
        // The sequence value wraps at 100, so it always fits the int8_t.
        link.SendFrame(image, channel, static_cast<int8_t>(frameNumber % 100), stamp);
        // Each completed call pops its frame, so exactly one queued frame means this one was
        // assembled whole. Zero queued frames, or more than one, fails the step.
        if (link.Queued() != 1) {
            return false;
        }
        const uint8_t* block = link.Oldest();
        uint32_t size = 0;
        // A queued block holds a 4-byte image size, a record of kFrameRecordBytes, the image, and
        // then the FrameFacts. The size read here is what locates the facts.
        std::memcpy(&size, block, 4);
        // The facts the receive path read travel with the frame, after its image.
        FrameFacts facts;
        std::memcpy(&facts, block + 4 + kFrameRecordBytes + size, sizeof facts);
        // DeliverPicture then fills shown the way the display thread would. It may leave pixels
        // null when no picture is made, and the refusal test relies on exactly that while handed
        // is still true.
        const bool handed = DecodeFrame(link.live(), facts, block + 4 + kFrameRecordBytes);
        DeliverPicture(link.live(), &shown, &rows);
        // Popping leaves the queue empty between calls, which the Queued() == 1 check above relies
        // on.
        link.PopOldest();
        return handed;
    }

    // Compares over the scene's own width * height * 3 BGR bytes. The result is meaningful only
    // when the picture is drawn at the coded size, which the tests check for each frame.
    double PsnrAgainstScene() const {
        return Psnr(shown.pixels, scene.pixels(),
                    static_cast<size_t>(scene.width()) * scene.height() * 3);
    }

    test::VideoLink link;
    TestScene scene;
    H264Encoder encoder;
    FrameImageBuilder builder;
    std::vector<uint8_t> accessUnit;
    std::vector<uint8_t> image;
    int code;
    int model;
    bool decoderMade = false;
    bool encoderOpen = false;
    bool lastKey = false;
    PictureInfo shown;  // the picture as the display thread gets it
    // Passed to DeliverPicture with shown on every frame, and kept for the life of the connection.
    PictureBuffer rows;
};

TEST(SimulatorVideo, ThisLibavcodecHasTheLibx264Encoder) {
    // Every other test here encodes with H264Encoder; this one fails on its own when Available()
    // reports false.
    EXPECT_TRUE(H264Encoder::Available());
}

// The simulator runs inside the viewer in its demo, where the decoder has made libav*
// quieter than the encoder would.
TEST(SimulatorVideo, EncoderLeavesAQuieterLibraryLogLevelAsItIs) {
    // av_log_set_level is process-wide. The level is therefore set first, and Open must leave it
    // at AV_LOG_FATAL rather than make the library more verbose.
    av_log_set_level(AV_LOG_FATAL);
    H264Encoder encoder;
    ASSERT_TRUE(encoder.Open(352, 288, 25));
    EXPECT_EQ(av_log_get_level(), AV_LOG_FATAL);
}

class VideoRoundTrip : public ::testing::TestWithParam<StreamCase> {};

TEST_P(VideoRoundTrip, DecodedPictureMatchesTheSceneAndCarriesItsStamp) {
    const StreamCase& c = GetParam();
    // Each case codes at exactly the announced size, so width, height, drawWidth and drawHeight
    // must all equal the size from PictureSizeFor.
    const PictureSize size = PictureSizeFor(c.resolutionCode, c.standard);
    CameraToViewer path(size.width, size.height, c.resolutionCode, c.standard, c.model);
    ASSERT_TRUE(path.decoderMade);
    ASSERT_TRUE(path.encoderOpen);
    CameraView camera;
    int keyFrames = 0;
    for (int n = 0; n < 24; ++n) {
        // Panning 0.01 per frame means each frame codes a changed view rather than a repeat.
        camera.pan = n * 0.01;
        ASSERT_TRUE(path.Next(3, camera, n)) << "frame " << n;
        keyFrames += path.lastKey ? 1 : 0;
        const PictureInfo& p = path.shown;
        ASSERT_NE(p.pixels, nullptr) << "frame " << n;
        EXPECT_EQ(p.channel, 3);
        EXPECT_EQ(p.width, size.width);
        EXPECT_EQ(p.height, size.height);
        EXPECT_EQ(p.drawWidth, size.width);
        EXPECT_EQ(p.drawHeight, size.height);
        EXPECT_EQ(p.key, path.lastKey ? 1 : 0);
        // n stays below 60 in this loop, so the expected second is n itself, just as StampFor(n %
        // 60) produced.
        const int8_t stamp[7] = {20, 24, 2, 29, 23, 59, static_cast<int8_t>(n)};
        EXPECT_EQ(std::memcmp(p.dateTime, stamp, 7), 0) << "frame " << n;
        // 35 dB is the floor for the decoded picture measured against the exact scene the encoder
        // was given.
        EXPECT_GE(path.PsnrAgainstScene(), 35.0) << "frame " << n;
    }
    // For 24 frames with a key frame at least every 10, frames 0, some frame by 10 and some frame
    // by 20 are key frames, which makes three.
    EXPECT_GE(keyFrames, 3) << "a key frame at least every 10 frames";
}

// Each case gives a resolution code, a standard and a model. In these tests code 2 is the 352 x
// 288 size and code 0 is 720 x 576. The model 8 and 10 cases are the only ones that turn on the
// builder's model >= 8 flag.
INSTANTIATE_TEST_SUITE_P(Streams, VideoRoundTrip,
                         ::testing::Values(StreamCase{"Cif", 2, 0, 1},
                                           StreamCase{"CifNtsc", 2, 1, 6},
                                           StreamCase{"D1", 0, 0, 1}, StreamCase{"D1Ntsc", 0, 1, 1},
                                           StreamCase{"CifModel8", 2, 0, 8},
                                           StreamCase{"D1Model10", 0, 0, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream announced as 720 x 576 that is coded at 352 x 288 is shown at its coded size,
// and every frame decodes: the channel's decoder is kept from frame to frame.
TEST(SimulatorVideo, CodedSizeOtherThanAnnouncedIsDrawnAtTheCodedSize) {
    // Announced with code 0 (720 x 576) but coded at 352 x 288. Width and height follow the
    // announcement, while drawWidth and drawHeight follow the coded picture. Only frame 0 is
    // forced to be a key frame.
    CameraToViewer path(352, 288, 0, 0, 1);
    for (int n = 0; n < 10; ++n) {
        ASSERT_TRUE(path.Next(1, CameraView{}, n));
        const PictureInfo& p = path.shown;
        ASSERT_NE(p.pixels, nullptr) << "frame " << n;
        EXPECT_EQ(p.width, 720);
        EXPECT_EQ(p.height, 576);
        EXPECT_EQ(p.drawWidth, 352);
        EXPECT_EQ(p.drawHeight, 288);
        EXPECT_GE(path.PsnrAgainstScene(), 35.0);
    }
}

// A DVR that codes its pictures larger than any the viewer shows gets none shown, and its
// channel shows pictures again as soon as it codes a size the viewer shows.
TEST(SimulatorVideo, PicturesCodedLargerThanAnyShownAreRefusedUntilTheSizeComesDown) {
    // 1280 x 720 exceeds every size the viewer shows. Each frame is still handed to the decoder,
    // so Next returns true, but no pixels are delivered.
    CameraToViewer path(1280, 720, 0, 0, 1);
    ASSERT_TRUE(path.decoderMade && path.encoderOpen);
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(path.Next(1, CameraView{}, n));
        EXPECT_EQ(path.shown.pixels, nullptr) << "frame " << n;
    }
    // The decoder and link stay the same while the scene and encoder are replaced. n starts at 0
    // again, so the first 352 x 288 frame is forced to be a key frame.
    path.scene = TestScene(352, 288);
    ASSERT_TRUE(path.encoder.Open(352, 288, 25));
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(path.Next(1, CameraView{}, n));
        ASSERT_NE(path.shown.pixels, nullptr) << "frame " << n;
        EXPECT_EQ(path.shown.drawWidth, 352);
        EXPECT_EQ(path.shown.drawHeight, 288);
        EXPECT_GE(path.PsnrAgainstScene(), 35.0);
    }
}

TEST(SimulatorVideo, FrameImageStartsWithSpsInKeyFramesAndASliceOtherwise) {
    TestScene scene(352, 288);
    H264Encoder encoder;
    ASSERT_TRUE(encoder.Open(352, 288, 25));
    FrameImageBuilder builder;
    std::vector<uint8_t> au;
    std::vector<uint8_t> image;
    for (int n = 0; n < 3; ++n) {
        scene.Render(1, CameraView{}, n / 25.0, StampFor(0));
        bool key = false;
        ASSERT_TRUE(encoder.Encode(scene.pixels(), n == 0, au, key));
        EXPECT_EQ(key, n == 0);
        ASSERT_TRUE(builder.Build(au.data(), au.size(), key, 2, false, image, kMaxFrameImageBytes));
        // The header checks are, in order: the magic; a length that is a multiple of four; a chunk
        // word whose kind is 0 for a key frame and 1 otherwise, and whose word count covers every
        // byte after it; and the resolution code given to Build.
        EXPECT_EQ(ReadLe32(image.data()), FRAME_MAGIC);
        EXPECT_EQ(image.size() % 4, 0u);
        const uint32_t chunk = ReadLe32(image.data() + kImageChunkWord);
        EXPECT_EQ(FrameKind(chunk), key ? 0 : 1);
        EXPECT_EQ(ChunkWords(chunk) * 4, image.size() - kImageChunkWord);
        EXPECT_EQ(ResolutionCode(ReadLe32(image.data() + kImageFormatWord)), 2);
        const uint8_t startCode[3] = {0, 0, 1};
        // The data starts with a 3-byte start code. The byte after it must differ between the key
        // frame and the other frames, as the test's name describes.
        EXPECT_EQ(std::memcmp(image.data() + kImageData, startCode, 3), 0);
        EXPECT_EQ(image[kImageData + 3], key ? 0x67 : 0x41);
    }
}

TEST(SimulatorVideo, PanTiltAndZoomMoveTheViewAndStopHoldsIt) {
    TestScene scene(352, 288);
    const size_t bytes = 352 * 288 * 3;
    // Time, channel and stamp are fixed, so only the camera differs between renders. The same view
    // rendered twice must give identical bytes, and moving any one of pan, tilt or zoom must
    // change them.
    auto render = [&](double pan, double tilt, double zoom) {
        CameraView camera;
        camera.pan = pan;
        camera.tilt = tilt;
        camera.zoom = zoom;
        scene.Render(1, camera, 0, StampFor(0));
        return std::vector<uint8_t>(scene.pixels(), scene.pixels() + bytes);
    };
    const std::vector<uint8_t> home = render(0, 0, 1);
    EXPECT_EQ(render(0, 0, 1), home) << "a camera that does not move shows the same view";
    EXPECT_NE(render(0.2, 0, 1), home);
    EXPECT_NE(render(0, 0.2, 1), home);
    EXPECT_NE(render(0, 0, 2), home);
}

}  // namespace
}  // namespace tavik
