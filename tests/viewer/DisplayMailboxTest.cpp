/*
 * Checks the handoff between a producer thread and the display thread. WakeSignal exposes a
 * descriptor that Post makes readable, and one Clear makes it unreadable again. DisplayMailbox
 * hands out buffer indices: the writer fills BackBuffer, and PostPicture publishes it, so a later
 * Take makes it FrontBuffer. Captions, reports and the channel count are kept newest-wins, with
 * order stamps between captions and reports. Take hands each item over once, and Reset empties the
 * mailbox.
 */
#include "viewer/DisplayMailbox.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tavik::viewer {
namespace {

// A zero timeout checks without waiting; only a result of exactly one ready descriptor counts, so
// a timeout (0) or a poll error (-1) both give false.
bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

// Any number of posts before a Clear leave one readable state, and a single Clear empties it all.
TEST(WakeSignalTest, PostsCoalesceUntilCleared) {
    WakeSignal wake;
    ASSERT_GE(wake.Fd(), 0);
    EXPECT_FALSE(Readable(wake.Fd(), 0));
    wake.Post();
    wake.Post();
    EXPECT_TRUE(Readable(wake.Fd(), 5000));
    wake.Clear();
    EXPECT_FALSE(Readable(wake.Fd(), 0));
    wake.Post();
    EXPECT_TRUE(Readable(wake.Fd(), 5000));
}

// The mailbox is built from wake, so wake must be declared first: members are constructed in
// declaration order.
class DisplayMailboxTest : public ::testing::Test {
protected:
    WakeSignal wake;
    DisplayMailbox mailbox{wake};
    DisplayMailbox::Taken taken;

