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

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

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

class DisplayMailboxTest : public ::testing::Test {
protected:
    WakeSignal wake;
    DisplayMailbox mailbox{wake};
    DisplayMailbox::Taken taken;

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

    mailbox.Take(&taken);
    EXPECT_TRUE(taken.picture);
    EXPECT_EQ(mailbox.FrontBuffer(), second);
    mailbox.Take(&taken);
    EXPECT_FALSE(taken.picture);
}

TEST_F(DisplayMailboxTest, TheDisplayThreadNeverWritesTheBufferInFront) {
    for (int round = 0; round < 10; ++round) {
        PostPicture();
        if (round % 3 != 0) {
            mailbox.Take(&taken);
        }
        const std::set<int> distinct = {mailbox.FrontBuffer(), mailbox.BackBuffer()};
        EXPECT_EQ(distinct.size(), 2u);
    }
}

TEST_F(DisplayMailboxTest, TheNewestTextAndChannelCountAreTakenOnce) {
    mailbox.PostText("Image wait...", 13);
    mailbox.PostText("[CH=01] 2026/12/12  08:09:10   ", 31);
    mailbox.PostChannelCount(4);
    mailbox.Take(&taken);
    ASSERT_TRUE(taken.hasText);
    EXPECT_STREQ(taken.text, "[CH=01] 2026/12/12  08:09:10   ");
    EXPECT_EQ(taken.textLength, 31u);
    EXPECT_EQ(taken.channelCount, 4);

    mailbox.Take(&taken);
    EXPECT_FALSE(taken.hasText);
    EXPECT_EQ(taken.channelCount, -1);
}

TEST_F(DisplayMailboxTest, APictureComesWithItsCaptionInOneWake) {
    mailbox.PostText("Image wait...", 13);
    mailbox.Take(&taken);
    wake.Clear();
    mailbox.PostPicture({}, "[CH=02] 2026/12/13  06:50:00   ", 31);
    ASSERT_TRUE(Readable(wake.Fd(), 5000));
    wake.Clear();
    EXPECT_FALSE(Readable(wake.Fd(), 0));
    mailbox.Take(&taken);
    EXPECT_TRUE(taken.picture);
    ASSERT_TRUE(taken.hasText);
    EXPECT_STREQ(taken.text, "[CH=02] 2026/12/13  06:50:00   ");
}

TEST_F(DisplayMailboxTest, ResetForgetsWhatWasPosted) {
    PostPicture();
    mailbox.PostText("DVR DisConnet...", 16);
    mailbox.PostChannelCount(4);
    mailbox.Reset();
    mailbox.Take(&taken);
    EXPECT_FALSE(taken.picture);
    EXPECT_FALSE(taken.hasText);
    EXPECT_EQ(taken.channelCount, -1);
    EXPECT_EQ(mailbox.FrontBuffer(), 0);
    EXPECT_EQ(mailbox.BackBuffer(), 1);
}

// A writer fills whole buffers with rising numbers while a reader takes them: every
// picture the reader sees is whole, under its own caption and description, and newer
// than the one before.
TEST_F(DisplayMailboxTest, PicturesCrossThreadsWholeAndInOrder) {
    constexpr size_t kBytes = 64 * 1024;
    constexpr uint32_t kPictures = 2000;
    std::array<std::vector<uint32_t>, DisplayMailbox::kBuffers> buffers;
    for (auto& b : buffers) {
        b.assign(kBytes / 4, 0);
    }
    std::thread writer([&] {
        for (uint32_t n = 1; n <= kPictures; ++n) {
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
        if (!Readable(wake.Fd(), 10000)) {
            break;
        }
        wake.Clear();
        mailbox.Take(&taken);
        if (!taken.picture) {
            continue;
        }
        const std::vector<uint32_t>& front = buffers[static_cast<size_t>(mailbox.FrontBuffer())];
        const uint32_t n = front.front();
        // What came with the buffer is what was posted with it.
        whole = std::all_of(front.begin(), front.end(), [n](uint32_t v) { return v == n; }) &&
                taken.hasText && std::to_string(n) == taken.text && taken.posted.arrivalMs == n;
        rising = n > last;
        last = n;
    }
    writer.join();
    EXPECT_TRUE(whole);
    EXPECT_TRUE(rising);
    EXPECT_EQ(last, kPictures);
}

}  // namespace
}  // namespace tavik::viewer
