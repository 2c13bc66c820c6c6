// The window's recording, seen through a view that counts what the controller asks of it:
// the recording's running time is looked at once a second, not for every picture.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <memory>

#include "viewer/ColourDvr.h"
#include "viewer/ViewerController.h"
#include "viewer/ViewerHarness.h"

namespace tavik::viewer {
namespace {

// A view that shows nothing and counts what it is asked to show.
class CountingView : public ViewerView {
public:
    void SetDvrNames(const QStringList& names) override { dvrField = names.value(0); }
    void ShowDvrList(bool) override {}
    void ShowChannelList(bool) override {}
    QString DvrFieldText() const override { return dvrField; }
    void SetDvrFieldText(const QString& text) override { dvrField = text; }
    void FillChannelList(int) override {}
    void SetChannelFieldText(const QString&) override {}
    void ShowStatus(const QString& text) override { status = text; }
    void ShowRecording(bool on, const QString& text) override {
        ++recordingShown;
        recording = on;
        recordingText = text;
    }
    void ShowConnected(bool) override {}
    void ShowListening(bool) override {}
    void ShowTalking(bool) override {}
    void ShowPicture(const QImage* picture, const PostedPicture&) override {
        pictures += picture != nullptr ? 1 : 0;
    }
    QSize PictureRoom() const override { return QSize(352, 288); }
    void RepaintSkinBitmaps() override {}

    QString dvrField;
    QString status;
    int recordingShown = 0;
    bool recording = false;
    QString recordingText;
    int pictures = 0;
};

class RecordingControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        dvr = std::make_unique<test::ColourDvr>();
        ASSERT_NE(dvr->port(), 0);
        h.WriteDvrs({{u"Colours", u"127.0.0.1", dvr->port()}});
        dvr->Open();
        controller = std::make_unique<ViewerController>(AppPaths::ForHome(h.home.path()), view);
        controller->StartUp();
        controller->ConnectDvr();
        ASSERT_TRUE(h.WaitFor([&] { return view.pictures > 0 && controller->CanToggleRecording(); }));
    }
    void TearDown() override {
        if (controller) {
            controller->Shutdown();
        }
    }

    test::ViewerHarness h;
    std::unique_ptr<test::ColourDvr> dvr;
    CountingView view;
    std::unique_ptr<ViewerController> controller;
};

TEST_F(RecordingControlTest, TheRunningTimeIsLookedAtOnceASecondNotForEveryPicture) {
    controller->ToggleRecording();
    ASSERT_TRUE(controller->recording());
    const int shownBefore = view.recordingShown;
    const int picturesBefore = view.pictures;
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(h.WaitFor([&] { return view.pictures >= picturesBefore + 50; }));
    const qint64 seconds = timer.elapsed() / 1000;
    // At most one look a second that passed, and one for a second begun.
    EXPECT_LE(view.recordingShown - shownBefore, seconds + 1)
        << view.pictures - picturesBefore << " pictures in " << timer.elapsed() << " ms";
    EXPECT_TRUE(h.WaitFor([&] { return view.recordingText == QLatin1String("0:02"); }));
    controller->ToggleRecording();
    EXPECT_FALSE(view.recording);
}

}  // namespace
}  // namespace tavik::viewer
