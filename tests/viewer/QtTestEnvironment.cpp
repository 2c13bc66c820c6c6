// The one QApplication of a window test program, on Qt's offscreen platform with one
// 1920 x 1080 screen (the size full screen takes), with sound going to ALSA's "null"
// device.
#include <gtest/gtest.h>

#include <QApplication>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/SoundDevices.h"

namespace {

// Registered as a global environment, so gtest calls SetUp once before the first test and TearDown
// once after the last; every window test in the program shares the one QApplication made here.
class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // mkstemp overwrites the trailing X's in place, so the array must be writable, and
        // afterwards it holds the name of the file actually made.
        char path[] = "/tmp/tavik-screen-XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0) {
            const std::string screens =
                R"({"screens": [{"name": "Screen", "x": 0, "y": 0, "width": 1920,)"
                R"( "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
            // If fewer bytes than the JSON were written, Qt gets plain offscreen with its default
            // screen instead of a half-written config.
            const bool written =
                write(fd, screens.data(), screens.size()) == static_cast<ssize_t>(screens.size());
            close(fd);
            // Kept even when the write failed, so TearDown still removes the file that mkstemp
            // made.
            screenFile_ = path;
            qputenv("QT_QPA_PLATFORM",
                    written ? ("offscreen:configfile=" + screenFile_).c_str() : "offscreen");
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        tavik::SoundDevices::SetOutputName("null");
        tavik::SoundDevices::SetInputName("null");
        // QApplication keeps references to argc and argv, which is why both are members that
        // outlive app_.
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override {
        // The application goes first, before its screen file is removed.
        app_.reset();
        if (!screenFile_.empty()) {
            std::remove(screenFile_.c_str());
        }
    }

private:
    int argc_ = 1;
    char name_[16] = "viewer-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    std::string screenFile_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace
