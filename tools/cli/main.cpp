// tavik-cli: the DVR link from the command line, for scripting and diagnosis.
#include <cstdio>
#include <cstring>
#include <string>

#include "CliArgs.h"
#include "CliCommand.h"
#include "platform/Log.h"
#include "platform/SoundDevices.h"
#include "platform/Version.h"

namespace tavik::cli {

namespace {

std::vector<Command>& Table() {
    static std::vector<Command> table;
    return table;
}

void PrintHelp(FILE* out) {
    std::fprintf(out,
                 "usage: tavik-cli [--verbose] [--audio-out NAME] [--audio-in NAME]"
                 " COMMAND [ARGS...]\n"
                 "\n"
                 "  --verbose         debug messages of the link and the media on stderr\n"
                 "  --audio-out NAME  sound output device (ALSA name; default \"default\";\n"
                 "                    \"none\" for no sound)\n"
                 "  --audio-in NAME   sound input device, likewise\n"
                 "  --help            show this text\n"
                 "  --version         show the version\n"
                 "\n"
                 "Commands (tavik-cli COMMAND --help shows one):\n");
    // Synopses are too wide to share a column with their summaries.
    for (const Command& c : Commands()) {
        std::fprintf(out, "  %s\n      %s\n", c.synopsis, c.summary);
    }
    std::fprintf(out,
                 "\n"
                 "Results go to stdout, errors to stderr.\n"
                 "Exit codes: 0 success; 1 the operation failed (refused, no reply, no picture,\n"
                 "            link lost);\n"
                 "            2 bad command line; 3 the DVR or server could not be reached;\n"
                 "            130 (Ctrl+C) or 143 (SIGTERM) interrupted before it was done, at\n"
                 "            any stage, with what it began undone (a held camera control is\n"
                 "            released, talk-back switched off). watch, listen and record, once\n"
                 "            under way, end on either as when their time is up.\n");
}

}  // namespace

void RegisterCommand(const Command& command) {
    Table().push_back(command);
}
const std::vector<Command>& Commands() {
    return Table();
}

}  // namespace tavik::cli

int main(int argc, char** argv) {
    using namespace tavik::cli;
    int first = 1;
    while (first < argc && std::strncmp(argv[first], "--", 2) == 0) {
        const std::string opt = argv[first];
        if (opt == "--help") {
            PrintHelp(stdout);
            return kExitOk;
        }
        if (opt == "--version") {
            std::printf("tavik-cli %s\n", tavik::kVersion);
            return kExitOk;
        }
        if (opt == "--verbose") {
            tavik::SetLogLevel(tavik::LogLevel::Debug);
        } else if (opt == "--audio-out" || opt == "--audio-in") {
            if (first + 1 >= argc || argv[first + 1][0] == '\0') {
                PrintError(opt + " needs a device name (or none)");
                return kExitUsage;
            }
            ++first;
            if (opt == "--audio-out") {
                tavik::SoundDevices::SetOutputName(argv[first]);
            } else {
                tavik::SoundDevices::SetInputName(argv[first]);
            }
        } else {
            PrintError("unknown option " + opt + " (see tavik-cli --help)");
            return kExitUsage;
        }
        ++first;
    }
    if (first >= argc) {
        PrintHelp(stderr);
        return kExitUsage;
    }
    const std::string name = argv[first];
    for (const Command& c : Commands()) {
        if (name == c.name) {
            Args args(argv + first + 1, argv + argc);
            for (const std::string& a : args) {
                if (a == "--help") {
                    if (c.usage != nullptr) {
                        std::printf("%s\n", c.usage);
                    } else {
                        std::printf("usage: tavik-cli %s\n", c.synopsis);
                    }
                    std::printf("  %s\n", c.summary);
                    return kExitOk;
                }
            }
            return c.run(args);
        }
    }
    PrintError("unknown command '" + name + "' (see tavik-cli --help)");
    return kExitUsage;
}
