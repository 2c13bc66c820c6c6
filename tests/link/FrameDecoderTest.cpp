/*
 * Drives frames through ReadFrameFacts and DecodeFrame on a logged-in link. The tests check which
 * frames are accepted and how PictureInfo and its rows describe the result. The same path is used
 * for skipped frames, for scaling into a display target with an optional crop, and for a 10-bit
 * crop. DecodingLink installs a VideoDecoder, wraps an image in a record, and reads the picture
 * back the way FetchFrame would. The remaining suites check the resolution-code size table, the
 * decoder's channel limits and the emulation-prevention escaping.
 */
#include "link/FrameDecoder.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <memory>
#include <vector>

#include "link/PictureSize.h"
#include "media/EmulationPrevention.h"
#include "media/PictureBuffer.h"
#include "media/PictureInfo.h"
#include "media/PictureTarget.h"
#include "media/VideoDecoder.h"
#include "support/EncodedStream.h"
#include "support/VideoWire.h"

namespace tavik {
namespace {

using test::MakeImage;
using test::MakeRecord;
using test::VideoLink;

// A connection after its login reply, with a decoder. The frames of Decode carry no real
// H.264, so an accepted one is handed to the decoder and yields no picture.
struct DecodingLink : VideoLink {
    explicit DecodingLink(int channels = 4, int model = 1, int standard = 0)
        : VideoLink(channels, model, standard) {
        // The decoder is created with the same channel count and model as the link, so the channel
        // and model limits below come from both.
        live().decoder = std::make_unique<VideoDecoder>();
        live().decoder->Init(channels, model);
    }

    bool Decode(int channel, bool key, int8_t streamKind = 0, int resolutionCode = 2) {
        const std::vector<uint8_t> image = MakeImage(key, 400, resolutionCode);
        return DecodeImage(channel, image, streamKind);
    }
    // Wraps the image in a record carrying the channel, the stream kind and this link's stamp. It
    // then reads the frame facts and returns DecodeFrame's verdict.
    bool DecodeImage(int channel, const std::vector<uint8_t>& image, int8_t streamKind = 0) {
        const std::vector<uint8_t> record =
            MakeRecord(channel, 0, static_cast<uint32_t>(image.size()), streamKind, stamp);
        const FrameFacts facts = ReadFrameFacts(live(), record.data(), image.data(),
                                                static_cast<uint32_t>(image.size()));
        return DecodeFrame(live(), facts, image.data());
    }
    // The picture as FetchFrame hands it out, in rows.
    PictureInfo Shown() {
        PictureInfo picture;
        // Fills rows with the pixels and points picture.pixels into them, which is why tests
        // measure pixels with rows.bytes().
        DeliverPicture(live(), &picture, &rows);
        return picture;
    }

