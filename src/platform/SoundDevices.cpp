/*
 * Holds the process-wide sound device names and factories in one lazily built, mutex-guarded
 * object and builds unopened devices from them: the setters and getters copy under the lock, and
 * each Create call copies the name and factory under it, then builds the device after releasing
 * it.
 */
#include "platform/SoundDevices.h"

#include <mutex>

#include "platform/AlsaSoundInput.h"
#include "platform/AlsaSoundOutput.h"

namespace tavik {

namespace {

struct Settings {
    std::mutex lock;  // guards every field below
    std::string outputName = SoundDevices::kDefaultName;
    std::string inputName = SoundDevices::kDefaultName;
    SoundDevices::OutputFactory outputFactory;
    SoundDevices::InputFactory inputFactory;
};

Settings& TheSettings() {
    // Built on first use, and C++11 makes that initialization thread-safe, so any caller may come
    // first.
    static Settings settings;
    return settings;
}

}  // namespace

void SoundDevices::SetOutputName(const std::string& name) {
    Settings& s = TheSettings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.outputName = name;
}

void SoundDevices::SetInputName(const std::string& name) {
    Settings& s = TheSettings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.inputName = name;
}

std::string SoundDevices::OutputName() {
    Settings& s = TheSettings();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.outputName;
}

std::string SoundDevices::InputName() {
    Settings& s = TheSettings();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.inputName;
}

void SoundDevices::SetOutputFactory(OutputFactory factory) {
    Settings& s = TheSettings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.outputFactory = std::move(factory);
}

void SoundDevices::SetInputFactory(InputFactory factory) {
    Settings& s = TheSettings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.inputFactory = std::move(factory);
}

std::unique_ptr<SoundOutput> SoundDevices::CreateOutput() {
    std::string name;
    OutputFactory factory;
    {
        Settings& s = TheSettings();
        std::lock_guard<std::mutex> guard(s.lock);
        name = s.outputName;
        // Copied under the lock and called after it is released, so a factory may call back into
        // SoundDevices without deadlocking on the non-recursive mutex.
        factory = s.outputFactory;
    }
    // A name of "none" yields null before any factory runs, so factories never see it.
    if (name == kNoDevice) {
        return nullptr;
    }
    return factory ? factory(name) : std::make_unique<AlsaSoundOutput>(name);
}

std::unique_ptr<SoundInput> SoundDevices::CreateInput() {
    std::string name;
    InputFactory factory;
    {
        Settings& s = TheSettings();
        std::lock_guard<std::mutex> guard(s.lock);
        name = s.inputName;
        factory = s.inputFactory;
    }
    if (name == kNoDevice) {
        return nullptr;
    }
    // An empty factory means an ALSA device with the configured name, as for output.
    return factory ? factory(name) : std::make_unique<AlsaSoundInput>(name);
}

}  // namespace tavik
