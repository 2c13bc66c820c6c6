// The main window against the DVR simulator on loopback: connect and disconnect with
// every status text, pictures and captions, failures, the IP-server path and snapshots.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "config/Utf16Text.h"
#include "link/IpServerLookup.h"
#include "support/Loopback.h"
#include "support/WaitUntil.h"
#include "viewer/ColourDvr.h"
#include "viewer/ControlId.h"
#include "viewer/ViewerHarness.h"

namespace tavik::viewer {
namespace {

using test::Colour;
using test::ColourDvr;
using test::ColourQuadrants;
using test::Padded;
using test::ViewerHarness;

// Colour at the middle of each quadrant of an image, against the picture's.
void ExpectQuadrants(const QImage& image) {
    const struct {
        double x, y;
        Colour colour;
    } samples[] = {{0.25, 0.25, ColourQuadrants::kTopLeft},
                   {0.75, 0.25, ColourQuadrants::kTopRight},
                   {0.25, 0.75, ColourQuadrants::kBottomLeft},
                   {0.75, 0.75, ColourQuadrants::kBottomRight}};
    for (const auto& s : samples) {
        const QColor c = image.pixelColor(static_cast<int>(s.x * image.width()),
                                          static_cast<int>(s.y * image.height()));
        EXPECT_TRUE(test::Near(s.colour, c.red(), c.green(), c.blue()))
            << "at " << s.x << "," << s.y << ": " << c.red() << " " << c.green() << " " << c.blue();
    }
}

class ViewerConnectionTest : public ::testing::Test {
protected:
    void OpenWith(uint16_t port) {
        ASSERT_NE(port, 0);
        h.WriteDvrs({{u"Colours", u"127.0.0.1", port}});
        h.Open();
    }