    PictureBuffer rows;
    // These seven values come back as dateTime[0..6], with dateTime[7] left 0.
    test::Stamp stamp{{20, 11, 1, 12, 8, 9, 10}};
};

TEST(DecodeFrame, AcceptedFrameDescribesItsPicture) {
    DecodingLink link(4, 1, 0);
    // Resolution code 0 at standard 0 gives 720 x 576, as in PictureSizeTable.
    ASSERT_TRUE(link.Decode(3, true, 0, 0));
    const PictureInfo p = link.Shown();
    EXPECT_EQ(p.channel, 3);
    EXPECT_EQ(p.width, 720);
    EXPECT_EQ(p.height, 576);
    EXPECT_EQ(p.drawWidth, 720);
    EXPECT_EQ(p.drawHeight, 576);
    EXPECT_EQ(p.key, 1);
    const int8_t expected[8] = {20, 11, 1, 12, 8, 9, 10, 0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(p.dateTime[i], expected[i]) << i;
    }
    EXPECT_EQ(p.pixels, nullptr) << "a decode that gives no picture gives no pixels";
}

struct ChannelCase {
    int channelCount;
    int channel;
    bool decoded;
};

class DecodeChannel : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(DecodeChannel, OnlyChannelsOneToTheCountAreDecoded) {
    const ChannelCase& c = GetParam();
    DecodingLink link(c.channelCount);
    // 99 is a marker: it changes only if the frame was accepted.
    link.live().picture.channel = 99;
    EXPECT_EQ(link.Decode(c.channel, true), c.decoded);
    EXPECT_EQ(link.live().picture.channel, c.decoded ? c.channel : 99);
}

// Channels run from 1 to the count, so 0, -1 and count + 1 are refused. With 20 channels, 16
// passes but 17 does not, matching the decoder's limit of sixteen.
INSTANTIATE_TEST_SUITE_P(Channels, DecodeChannel,
                         ::testing::Values(ChannelCase{4, 0, false}, ChannelCase{4, 1, true},
                                           ChannelCase{4, 4, true}, ChannelCase{4, 5, false},
                                           ChannelCase{4, -1, false}, ChannelCase{20, 16, true},
                                           ChannelCase{20, 17, false}));

struct ModelCase {
    int model;
    bool decoded;
};

class DecodeModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(DecodeModel, OnlyModelsOneSixAndEightToTenShowVideo) {
    DecodingLink link(4, GetParam().model);
    EXPECT_EQ(link.Decode(1, true), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(Models, DecodeModel,
                         ::testing::Values(ModelCase{0, false}, ModelCase{1, true},
                                           ModelCase{2, false}, ModelCase{5, false},
                                           ModelCase{6, true}, ModelCase{7, false},
                                           ModelCase{8, true}, ModelCase{9, true},
                                           ModelCase{10, true}, ModelCase{11, false}));

TEST(DecodeFrame, StreamKindOtherThanTheExpectedOneIsNotDecoded) {
    DecodingLink link;
    EXPECT_FALSE(link.Decode(1, true, 3));
    // expectedStreamKind is indexed by channel. Once channel 1 expects kind 1, kind 0 is refused
    // as well.
    link.live().expectedStreamKind[1] = 1;
    EXPECT_FALSE(link.Decode(1, true, 0));
}

TEST(DecodeFrame, ImageWithoutMagicOrWithAChunkBeyondItsEndIsNotDecoded) {
    DecodingLink link;
    std::vector<uint8_t> image = MakeImage(true, 400);
    // Zeroing byte 3 breaks the image's magic.
    image[3] = 0;
    EXPECT_FALSE(link.DecodeImage(1, image));

    image = MakeImage(true, 400);
    // The chunk word now claims 500 / 4 = 125 units, which this test treats as running past the
    // image's end.
    WriteLe32(image.data() + kImageChunkWord, MakeChunkWord(0, 500 / 4));
    EXPECT_FALSE(link.DecodeImage(1, image));
    // A refused frame leaves the picture's channel untouched.
    EXPECT_EQ(link.live().picture.channel, 0);
}

TEST(DecodeFrame, WithoutAVideoDecoderNothingIsDecoded) {
    VideoLink link;
    const std::vector<uint8_t> image = MakeImage(true, 400);
    const std::vector<uint8_t> record = MakeRecord(1, 0, static_cast<uint32_t>(image.size()));
    const FrameFacts facts = ReadFrameFacts(link.live(), record.data(), image.data(),
                                            static_cast<uint32_t>(image.size()));
    // The facts are usable without a decoder, so the refusal comes from DecodeFrame itself.
    EXPECT_TRUE(facts.usable);
    EXPECT_FALSE(DecodeFrame(link.live(), facts, image.data()));
}

TEST(DecodeFrame, KeyFrameWindowOfTwelveStopsAtTheTwelfthNonKeyFrame) {
    DecodingLink link;
    link.connection.keyFrameWindow = 12;
    // The key frame opens the window, and it plus 11 non-key frames make twelve accepted. The 12th
    // non-key frame, the 13th frame overall, is refused.
    ASSERT_TRUE(link.Decode(1, true));
    for (int i = 1; i <= 11; ++i) {
        EXPECT_TRUE(link.Decode(1, false)) << i;
    }
    EXPECT_FALSE(link.Decode(1, false));
    EXPECT_FALSE(link.Decode(1, false)) << "skipped until the channel's next key frame";
    EXPECT_TRUE(link.Decode(2, true)) << "other channels count for themselves";
    EXPECT_TRUE(link.Decode(1, true));
    EXPECT_TRUE(link.Decode(1, false));
}

// Presentation reads drawWidth x drawHeight rows from pixels, so the two must keep
// describing the same picture when a frame is skipped.
TEST(DecodeFrame, SkippedFrameGivesTheLastPictureAgainAtTheSizeOfItsRows) {
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    DecodingLink link;
    // A window of 1 admits only the key frame itself, so the next frame is skipped.
    link.connection.keyFrameWindow = 1;
    ASSERT_TRUE(link.DecodeImage(1, stream.Next()));  // a 352 x 288 key frame
    const PictureInfo first = link.Shown();
    ASSERT_NE(first.pixels, nullptr);
    const std::vector<uint8_t> firstRows(first.pixels, first.pixels + link.rows.bytes());

    std::vector<uint8_t> next = stream.Next();
    // Only the format word is rewritten: width and height follow this announcement, while
    // drawWidth, drawHeight and the rows stay at the last decoded 352 x 288.
    WriteLe32(next.data() + kImageFormatWord, MakeFormatWord(0));  // announced as 720 x 576
    EXPECT_FALSE(link.DecodeImage(1, next)) << "outside the window";
    const PictureInfo p = link.Shown();
    EXPECT_EQ(p.width, 720);
    EXPECT_EQ(p.height, 576);
    ASSERT_NE(p.pixels, nullptr);
    EXPECT_EQ(p.drawWidth, 352);
    EXPECT_EQ(p.drawHeight, 288);
    ASSERT_EQ(link.rows.bytes(), firstRows.size());
    EXPECT_EQ(std::memcmp(p.pixels, firstRows.data(), firstRows.size()), 0);
}

// The display's picture is the decoded one, or the part of it the target's crop names,
// scaled to the target's size: each part of it has the colour of the same part of the
// picture (or of the crop) at its own size.
struct ScaleCase {
    int width;
    int height;
    int stride;        // 0: PictureTargetStride(width)
    PictureCrop crop;  // of the 352 x 288 picture; width 0: the whole picture
};

class ScaleToDisplay : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleToDisplay, EveryPartKeepsItsColour) {
    const ScaleCase c = GetParam();
    const int stride = c.stride != 0 ? c.stride : PictureTargetStride(c.width);
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    DecodingLink link;
    ASSERT_TRUE(link.DecodeImage(1, stream.Next()));
    // The slack bytes after the last row belong to the buffer the target describes.
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * static_cast<size_t>(c.height) +
                              kPictureTargetSlackBytes);
    const PictureTarget display{rows.data(), c.width, c.height, stride, c.crop};
    PictureBuffer own;
    PictureInfo picture;
    // Also leaves the decoded picture at its own size, as BGR24, in own, which the comparison
    // below reads.
    ASSERT_TRUE(DeliverFreshPicture(link.live(), true, &picture, display, &own));
    ASSERT_NE(picture.pixels, nullptr);
    const PictureCrop part = c.crop.width != 0 ? c.crop : PictureCrop{0, 0, own.width(), own.height()};
    // With no crop, shown is the whole decoded picture.
    EXPECT_EQ(picture.shown, part);
    // drawWidth describes the decoded picture, not the display size.
    EXPECT_EQ(picture.drawWidth, own.width());

