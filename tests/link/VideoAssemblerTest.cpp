/*
 * Tests the video assembler through test::VideoLink, whose Send takes a packet kind combined with
 * a stream number. Fragments collect an image per stream, and a tag packet sets that stream's tag.
 * The 0x80 record queues the collected image as one block only when its tag, size, magic and
 * stream kind all match. Other tests cover the eight-frame queue limit and the wait for a key
 * frame after a drop. They also cover the largest image the stream ring holds, short packets, and
 * streams that take no fragments or tags.
 */
#include "link/VideoAssembler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/VideoWire.h"

namespace tavik {
namespace {

using test::MakeImage;
using test::MakeRecord;
using test::VideoLink;

// The queued block is a 4-byte size, then the frame record carrying channel 3 and tag 7, then the
// image bytes unchanged.
TEST(AssembleVideo, FragmentsTagAndRecordQueueOneFrameBlock) {
    VideoLink link;
    const std::vector<uint8_t> image = MakeImage(true, 2500);  // three fragments
    link.SendFrame(image, 3, 7);

    ASSERT_EQ(link.Queued(), 1u);
    const uint8_t* block = link.Oldest();
    uint32_t size = 0;
    // memcpy reads the size without an unaligned load, in host byte order.
    std::memcpy(&size, block, 4);
    EXPECT_EQ(size, image.size());
    EXPECT_EQ(block[4 + kRecordChannel], 3);
    EXPECT_EQ(block[4 + kRecordTag], 7);
    EXPECT_EQ(std::memcmp(block + 4 + kFrameRecordBytes, image.data(), image.size()), 0);
}

// One end-of-frame case. It sets whether a tag packet is sent, the record's tag, and how far the
// record's size is off the image's. It also sets whether the image keeps its magic, the record's
// stream kind, and whether a block should be queued.
struct RecordCase {
    const char* name;
    bool sendTag;
    int8_t recordTag;
    int sizeDelta;
    bool goodMagic;
    int8_t streamKind;
    bool queued;
};

class EndOfFrame : public ::testing::TestWithParam<RecordCase> {};

TEST_P(EndOfFrame, QueuesOnlyAMatchingRecord) {
    const RecordCase& c = GetParam();
    VideoLink link;
    std::vector<uint8_t> image = MakeImage(true, 1500);
    if (!c.goodMagic) {
        // Flipping every bit of the first byte spoils the image's magic.
        image[0] ^= 0xFF;
    }
    link.SendFragments(image);
    if (c.sendTag) {
        link.SendTag(7);
    }
    link.Send(0x80, MakeRecord(1, c.recordTag, static_cast<uint32_t>(image.size() + c.sizeDelta),
                               c.streamKind));
    EXPECT_EQ(link.Queued(), c.queued ? 1u : 0u);
    // Streams 0 to 2 are the ones that carry a tag; each must read -1 whether the record was taken
    // or refused.
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(link.live().streamTag[s], -1) << "tags are cleared after every record";
    }
}

// Only an exact match on tag, size and magic is queued. Of stream kinds 0 to 3, only 1 and 2 are
// refused here.
INSTANTIATE_TEST_SUITE_P(Records, EndOfFrame,
                         ::testing::Values(RecordCase{"Matching", true, 7, 0, true, 0, true},
                                           RecordCase{"OtherTag", true, 8, 0, true, 0, false},
                                           RecordCase{"NoTagPacket", false, 7, 0, true, 0, false},
                                           RecordCase{"SizeOneShort", true, 7, -1, true, 0, false},
                                           RecordCase{"SizeOneOver", true, 7, 1, true, 0, false},
                                           RecordCase{"WrongMagic", true, 7, 0, false, 0, false},
                                           RecordCase{"StreamKindOne", true, 7, 0, true, 1, false},
                                           RecordCase{"StreamKindTwo", true, 7, 0, true, 2, false},
                                           RecordCase{"StreamKindThreeLeftToTheDecoder", true, 7, 0,
                                                      true, 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// SendFrame already sent a tag and a record. A second record with the same tag but no fresh tag
// packet finds the tag cleared and is dropped.
TEST(AssembleVideo, ASecondRecordWithoutItsOwnTagIsDropped) {
    VideoLink link;
    const std::vector<uint8_t> image = MakeImage(true, 800);
    link.SendFrame(image, 1, 7);
    link.Send(0x80, MakeRecord(1, 7, static_cast<uint32_t>(image.size())));
    EXPECT_EQ(link.Queued(), 1u);
}

// Packet 0x60 throws away the bytes collected so far and sets stream 0's tag to the 5 in the
// payload's last four bytes.
TEST(AssembleVideo, ResetAndTagStartsTheStreamOverAndSetsTheTag) {
    VideoLink link;
    link.SendFragments(MakeImage(false, 600));
    const uint8_t payload[8] = {0, 0, 0, 0, 5, 0, 0, 0};
    link.Send(0x60, payload, sizeof payload);
    EXPECT_EQ(link.Collected(), 0u);
    EXPECT_EQ(link.live().streamTag[0], 5);
}

// 472 is the 400 requested bytes plus the 72 MakeImage adds, as 300 gives 372 below; stream 0
// stays empty.
TEST(AssembleVideo, StreamOneCollectsApartFromStreamZero) {
    VideoLink link;
    link.SendFragments(MakeImage(false, 400), 1);
    EXPECT_EQ(link.Collected(1), 472u);
    EXPECT_EQ(link.Collected(0), 0u);
}

// Eight frames fill the queue, and the ninth is dropped and sets waitForKeyFrame. After draining,
// non-key frames stay dropped until a key frame clears the flag and queueing resumes.
TEST(AssembleVideo, FullQueueDropsFramesUntilTheNextKeyFrame) {
    VideoLink link;
    const std::vector<uint8_t> key = MakeImage(true, 300);
    const std::vector<uint8_t> other = MakeImage(false, 200);
    for (int i = 0; i < 8; ++i) {
        link.SendFrame(other);
    }
    ASSERT_EQ(link.Queued(), 8u);
    link.SendFrame(other);
    EXPECT_EQ(link.Queued(), 8u);
    EXPECT_EQ(link.live().waitForKeyFrame, 1);

    for (int i = 0; i < 8; ++i) {
        link.PopOldest();
    }
    link.SendFrame(other);
    EXPECT_EQ(link.Queued(), 0u) << "non-key frames stay dropped after the queue drains";
    link.SendFrame(key);
    EXPECT_EQ(link.Queued(), 1u);
    EXPECT_EQ(link.live().waitForKeyFrame, 0);
    link.SendFrame(other);
    EXPECT_EQ(link.Queued(), 2u);
}

// The refused record is not counted as a frame. imageBytes sums all ten images, dropped ones
// included.
TEST(AssembleVideo, CountsFramesReceivedDroppedAndTheirBytes) {
    VideoLink link;
    const std::vector<uint8_t> other = MakeImage(false, 200);
    for (int i = 0; i < 9; ++i) {
        link.SendFrame(other);
    }
    link.SendFrame(other, 1, 7);
    link.Send(0x80, MakeRecord(1, 9, static_cast<uint32_t>(other.size())));  // no tag: refused
    const VideoStatistics stats = link.connection.videoCounters.Snapshot();
    EXPECT_EQ(stats.framesReceived, 10u);
    EXPECT_EQ(stats.framesDropped, 2u) << "the ninth and, waiting for a key frame, the tenth";
    EXPECT_EQ(stats.imageBytes, 10u * other.size());
}

// The largest FrameImage fits; one byte more would run past the stream ring.
TEST(AssembleVideo, FrameImageOfTheFullRingSizeIsQueued) {
    VideoLink link;
    // MakeImage adds kImageData bytes to the length asked for, so this image is exactly
    // kMaxFrameImageBytes long.
    const std::vector<uint8_t> image = MakeImage(true, kMaxFrameImageBytes - kImageData);
    link.SendFrame(image);
    EXPECT_EQ(link.Queued(), 1u);
}

TEST(AssembleVideo, FrameImageLongerThanTheRingIsDroppedAndTheNextFrameComesThrough) {
    VideoLink link;
    // Four bytes past the ring size; the image is dropped whole, and the next frame must still
    // assemble.
    const std::vector<uint8_t> tooLong = MakeImage(true, kMaxFrameImageBytes - kImageData + 4);
    link.SendFrame(tooLong);
    EXPECT_EQ(link.Queued(), 0u);

    link.SendFrame(MakeImage(true, 1000));
    EXPECT_EQ(link.Queued(), 1u);
}

// The record is cut to 100 bytes after it is built. It is refused, yet stream 0's tag is still
// cleared.
TEST(AssembleVideo, EndOfFrameRecordShorterThan128BytesIsRefused) {
    VideoLink link;
    const std::vector<uint8_t> image = MakeImage(true, 500);
    link.SendFragments(image);
    link.SendTag(7);
    std::vector<uint8_t> record = MakeRecord(1, 7, static_cast<uint32_t>(image.size()));
    record.resize(100);
    link.Send(0x80, record);
    EXPECT_EQ(link.Queued(), 0u);
    EXPECT_EQ(link.live().streamTag[0], -1);
}

class StreamWithoutRing : public ::testing::TestWithParam<int> {};

// Full-size packets of 0xEE under kinds 0x40 and 0x00 on streams 2 to 7 must leave stream 0's 372
// collected bytes as they are and stream 1 empty.
TEST_P(StreamWithoutRing, FragmentsAreIgnored) {
    const int stream = GetParam();
    VideoLink link;
    link.SendFragments(MakeImage(true, 300));
    const std::vector<uint8_t> payload(MAX_FRAME_PAYLOAD, 0xEE);
    link.Send(static_cast<uint8_t>(0x40 | stream), payload);
    link.Send(static_cast<uint8_t>(0x00 | stream), payload);
    EXPECT_EQ(link.Collected(0), 372u);
    EXPECT_EQ(link.Collected(1), 0u);
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamWithoutRing, ::testing::Values(2, 3, 4, 5, 6, 7));

class StreamWithoutTag : public ::testing::TestWithParam<int> {};

// Only streams 0 to 2 hold a tag, so a tag sent on streams 3 to 7 changes none of them.
TEST_P(StreamWithoutTag, TagPacketsAreIgnored) {
    VideoLink link;
    link.SendTag(9, GetParam());
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(link.live().streamTag[s], -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamWithoutTag, ::testing::Values(3, 4, 5, 6, 7));

TEST(AssembleVideo, TagPacketTooShortToHoldTheTagIsIgnored) {
    VideoLink link;
    const uint8_t shortTag[4] = {0, 0, 0, 0};
    // Four bytes end before the tag value, which sits in the next four bytes as in the 0x60
    // payload, so the tag stays -1.
    link.Send(0x20, shortTag, sizeof shortTag);
    EXPECT_EQ(link.live().streamTag[0], -1);
}

}  // namespace
}  // namespace tavik
