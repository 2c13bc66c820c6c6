// The ALSA devices against ALSA's "null" device, which accepts and delivers sound
// without hardware.
#include <gtest/gtest.h>

#include <vector>

#include "platform/AlsaSoundInput.h"
#include "platform/AlsaSoundOutput.h"
#include "platform/SoundDevices.h"
#include "platform/StopEvent.h"

namespace tavik {
namespace {

// Write returns the number of frames it took. Closing twice is expected to work, and a Write after
// Close returns -1.
TEST(AlsaSoundOutput, NullDeviceOpensTakesABlockAndCloses) {
    AlsaSoundOutput output("null");
    ASSERT_TRUE(output.Open(SoundFormat{}));
    const std::vector<int16_t> block(3840, 1000);
    EXPECT_EQ(output.Write(block.data(), 3840, nullptr, 1000), 3840);
    output.Close();
    output.Close();
    EXPECT_EQ(output.Write(block.data(), 3840, nullptr, 1000), -1);
}

TEST(AlsaSoundOutput, WriteWithStopAlreadySetReturnsAtOnce) {
    AlsaSoundOutput output("null");
    ASSERT_TRUE(output.Open(SoundFormat{}));
    StopEvent stop;
    stop.Set();
    const std::vector<int16_t> block(3840, 0);
    // With the stop already set, Write returns 0 frames instead of waiting out its 1000 ms
    // timeout.
    EXPECT_EQ(output.Write(block.data(), 3840, &stop, 1000), 0);
}

TEST(AlsaSoundInput, NullDeviceOpensDeliversABufferAndCloses) {
    AlsaSoundInput input("null");
    ASSERT_TRUE(input.Open(SoundFormat{}));
    ASSERT_TRUE(input.Start());
    std::vector<int16_t> buffer(768, 1);
    // The null device fills the whole 768-sample request.
    EXPECT_EQ(input.Read(buffer.data(), 768, nullptr, 1000), 768);
    input.Close();
    EXPECT_EQ(input.Read(buffer.data(), 768, nullptr, 1000), -1);
}

TEST(AlsaSoundInput, ReadWithStopSetReturnsAtOnce) {
    AlsaSoundInput input("null");
    ASSERT_TRUE(input.Open(SoundFormat{}));
    ASSERT_TRUE(input.Start());
    StopEvent stop;
    stop.Set();
    std::vector<int16_t> buffer(768, 1);
    // The 60000 ms timeout shows that the return comes from the stop, not from time running out.
    EXPECT_EQ(input.Read(buffer.data(), 768, &stop, 60000), 0);
}

struct Refusal {
    const char* name;
    const char* device;
    SoundFormat format;
};

class AlsaRefuses : public ::testing::TestWithParam<Refusal> {};

// After a failed Open each call refuses: Write and Read return -1, and Start returns false without
// an Open behind it.
TEST_P(AlsaRefuses, OpenFailsAndNothingElseWorks) {
    AlsaSoundOutput output(GetParam().device);
    EXPECT_FALSE(output.Open(GetParam().format));
    const int16_t sample = 0;
    EXPECT_EQ(output.Write(&sample, 1, nullptr, 100), -1);
    AlsaSoundInput input(GetParam().device);
    EXPECT_FALSE(input.Open(GetParam().format));
    EXPECT_FALSE(input.Start());
    int16_t buffer[4];
    EXPECT_EQ(input.Read(buffer, 4, nullptr, 100), -1);
}

// The three refusals are an unknown device name, 8-bit samples, and a format tag other than
// kWaveFormatPcm on a device that otherwise opens.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlsaRefuses,
    ::testing::Values(Refusal{"UnknownDevice", "no-such-device-here", SoundFormat{}},
                      Refusal{"EightBitSound", "null", SoundFormat{1, 8000, 8, kWaveFormatPcm}},
                      Refusal{"NotPcm", "null", SoundFormat{1, 8000, 16, 2}}),
    [](const auto& info) { return info.param.name; });

// The device names are global settings. This test expects "default" before anything sets them, and
// "none" to give no device at all.
TEST(SoundDevices, NamesDefaultToDefaultAndNoneGivesNoDevice) {
    EXPECT_EQ(SoundDevices::OutputName(), "default");
    EXPECT_EQ(SoundDevices::InputName(), "default");
    SoundDevices::SetOutputName("none");
    SoundDevices::SetInputName("none");
    EXPECT_EQ(SoundDevices::CreateOutput(), nullptr);
    EXPECT_EQ(SoundDevices::CreateInput(), nullptr);
    SoundDevices::SetOutputName("null");
    SoundDevices::SetInputName("null");
    auto output = SoundDevices::CreateOutput();
    auto input = SoundDevices::CreateInput();
    ASSERT_NE(output, nullptr);
    ASSERT_NE(input, nullptr);
    EXPECT_TRUE(output->Open(SoundFormat{}));
    EXPECT_TRUE(input->Open(SoundFormat{}));
    // Restores the defaults so later tests see the names this test started with.
    SoundDevices::SetOutputName(SoundDevices::kDefaultName);
    SoundDevices::SetInputName(SoundDevices::kDefaultName);
}

}  // namespace
}  // namespace tavik
