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

// Built on first use, so it exists whenever RegisterCommand is first called, even from another
// file's static initializer.
std::vector<Command>& Table() {
    static std::vector<Command> table;
    return table;
}

// Prints text from column indent, broken between words before column width.
void PrintWrapped(FILE* out, const std::string& text, size_t indent, size_t width) {
    // column is 0 at the start of a line. With indent 20 and width 80, a 10-letter word at column
    // 75 would end at 86, so it begins a new line at column 20. Repeated spaces yield empty words,
    // which print as extra spaces.
    size_t column = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t space = text.find(' ', at);
        const size_t end = space == std::string::npos ? text.size() : space;
        const std::string word = text.substr(at, end - at);
        // After the last word, at lands one past the end of text, which ends the loop.
        at = end + 1;
        // Never breaks at the start of a line, so a word wider than the room still goes out, on a
        // line of its own running past width.
        if (column > indent && column + 1 + word.size() > width) {
            std::fputc('\n', out);
            column = 0;
        }
        if (column == 0) {
            std::fprintf(out, "%*s", static_cast<int>(indent), "");
            column = indent;
        } else {
            std::fputc(' ', out);
            ++column;
        }
        std::fputs(word.c_str(), out);
        column += word.size();
    }
    // Empty text prints only this newline, without the indent.
    std::fputc('\n', out);
}

void PrintHelp(FILE* out) {
    std::fprintf(out,
                 "Usage: tavik-cli [OPTIONS] COMMAND [ARGS...]\n"
                 "\n"
                 "The DVR link from the command line, for scripting and diagnosis.\n"
                 "\n"
                 "  --verbose         debug messages of the link and the media on stderr\n"
                 "  --audio-out NAME  sound output device (ALSA name; default \"default\";\n"
                 "                    \"none\" for no sound)\n"
                 "  --audio-in NAME   sound input device, likewise\n"
                 "  --help            show this text\n"
                 "  --version         show the version\n"
                 "\n"
                 "Commands (tavik-cli COMMAND --help shows one):\n");
    // Synopses are too wide to share a line with their summaries, which go below them in
    // the options' column.
    for (const Command& c : Commands()) {
        std::fprintf(out, "  %s\n", c.synopsis);
        PrintWrapped(out, c.summary, 20, 80);
    }
    std::fprintf(out,
                 "\n"
                 "Results go to stdout, errors to stderr.\n"
                 "\n"
                 "Exit codes:\n"
                 "  0         success\n"
                 "  1         the operation failed (refused, no reply, no picture, link lost)\n"
                 "  2         bad command line\n"
                 "  3         the DVR or server could not be reached\n"
                 "  130, 143  interrupted by Ctrl+C (130) or SIGTERM (143) before it was done,\n"
                 "            at any stage, with what it began undone (a held camera control\n"
                 "            is released, talk-back switched off); watch, listen and record,\n"
                 "            once under way, end on either as when their time is up\n");
}

}  // namespace

// Kept in registration order, which is the order of the help list. A repeated name is kept too,
// and main runs the first one.
void RegisterCommand(const Command& command) {
    Table().push_back(command);
}
const std::vector<Command>& Commands() {
    return Table();
}

}  // namespace tavik::cli

int main(int argc, char** argv) {
    using namespace tavik::cli;
    // Global options stand only before the command name; the first argument not starting with --
    // is taken as the command.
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
            // The device name must be present and non-empty; it is passed on as given, none
            // included.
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
    // Only options and no command: help goes to stderr and the exit is a usage error.
    if (first >= argc) {
        PrintHelp(stderr);
        return kExitUsage;
    }
    const std::string name = argv[first];
    for (const Command& c : Commands()) {
        if (name == c.name) {
            Args args(argv + first + 1, argv + argc);
            // A --help anywhere among the command's arguments shows its usage and summary instead
            // of running it.
            for (const std::string& a : args) {
                if (a == "--help") {
                    // A command without its own usage text shows its synopsis instead.
                    if (c.usage != nullptr) {
                        std::printf("%s\n", c.usage);
                    } else {
                        std::printf("Usage: tavik-cli %s\n", c.synopsis);
                    }
                    // The summary is wrapped from column 2 here, not column 20 as in the full
                    // help.
                    PrintWrapped(stdout, c.summary, 2, 80);
                    return kExitOk;
                }
            }
            // The command's own exit code becomes the program's.
            return c.run(args);
        }
    }
    PrintError("unknown command '" + name + "' (see tavik-cli --help)");
    return kExitUsage;
}
