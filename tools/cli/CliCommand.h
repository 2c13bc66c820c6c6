// tavik-cli's subcommands register themselves here; main() dispatches on the first word.
#pragma once

#include <string>
#include <vector>

namespace tavik::cli {

// Exit codes, documented in --help.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,      // the operation ran and failed (refused, no reply, no picture,
                           // link lost)
    kExitUsage = 2,        // bad command line
    kExitUnreachable = 3,  // the DVR or server could not be reached
    // Plus the signal's number (130 Ctrl+C, 143 SIGTERM): interrupted before it was done.
    // watch, listen and record, once under way, end on an interrupt as when their time
    // is up instead.
    kExitInterruptedBase = 128,
};

using Args = std::vector<std::string>;

struct Command {
    const char* name;              // first word on the command line, e.g. "probe"
    const char* synopsis;          // one line for --help, e.g. "probe HOST[:PORT] [--timeout MS]"
    const char* summary;           // what it does, one line
    int (*run)(const Args& args);  // args after the command word
    // The whole usage for "COMMAND --help" when the synopsis cannot show every form;
    // null: the synopsis is the usage.
    const char* usage = nullptr;
};

// Adds a command to the table; used through a static CommandRegistration.
void RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

struct CommandRegistration {
    explicit CommandRegistration(const Command& command) { RegisterCommand(command); }
};

}  // namespace tavik::cli
