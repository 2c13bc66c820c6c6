// Runs one of our programs from a test: started with its stdout and stderr captured in
// files, and, for a program that should end by itself, waited for within a bound.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

extern char** environ;

namespace tavik::test {

struct SpawnedProgram {
    pid_t pid = -1;  // -1 when it could not start
    std::string outPath;
    std::string errPath;
};

// Starts argv[0] with argv; stdout and stderr go to captureDir/NAME.out and NAME.err.
// The program runs in the test's own working directory.
inline SpawnedProgram SpawnProgram(std::vector<std::string> argv, const std::string& captureDir,
                                   const std::string& name) {
    std::vector<char*> args;
    for (std::string& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    SpawnedProgram p;
    p.outPath = captureDir + "/" + name + ".out";
    p.errPath = captureDir + "/" + name + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, p.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, p.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // SIGINT and SIGTERM reach the program as they would from a terminal, also when the
    // test itself runs where they are ignored or blocked (a background job of a script).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t interrupts;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &interrupts);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (posix_spawn(&p.pid, args[0], &actions, &attributes, args.data(), environ) != 0) {
        p.pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return p;
}

inline std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = TempDir::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not end in time, could not start or was killed
    std::string out;
    std::string err;
    double seconds = 0;  // from the start until it ended
};

// Runs argv[0] with argv and waits at most timeoutSeconds; one still running then is
// killed. Its output is captured in captureDir.
inline ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& captureDir,
                                int timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const SpawnedProgram p = SpawnProgram(argv, captureDir, "run");
    ProgramResult result;
    if (p.pid < 0) {
        return result;
    }
    int status = 0;
    while (waitpid(p.pid, &status, WNOHANG) == 0) {
        if (Clock::now() - start > std::chrono::seconds(timeoutSeconds)) {
            kill(p.pid, SIGKILL);
            waitpid(p.pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadText(p.outPath);
    result.err = ReadText(p.errPath);
    return result;
}

}  // namespace tavik::test
