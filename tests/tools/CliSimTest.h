// A test that runs tavik-cli as a program against the DVR simulator in this process,
// with the simulator's frame log in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dvr-sim/DvrSimulator.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace tavik::test {

class CliSimTest : public ::testing::Test {
protected:
    void SetUp() override { options.logPath = dir / "frames.jsonl"; }

    // Starts the simulator with the options as set; returns "127.0.0.1:PORT".
    std::string StartDvr() {
        dvr = std::make_unique<sim::DvrSimulator>(options);
        const int port = dvr->Start();
        EXPECT_GT(port, 0);
        return "127.0.0.1:" + std::to_string(port);
    }

    // Runs tavik-cli with args, waiting at most 30 s.
    ProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), TAVIK_CLI_PATH);
        return RunProgram(args, dir.path(), 30);
    }

    // The simulator's log lines of frames of one type.
    std::vector<std::string> LoggedOfType(int type) {
        const std::vector<uint8_t> bytes = TempDir::ReadFile(options.logPath);
        const std::string text(bytes.begin(), bytes.end());
        const std::string tag = "\"type\":" + std::to_string(type) + ",";
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string line = text.substr(start, end - start);
            if (line.find(tag) != std::string::npos) {
                lines.push_back(line);
            }
            start = end + 1;
        }
        return lines;
    }

    TempDir dir;
    sim::DvrSimOptions options;
    std::unique_ptr<sim::DvrSimulator> dvr;
};

}  // namespace tavik::test
