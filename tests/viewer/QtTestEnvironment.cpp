// The one QApplication of a window test program, on Qt's offscreen platform, with sound
// going to ALSA's "null" device.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "platform/SoundDevices.h"

namespace {

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        tavik::SoundDevices::SetOutputName("null");
        tavik::SoundDevices::SetInputName("null");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "viewer-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace
