// The process-wide choice of sound devices.
//
// The program's options name the output and input devices (ALSA names, "default"
// unless set; "none" means no device at all). Players and talk-back capture ask here
// for a device when they open one. A factory, when set, replaces ALSA: tests use it to
// put a fake device behind code that opens its own, and tools use it to feed sound
// from a file.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/SoundInput.h"
#include "platform/SoundOutput.h"

namespace tavik {

class SoundDevices {
public:
    static constexpr const char* kDefaultName = "default";
    static constexpr const char* kNoDevice = "none";

    using OutputFactory = std::function<std::unique_ptr<SoundOutput>(const std::string& name)>;
    using InputFactory = std::function<std::unique_ptr<SoundInput>(const std::string& name)>;

    static void SetOutputName(const std::string& name);
    static void SetInputName(const std::string& name);
    static std::string OutputName();
    static std::string InputName();

    // An empty factory restores ALSA.
    static void SetOutputFactory(OutputFactory factory);
    static void SetInputFactory(InputFactory factory);

    // A device (not yet opened) for the configured name, or null when it is "none".
    static std::unique_ptr<SoundOutput> CreateOutput();
    static std::unique_ptr<SoundInput> CreateInput();
};

}  // namespace tavik
