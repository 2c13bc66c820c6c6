// tavik-dvr-sim: a DVR on the loopback interface for the viewer, the tests and demos.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DefaultMedia.h"
#include "DvrSimArgs.h"
#include "DvrSimulator.h"
#include "WavTalkSink.h"
#include "platform/Log.h"
#include "platform/Version.h"

int main(int argc, char** argv) {
    using namespace tavik::sim;
    DvrSimCommandLine command;
    std::string error;
    if (!ParseDvrSimArgs(std::vector<std::string>(argv + 1, argv + argc), &command, &error)) {
        std::fprintf(stderr, "tavik-dvr-sim: %s (see tavik-dvr-sim --help)\n", error.c_str());
        return 2;
    }
    if (command.help) {
        std::fputs(DvrSimUsage(), stdout);
        return 0;
    }
    if (command.version) {
        std::printf("tavik-dvr-sim %s\n", tavik::kVersion);
        return 0;
    }
    tavik::SetLogLevel(command.verbose ? tavik::LogLevel::Debug : tavik::LogLevel::Error);

    // Every thread started from here on inherits the blocked signals, so they are
    // delivered only to the sigwait below and the shutdown runs on this thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    command.options.media = MakeDefaultMedia(command.options);
    if (!command.talkWavPath.empty()) {
        command.options.media.talk = WavTalkSink::MakeFactory(command.talkWavPath, error);
        if (!command.options.media.talk) {
            std::fprintf(stderr, "tavik-dvr-sim: could not create the talk-back WAV: %s\n",
                         error.c_str());
            return 1;
        }
    }
    DvrSimulator simulator(command.options);
    const int port = simulator.Start();
    if (port < 0) {
        std::fprintf(stderr, "tavik-dvr-sim: could not start (see the message above)\n");
        return 1;
    }
    std::printf("listening on %s:%d\n", command.options.address.c_str(), port);
    if (command.options.ipServer) {
        std::printf("ip server on %s:%u\n", command.options.ipServerAddress.c_str(),
                    simulator.ipServerPort());
    }
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    tavik::LogInfo("signal %d: stopping", signal);
    simulator.Stop();
    // What the video cost: one encoder per channel watched, each picture sent to every
    // viewer of its channel.
    const VideoEncoding video = simulator.Encoding();
    std::printf("video: %llu encoders made, %llu pictures encoded, %llu sent\n",
                static_cast<unsigned long long>(video.encodersMade),
                static_cast<unsigned long long>(video.framesEncoded),
                static_cast<unsigned long long>(video.framesServed));
    return 0;
}