    // Mean colour of the part (gx, gy) of a 4 x 4 grid, from either picture.
    constexpr int kGrid = 4;
    const auto mean = [](auto pixel, int width, int height, int gx, int gy, int channel) {
        long sum = 0;
        long count = 0;
        // Integer bounds split uneven sizes. With height 177 and gy 1, rows run from 44 to 87.
        for (int y = gy * height / kGrid; y < (gy + 1) * height / kGrid; ++y) {
            for (int x = gx * width / kGrid; x < (gx + 1) * width / kGrid; ++x) {
                sum += pixel(x, y, channel);
                ++count;
            }
        }
        return static_cast<double>(sum) / static_cast<double>(count);
    };
    // BGR24 at its own size; 0xAARRGGBB words (B, G, R in memory on this machine) scaled.
    const auto ownPixel = [&](int x, int y, int channel) {
        // The crop origin is added, so both means cover the same part of the picture.
        return own.rows()[(part.y + y) * own.stride() + (part.x + x) * 3 + channel];
    };
    const auto shownPixel = [&](int x, int y, int channel) {
        return rows[static_cast<size_t>(y * stride + x * 4 + channel)];
    };
    for (int gy = 0; gy < kGrid; ++gy) {
        for (int gx = 0; gx < kGrid; ++gx) {
            for (int channel = 0; channel < 3; ++channel) {
                // The tolerance of 8 allows for scaling filters blending near the grid's edges.
                EXPECT_NEAR(mean(shownPixel, c.width, c.height, gx, gy, channel),
                            mean(ownPixel, part.width, part.height, gx, gy, channel), 8.0)
                    << "part " << gx << "," << gy << " channel " << channel;
            }
        }
    }
    for (int y = 0; y < c.height; ++y) {
        // Only the first pixel of each row is checked; its fourth byte, the alpha, must be 0xFF.
        EXPECT_EQ(rows[static_cast<size_t>(y * stride + 3)], 0xFF) << "opaque, row " << y;
    }
}

// The crop {88, 72, 176, 144} is the centred quarter, since (352 - 176) / 2 = 88 and (288 - 144) /
// 2 = 72. The crop {154, 126, 44, 36} is one eighth a side, because 352 / 44 = 288 / 36 = 8.
INSTANTIATE_TEST_SUITE_P(Sizes, ScaleToDisplay,
                         ::testing::Values(ScaleCase{480, 360, 0},     // the large window's area
                                           ScaleCase{352, 288, 0},     // the picture's own size
                                           ScaleCase{236, 177, 0},     // odd, smaller
                                           ScaleCase{470, 352, 470 * 4},  // rows not aligned: the tail too
                                           ScaleCase{1350, 1080, 0},  // full screen, aspect kept
                                           // Zoomed: twice, at 8 times full screen, and
                                           // into rows not aligned.
                                           ScaleCase{480, 360, 0, {88, 72, 176, 144}},
                                           ScaleCase{1350, 1080, 0, {154, 126, 44, 36}},
                                           ScaleCase{470, 352, 470 * 4, {200, 100, 120, 96}}));

// One key frame of a 64 x 48 picture in 10-bit H.264, black on the left half and white on
// the right, as 3-byte start code access unit; empty when no 10-bit encoder is at hand.
std::vector<uint8_t> TenBitHalvesKeyFrame() {
    std::vector<uint8_t> unit;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    // Any allocation or setup failure leaves unit empty, and the test then skips.
    AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (context != nullptr && frame != nullptr && packet != nullptr) {
        context->width = 64;
        context->height = 48;
        context->time_base = AVRational{1, 25};
        context->pix_fmt = AV_PIX_FMT_YUV420P10LE;
        av_opt_set(context->priv_data, "preset", "ultrafast", 0);
        frame->width = 64;
        frame->height = 48;
        frame->format = AV_PIX_FMT_YUV420P10LE;
        if (avcodec_open2(context, codec, nullptr) == 0 && av_frame_get_buffer(frame, 0) == 0) {
            // Plane 0 is the 64 x 48 luma, and planes 1 and 2 are 32 x 24 chroma for 4:2:0.
            for (int p = 0; p < 3; ++p) {
                const int w = p == 0 ? 64 : 32;
                const int h = p == 0 ? 48 : 24;
                for (int y = 0; y < h; ++y) {
                    auto* row = reinterpret_cast<uint16_t*>(frame->data[p] + y * frame->linesize[p]);
                    for (int x = 0; x < w; ++x) {
                        // Chroma 512 is the middle of the 10-bit range. Luma 64 and 940 are the
                        // 10-bit limited-range black and white.
                        row[x] = p != 0 ? 512 : (x < 32 ? 64 : 940);
                    }
                }
            }
            // Sending nullptr after the frame flushes the encoder, so the one packet can be
            // received at once.
            if (avcodec_send_frame(context, frame) == 0 && avcodec_send_frame(context, nullptr) == 0 &&
                avcodec_receive_packet(context, packet) == 0 && packet->size > 4) {
                // The decoder takes the 3-byte start code.
                const int skip = packet->data[2] == 0 ? 1 : 0;
                unit.assign(packet->data + skip, packet->data + packet->size);
            }
        }
    }
    // These free calls accept a pointer to null, so every failure path above shares this cleanup.
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return unit;
}

// A crop of a picture with more than 8 bits a sample starts where it says: its offsets
// count samples of two bytes, not bytes.
TEST(VideoDecoder, ACropOfATenBitPictureShowsThatPart) {
    const std::vector<uint8_t> unit = TenBitHalvesKeyFrame();
    if (unit.empty()) {
        GTEST_SKIP() << "no 10-bit H.264 encoder";
    }
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.Init(1, 1));
    ASSERT_TRUE(decoder.DecodePicture(1, unit.data(), static_cast<uint32_t>(unit.size()), 64, 48));
    // The two strides are PictureTargetStride(16) and 68 bytes, as the comment marks: two-pass and
    // one pass.
    for (const int stride : {PictureTargetStride(16), 16 * 4 + 4}) {  // two-pass and one pass
        std::vector<uint8_t> rows(static_cast<size_t>(stride) * 24 + kPictureTargetSlackBytes);
        // The right half, which is white, scaled to half size. If offsets counted bytes, the crop
        // would begin at sample 16 and take in black.
        const PictureTarget right{rows.data(), 16, 24, stride, PictureCrop{32, 0, 32, 48}};
        ASSERT_TRUE(decoder.ScalePicture(right));
        for (int y = 0; y < 24; ++y) {
            for (int x = 1; x < 15; ++x) {  // the edges may blend with what lies beside
                // Byte 1 of each 4-byte pixel is green, and above 200 reads as white.
                EXPECT_GT(rows[static_cast<size_t>(y * stride + x * 4 + 1)], 200)
                    << "stride " << stride << " at " << x << "," << y;
            }
        }
    }
}

TEST(DecodeFrame, FirstNalOtherThanSpsOrSliceGivesNoPicture) {
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    DecodingLink link;
    ASSERT_TRUE(link.DecodeImage(1, stream.Next()));
    ASSERT_NE(link.Shown().pixels, nullptr);
    // This frame is accepted, yet afterwards no pixels are shown. That is unlike a skipped frame,
    // which keeps the last picture.
    EXPECT_TRUE(link.DecodeImage(1, MakeImage(true, 400, 2, 0x65)));
    EXPECT_EQ(link.Shown().pixels, nullptr);
}

TEST(VideoDecoder, CannotBeMadeForNoChannels) {
    VideoDecoder decoder;
    // A decoder that failed Init decodes nothing and never reports a picture.
    EXPECT_FALSE(decoder.Init(0, 1));
    const uint8_t data[8] = {0, 0, 1, 0x67, 0, 0, 0, 0};
    EXPECT_FALSE(decoder.DecodePicture(1, data, sizeof data, 352, 288));
    EXPECT_FALSE(decoder.HasPicture());
}

TEST(VideoDecoder, ChannelCountIsAtMostSixteen) {
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.Init(20, 1));
    // 20 requested channels are capped at 16.
    EXPECT_EQ(decoder.channels(), 16);
}

