/*
 * Tests the simulator's IP server, which answers a 32-byte "INF2" lookup carrying a MAC. A MAC
 * matching the options gets "OKKK" with the DVR's address and port, any other MAC gets "OKKK" with
 * zeros, and other requests are closed without a reply. Each test starts the simulator with
 * StartOn, then Ask connects to port 12333, writes the request and reads until the server hangs
 * up.
 */
#include "dvr-sim/IpServer.h"

#include <gtest/gtest.h>

#include "dvr-sim/DvrSimulator.h"
#include "SimTestViewer.h"
#include "support/Loopback.h"

namespace tavik::sim {
namespace {

using test::Bytes;

std::string Request(const std::string& mac) {
    // The layout is the tag, six filler bytes, then the MAC at offset 10, zero-padded to 32 bytes.
    std::string r = "INF2" + Bytes({1, 2, 3, 4, 5, 6}) + mac;
    r.resize(32, '\0');
    return r;
}

// The simulator with its IP server on a 127.0.0.x address of the test's own, so tests
// running side by side never share port 12333 of one address.
class IpServerTest : public ::testing::Test {
protected:
    void StartOn(const char* address) {
        options_.ipServer = true;
        options_.ipServerAddress = address;
        options_.mac = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        sim_ = std::make_unique<DvrSimulator>(options_);
        dvrPort_ = sim_->Start();
        ASSERT_GT(dvrPort_, 0);
        ASSERT_EQ(sim_->ipServerPort(), 12333);
    }
    std::string Ask(const char* address, const std::string& request) {
        test::ScopedFd fd(CreateTcpSocket(SOCK_STREAM, 0));
        ConnectHost(fd.get(), address, 12333);
        EXPECT_TRUE(test::WriteAll(fd.get(), request.data(), request.size()));
        // The server hangs up after its reply, or unanswered.
        return test::ReadFor(fd.get(), 64, test::kWaitLimitMs);
    }

    DvrSimOptions options_;
    std::unique_ptr<DvrSimulator> sim_;
    int dvrPort_ = 0;
};

TEST_F(IpServerTest, KnownMacGetsTheDvrAddressAndPort) {
    StartOn("127.0.0.61");
    // The port goes little-endian: port 5400 (0x1518) becomes the bytes 0x18, 0x15.
    std::string expected = "OKKK" + Bytes({127, 0, 0, 1, dvrPort_ & 0xFF, dvrPort_ >> 8, 0, 0});
    expected.resize(32, '\0');
    EXPECT_EQ(Ask("127.0.0.61", Request(Bytes({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}))), expected);
}

TEST_F(IpServerTest, UnknownMacGetsAddressZero) {
    StartOn("127.0.0.62");
    std::string expected = "OKKK";
    expected.resize(32, '\0');
    EXPECT_EQ(Ask("127.0.0.62", Request(Bytes({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F}))), expected);
}

TEST_F(IpServerTest, RequestsThatAreNotInf2AreClosedUnanswered) {
    StartOn("127.0.0.63");
    std::string wrong = Request(Bytes({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    // This turns the tag into "INF1", so the only fault is the tag.
    wrong[3] = '1';
    EXPECT_EQ(Ask("127.0.0.63", wrong), "");
    EXPECT_EQ(Ask("127.0.0.63", "INF2"), "");  // short, then the client waits in vain
}

TEST_F(IpServerTest, ServesOneLookupAfterAnother) {
    StartOn("127.0.0.64");
    for (int i = 0; i < 3; ++i) {
        // Three lookups in turn on one server show that a hang-up does not end the serving; only
        // the first 8 bytes are checked.
        EXPECT_EQ(Ask("127.0.0.64", Request(Bytes({0, 0, 0, 0, 0, 0}))).substr(0, 8),
                  "OKKK" + Bytes({0, 0, 0, 0}));
    }
}

TEST(IpServerStart, RefusesAnAddressOutsideLoopback) {
    IpServer server({}, {127, 0, 0, 1}, 5400);
    EXPECT_FALSE(server.Start("10.1.2.3", 0));
}

}  // namespace
}  // namespace tavik::sim