    // An empty picture with an empty caption of length 0, for tests that look only at buffer
    // indices and flags.
    void PostPicture() { mailbox.PostPicture({}, "", 0); }
};

TEST_F(DisplayMailboxTest, APictureNotYetTakenIsReplacedByTheNewerOne) {
    const int first = mailbox.BackBuffer();
    PostPicture();
    const int second = mailbox.BackBuffer();
    EXPECT_NE(second, first);
    PostPicture();
    // The first picture was never taken: its buffer is written next.
    EXPECT_EQ(mailbox.BackBuffer(), first);
    EXPECT_TRUE(Readable(wake.Fd(), 5000));

    // The first Take gives the newest picture and makes its buffer, second, the front; the next
    // Take finds nothing new.
    mailbox.Take(&taken);
    EXPECT_TRUE(taken.picture);
    EXPECT_EQ(mailbox.FrontBuffer(), second);
    mailbox.Take(&taken);
    EXPECT_FALSE(taken.picture);
}

TEST_F(DisplayMailboxTest, TheDisplayThreadNeverWritesTheBufferInFront) {
    // Rounds 0, 3, 6 and 9 skip the Take, so posts pile up untaken; a set of size 2 proves front
    // and back differ every time.
    for (int round = 0; round < 10; ++round) {
        PostPicture();
        if (round % 3 != 0) {
            mailbox.Take(&taken);
        }
        const std::set<int> distinct = {mailbox.FrontBuffer(), mailbox.BackBuffer()};
        EXPECT_EQ(distinct.size(), 2u);
    }
}

// Of two captions posted before one Take, only the second is handed over.
TEST_F(DisplayMailboxTest, TheNewestCaptionAndChannelCountAreTakenOnce) {
    mailbox.PostCaption("[CH=01] 2026/12/12  08:09:09   ", 31);
    mailbox.PostCaption("[CH=01] 2026/12/12  08:09:10   ", 31);
    mailbox.PostChannelCount(4);
    mailbox.Take(&taken);
    ASSERT_TRUE(taken.caption.posted);
    EXPECT_STREQ(taken.caption.text, "[CH=01] 2026/12/12  08:09:10   ");
    EXPECT_EQ(taken.caption.length, 31u);
    EXPECT_EQ(taken.channelCount, 4);

    // After a Take the slots are empty again: posted is false and a channel count of -1 means none
    // was posted.
    mailbox.Take(&taken);
    EXPECT_FALSE(taken.caption.posted);
    EXPECT_EQ(taken.channelCount, -1);
}

// A link report and a caption posted between two takes are both kept, and their order
// tells which the status line shows: a report of a loss is not lost under a caption, and
// a caption after a report replaces it.
TEST_F(DisplayMailboxTest, ReportAndCaptionKeepSlotsOfTheirOwnInTheOrderPosted) {
    mailbox.PostCaption("[CH=01] 2026/12/12  08:09:10   ", 31);
    mailbox.PostReport("Link lost - retry in 1 s...", 27);
    mailbox.Take(&taken);
    ASSERT_TRUE(taken.caption.posted);
    ASSERT_TRUE(taken.report.posted);
    EXPECT_STREQ(taken.report.text, "Link lost - retry in 1 s...");
    EXPECT_GT(taken.report.order, taken.caption.order);

    mailbox.PostReport("DVR Reconnect...", 16);
    // A picture's caption fills the caption slot and gets an order later than the report posted
    // before it.
    mailbox.PostPicture({}, "[CH=01] 2026/12/12  08:09:20   ", 31);
    mailbox.Take(&taken);
    EXPECT_GT(taken.caption.order, taken.report.order);
    EXPECT_STREQ(taken.caption.text, "[CH=01] 2026/12/12  08:09:20   ");
}

TEST_F(DisplayMailboxTest, APictureComesWithItsCaptionInOneWake) {
    mailbox.PostReport("Image wait...", 13);
    mailbox.Take(&taken);
    // Cleared so that only the coming picture's post can make the descriptor readable.
    wake.Clear();
    mailbox.PostPicture({}, "[CH=02] 2026/12/13  06:50:00   ", 31);
    ASSERT_TRUE(Readable(wake.Fd(), 5000));
    wake.Clear();
    EXPECT_FALSE(Readable(wake.Fd(), 0));
    mailbox.Take(&taken);
    EXPECT_TRUE(taken.picture);
    ASSERT_TRUE(taken.caption.posted);
    EXPECT_STREQ(taken.caption.text, "[CH=02] 2026/12/13  06:50:00   ");
}

TEST_F(DisplayMailboxTest, RowsAreMadeOnceAndGrowOnlyForALargerPicture) {
    // RowBytes is 0 until MakeRows runs; a request for 512 after 1024 keeps the rows, and one for
    // 4096 grows them.
    EXPECT_EQ(mailbox.RowBytes(), 0u);
    ASSERT_TRUE(mailbox.MakeRows(1024));
    uint8_t* const first = mailbox.Rows(0);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(mailbox.MakeRows(512));
    EXPECT_EQ(mailbox.Rows(0), first) << "rows large enough are kept";
    EXPECT_EQ(mailbox.RowBytes(), 1024u);
    ASSERT_TRUE(mailbox.MakeRows(4096));
    EXPECT_EQ(mailbox.RowBytes(), 4096u);
    const std::set<uint8_t*> distinct = {mailbox.Rows(0), mailbox.Rows(1), mailbox.Rows(2)};
    EXPECT_EQ(distinct.size(), 3u);
}

TEST_F(DisplayMailboxTest, ResetForgetsWhatWasPosted) {
    PostPicture();
    mailbox.PostReport("DVR DisConnet...", 16);
    mailbox.PostCaption("[CH=02] 2026/12/13  06:50:00   ", 31);
    mailbox.PostChannelCount(4);
    // Reset drops every posted item and puts the buffer indices back at front 0 and back 1.
    mailbox.Reset();
    mailbox.Take(&taken);
    EXPECT_FALSE(taken.picture);
    EXPECT_FALSE(taken.caption.posted);
    EXPECT_FALSE(taken.report.posted);
    EXPECT_EQ(taken.channelCount, -1);
    EXPECT_EQ(mailbox.FrontBuffer(), 0);
    EXPECT_EQ(mailbox.BackBuffer(), 1);
}

// A writer fills whole buffers with rising numbers while a reader takes them: every
// picture the reader sees is whole, under its own caption and description, and newer
// than the one before.
TEST_F(DisplayMailboxTest, PicturesCrossThreadsWholeAndInOrder) {
    // Each buffer is 64 KiB, that is 16384 words, all set to n by the writer, with caption and
    // arrivalMs both n.
    constexpr size_t kBytes = 64 * 1024;
    constexpr uint32_t kPictures = 2000;
    std::array<std::vector<uint32_t>, DisplayMailbox::kBuffers> buffers;
    for (auto& b : buffers) {
        b.assign(kBytes / 4, 0);
    }
    std::thread writer([&] {
        for (uint32_t n = 1; n <= kPictures; ++n) {
            // BackBuffer is read anew for each picture because every post moves it.
            std::vector<uint32_t>& back = buffers[static_cast<size_t>(mailbox.BackBuffer())];
            std::fill(back.begin(), back.end(), n);
            const std::string caption = std::to_string(n);
            PostedPicture posted;
            posted.arrivalMs = n;
            mailbox.PostPicture(posted, caption.data(), caption.size());
        }
    });
    uint32_t last = 0;
    bool whole = true;
    bool rising = true;
    while (last < kPictures && whole && rising) {
        // Ten seconds without a wake end the loop; last then stays below kPictures and the final
        // check fails.
        if (!Readable(wake.Fd(), 10000)) {
            break;
        }
        wake.Clear();
        mailbox.Take(&taken);
        // A wake can find nothing to take when the picture whose post raised it was already taken
        // by the Take before.
        if (!taken.picture) {
            continue;
        }
        const std::vector<uint32_t>& front = buffers[static_cast<size_t>(mailbox.FrontBuffer())];
        const uint32_t n = front.front();
        // What came with the buffer is what was posted with it.
        whole = std::all_of(front.begin(), front.end(), [n](uint32_t v) { return v == n; }) &&
                taken.caption.posted && std::to_string(n) == taken.caption.text && taken.posted.arrivalMs == n;
        // Pictures may be skipped, but each one taken must be strictly newer than the last.
        rising = n > last;
        last = n;
    }
    writer.join();
    EXPECT_TRUE(whole);
    EXPECT_TRUE(rising);
    // The last picture posted must always reach the reader.
    EXPECT_EQ(last, kPictures);
}

}  // namespace
}  // namespace tavik::viewer