struct SizeCase {
    int resolutionCode;
    int standard;
    int width;
    int height;
};

class PictureSizeTable : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PictureSizeTable, ResolutionCodeAndStandardGiveTheSize) {
    const SizeCase& c = GetParam();
    const PictureSize size = PictureSizeFor(c.resolutionCode, c.standard);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
}

// Code 3 gives the same sizes as code 2. Standard 5 gives the same sizes as standard 1.
INSTANTIATE_TEST_SUITE_P(Sizes, PictureSizeTable,
                         ::testing::Values(SizeCase{0, 0, 720, 576}, SizeCase{0, 1, 720, 480},
                                           SizeCase{1, 0, 720, 288}, SizeCase{1, 1, 720, 240},
                                           SizeCase{2, 0, 352, 288}, SizeCase{2, 1, 352, 240},
                                           SizeCase{3, 0, 352, 288}, SizeCase{3, 1, 352, 240},
                                           SizeCase{0, 5, 720, 480}));

struct EscapeCase {
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
};

class EmulationPrevention : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EmulationPrevention, EscapesBytesUpToThreeAfterTwoZeros) {
    const EscapeCase& c = GetParam();
    // The buffer is sized by the worst case, and the returned count trims it.
    std::vector<uint8_t> out(MaxEmulationPreventionBytes(static_cast<uint32_t>(c.in.size())));
    const uint32_t written =
        InsertEmulationPrevention(c.in.data(), static_cast<uint32_t>(c.in.size()), out.data());
    out.resize(written);
    EXPECT_EQ(out, c.out);
}

// Trace of the first case: after 0 0, the next 0 gets a 3 inserted and the zero run restarts. The
// following 0 0 0 then gets another 3. A 4 after two zeros is left alone, and zeros that are not
// adjacent, as in 0 5 0 1, never trigger an escape.
INSTANTIATE_TEST_SUITE_P(
    Vectors, EmulationPrevention,
    ::testing::Values(EscapeCase{{0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 3, 0}},
                      EscapeCase{{0, 0, 4}, {0, 0, 4}}, EscapeCase{{0, 0, 1}, {0, 0, 3, 1}},
                      EscapeCase{{0, 0, 2}, {0, 0, 3, 2}}, EscapeCase{{0, 0, 3}, {0, 0, 3, 3}},
                      EscapeCase{{0, 5, 0, 1}, {0, 5, 0, 1}},
                      EscapeCase{{7, 0, 0, 0, 0, 0, 0}, {7, 0, 0, 3, 0, 0, 3, 0, 0}},
                      EscapeCase{{}, {}}));

}  // namespace
}  // namespace tavik