    ViewerHarness h;
};

TEST_F(ViewerConnectionTest, ConnectShowsEveryStatusThenPicturesWithTheirCaption) {
    ColourDvr dvr;
    OpenWith(dvr.port());

    h.Click(ID_CONNECT);
    EXPECT_TRUE(h.controller().connected());
    EXPECT_EQ(h.Status(), Padded(StatusText::kDvrConnect));
    // The DVR sends nothing yet: the login succeeded and the window waits for pictures.
    ASSERT_TRUE(h.WaitForStatus(Padded(StatusText::kImageWait)));
    EXPECT_TRUE(h.Lines(ID_CHANNEL_LIST).isEmpty());

    dvr.Open();
    ASSERT_TRUE(h.WaitFor([&] { return h.controller().channelCount() > 0; }));
    ASSERT_TRUE(h.WaitFor([&] { return h.Control<VideoArea>(ID_VIDEO_AREA)->showsPicture(); }));
    EXPECT_EQ(h.Status(), "[CH=01] 2026/12/12  08:09:10   ");
    EXPECT_EQ(h.Lines(ID_CHANNEL_LIST), QStringList({"1", "2", "3", "4"}));
    const QImage shown = h.VideoPixels();
    EXPECT_EQ(shown.size(), QSize(480, 360));
    ExpectQuadrants(shown);
}

TEST_F(ViewerConnectionTest, DisconnectEmptiesTheChannelsAndBringsThePlaceholderBack) {
    ViewerHarness idle;
    idle.Open();
    const QImage placeholder = idle.VideoPixels();
    ColourDvr dvr;
    dvr.Open();
    OpenWith(dvr.port());
    h.Click(ID_CONNECT);
    ASSERT_TRUE(h.WaitFor([&] { return h.Control<VideoArea>(ID_VIDEO_AREA)->showsPicture(); }));
    h.Control<QLineEdit>(ID_CHANNEL_FIELD)->setText("1");

    h.Click(ID_CONNECT);
    EXPECT_FALSE(h.controller().connected());
    EXPECT_EQ(h.Status(), Padded(StatusText::kDvrDisconnect));
    EXPECT_TRUE(h.Lines(ID_CHANNEL_LIST).isEmpty());
    EXPECT_EQ(h.FieldText(ID_CHANNEL_FIELD), "");
    EXPECT_EQ(h.VideoPixels(), placeholder);
    EXPECT_TRUE(test::WaitUntil([&] { return dvr.simulator().Viewers().empty(); }));

    // A new connection fills the list again.
    h.Click(ID_CONNECT);
    ASSERT_TRUE(h.WaitFor([&] { return h.Lines(ID_CHANNEL_LIST).size() == 4; }));
}

// Entries whose connection cannot be made, each case on a loopback address of its own.
struct UnreachableCase {
    const char* name;
    const char* address;
    int32_t port;  // 0: one where nothing listens
};

class UnreachableDvrTest : public ::testing::TestWithParam<UnreachableCase> {};

TEST_P(UnreachableDvrTest, LeavesTheWindowConnectedWithoutPicturesUntilDisconnect) {
    // A DVR on the port that a port cut to 16 bits would come to.
    const UnreachableCase& c = GetParam();
    ColourDvr bystander(c.address, 5400);
    ASSERT_NE(bystander.port(), 0);
    int32_t port = c.port;
    if (port == 0) {
        test::LoopbackListener listener(c.address);
        port = listener.port();
    }
    ViewerHarness h;
    h.WriteDvrs({{u"Nowhere", Utf16Text::FromUtf8(c.address), 5400}});
    {
        // Set afterwards: a port beyond 16 bits is stored whole only this way.
        DvrList list;
        ConfigStore store(AppPaths::ForHome(h.home.path()).SetupFile(), &list);
        store.Load();
        store.ItemAt(1)->entries[0].port = port;
        store.Save();
    }
    h.Open();
    h.Click(ID_CONNECT);
    EXPECT_EQ(h.Status(), Padded(StatusText::kDvrConnect));
    ASSERT_TRUE(h.WaitForStatus(Padded(StatusText::kDvrDisconnect)));
    EXPECT_TRUE(h.controller().connected());

    h.Click(ID_CONNECT);
    EXPECT_FALSE(h.controller().connected());
    EXPECT_EQ(h.Status(), Padded(StatusText::kDvrDisconnect));
    EXPECT_TRUE(bystander.simulator().Viewers().empty());
}

// Nothing listening; and ports that TCP does not have, which must not be cut to 16 bits.
INSTANTIATE_TEST_SUITE_P(Ports, UnreachableDvrTest,
                         ::testing::Values(UnreachableCase{"NothingListens", "127.0.11.6", 0},
                                           UnreachableCase{"Negative", "127.0.11.7", -1},
                                           UnreachableCase{"BeyondSixteenBits", "127.0.11.8",
                                                           65536 + 5400}),
                         [](const auto& info) { return info.param.name; });

// A listener whose accept queue is full: the kernel drops further connection requests,
// so a connect to it waits for an answer that does not come.
class UnansweredListener {
public:
    explicit UnansweredListener(const char* address, uint16_t port = 0)
        : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        address_.sin_family = AF_INET;
        address_.sin_port = htons(port);
        inet_pton(AF_INET, address, &address_.sin_addr);
        int one = 1;
        setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd_.get(), reinterpret_cast<sockaddr*>(&address_), sizeof address_) != 0 ||
            listen(fd_.get(), 0) != 0) {
            return;
        }
        socklen_t length = sizeof address_;
        getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address_), &length);
        port_ = ntohs(address_.sin_port);
        while (Waiting() == 0 && fillers_.size() < 8) {
            fillers_.push_back(std::make_unique<test::ScopedFd>(
                socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)));
            connect(fillers_.back()->get(), reinterpret_cast<sockaddr*>(&address_),
                    sizeof address_);
            test::WaitUntil([&] { return Waiting() > 0; }, 200);
        }
    }

    // The port, or 0 when the queue could not be filled.
    uint16_t port() const { return Waiting() > 0 ? port_ : 0; }

    // Connections to it waiting for the answer: their SYN went out and nothing came back
    // (state 02 in /proc/net/tcp).
    int Waiting() const {
        std::ifstream tcp("/proc/net/tcp");
        std::string line;
        char wanted[32];
        std::snprintf(wanted, sizeof wanted, "%08X:%04X 02", address_.sin_addr.s_addr, port_);
        int count = 0;
        while (std::getline(tcp, line)) {
            count += line.find(wanted) != std::string::npos ? 1 : 0;
        }
        return count;
    }

private:
    test::ScopedFd fd_;
    sockaddr_in address_{};
    uint16_t port_ = 0;
    std::vector<std::unique_ptr<test::ScopedFd>> fillers_;
};

// However busy the machine, far below the 10 s that a connect may wait.
constexpr auto kPromptly = std::chrono::seconds(5);

TEST_F(ViewerConnectionTest, DisconnectDuringAConnectDoesNotWaitForIt) {
    UnansweredListener dvr("127.0.0.1");
    const int waitingBefore = dvr.Waiting();
    OpenWith(dvr.port());
    h.Click(ID_CONNECT);
    ASSERT_TRUE(test::WaitUntil([&] { return dvr.Waiting() > waitingBefore; }));

    const auto start = std::chrono::steady_clock::now();
    h.Click(ID_CONNECT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
    EXPECT_FALSE(h.controller().connected());
}

TEST_F(ViewerConnectionTest, ClosingDuringALookupDoesNotWaitForIt) {
    UnansweredListener server("127.0.11.5", IP_SERVER_PORT);
    ASSERT_NE(server.port(), 0);
    const int waitingBefore = server.Waiting();
    h.WriteDvrs({{u"ByMac", u"10.0.0.1", 5400, CONNECT_MAC, u"127.0.11.5", u"0254564B0001"}});
    h.Open();
    h.Click(ID_CONNECT);
    ASSERT_TRUE(test::WaitUntil([&] { return server.Waiting() > waitingBefore; }));

    const auto start = std::chrono::steady_clock::now();
    h.window->close();
    h.window.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
}

TEST_F(ViewerConnectionTest, CaptureWritesThePictureAtItsOwnSizeNamedAfterItsStamp) {
    ColourDvr dvr;
    OpenWith(dvr.port());
    // Asked for before any picture: served by the first good one.
    h.Click(ID_CAPTURE);
    EXPECT_TRUE(h.controller().snapshotPending());
    h.Click(ID_CONNECT);
    ASSERT_TRUE(h.WaitForStatus(Padded(StatusText::kImageWait)));
    dvr.Open();
    const std::string file =
        AppPaths::ForHome(h.home.path()).PictureFolder() + "/" + ColourQuadrants::kSnapshotName;
    ASSERT_TRUE(h.WaitFor([&] { return !h.controller().snapshotPending(); }));
    const QImage snapshot(QString::fromStdString(file), "JPG");
    ASSERT_FALSE(snapshot.isNull()) << file;
    EXPECT_EQ(snapshot.size(), QSize(ColourQuadrants::kWidth, ColourQuadrants::kHeight));
    ExpectQuadrants(snapshot);
}

TEST_F(ViewerConnectionTest, AFrameThatGivesNoPictureLeavesTheSnapshotForTheNextGoodOne) {
    ColourDvr dvr("127.0.0.1", 0, false, true);
    OpenWith(dvr.port());
    h.Click(ID_CAPTURE);
    h.Click(ID_CONNECT);
    ASSERT_TRUE(h.WaitForStatus(Padded(StatusText::kImageWait)));
    dvr.Open();
    // The broken frame is taken first, with the request pending; it must not use it up.
    ASSERT_TRUE(h.WaitFor([&] { return !h.controller().snapshotPending(); }));
    const QImage snapshot(QString::fromStdString(AppPaths::ForHome(h.home.path()).PictureFolder() +
                                                 "/" + ColourQuadrants::kSnapshotName),
                          "JPG");
    ASSERT_FALSE(snapshot.isNull());
    ExpectQuadrants(snapshot);
}

// The DVR found through the IP server beside it; its MAC is the simulator's default.
struct LookupCase {
    const char* name;
    const char* address;  // of the DVR and its IP server, each test its own
    uint16_t dvrPort;     // 0: any free port, which the IP server's reply cannot carry
    bool serverRuns;
    const char* finalStatus;  // null: connected
};

class MacEntryTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(MacEntryTest, IsLookedUpOffTheGuiThread) {
    const LookupCase& c = GetParam();
    std::unique_ptr<ColourDvr> dvr;
    int32_t storedPort = 1;
    if (c.serverRuns) {
        dvr = std::make_unique<ColourDvr>(c.address, c.dvrPort, true);
        ASSERT_NE(dvr->port(), 0);
        dvr->Open();
        // A reply without a DVR port leaves the entry's own, which must then be right.
        storedPort = c.dvrPort == 0 ? dvr->port() : 1;
    }
    ViewerHarness h;
    // The simulator's own MAC; the address is one the lookup must replace.
    h.WriteDvrs({{u"ByMac", u"10.0.0.1", storedPort, CONNECT_MAC, Utf16Text::FromUtf8(c.address),
                  u"0254564B0001"}});
    h.Open();
    h.Click(ID_CONNECT);
    EXPECT_EQ(h.Status(), Padded(StatusText::kIpServerFinding));
    EXPECT_TRUE(h.controller().lookingUp());
    // The GUI thread goes on meanwhile; a second Connect is ignored.
    h.Click(ID_CONNECT);
    EXPECT_FALSE(h.controller().connected());

    ASSERT_TRUE(h.WaitFor([&] { return !h.controller().lookingUp(); }));
    DvrEntry& entry = h.controller().store()->ItemAt(1)->entries[0];
    if (c.finalStatus != nullptr) {
        EXPECT_EQ(h.Status(), Padded(c.finalStatus));
        EXPECT_FALSE(h.controller().connected());
        EXPECT_EQ(entry.address, u"10.0.0.1");
        return;
    }
    EXPECT_TRUE(h.controller().connected());
    EXPECT_EQ(entry.address, Utf16Text::FromUtf8(c.address));
    EXPECT_EQ(entry.port, dvr->port());
    ASSERT_TRUE(h.WaitForCaption());
    EXPECT_EQ(dvr->simulator().Viewers().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, MacEntryTest,
    // 127.0.11.x: addresses no other test program uses, as the IP server's port is fixed.
    ::testing::Values(LookupCase{"ReplyWithADvrPort", "127.0.11.2", 5400, true, nullptr},
                      LookupCase{"ReplyWithoutAPortKeepsTheEntrys", "127.0.11.3", 0, true, nullptr},
                      LookupCase{"NoServer", "127.0.11.4", 0, false, StatusText::kIpServerError}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavik::viewer
