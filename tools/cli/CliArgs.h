// Command-line parsing shared by tavik-cli's subcommands. Every parser reports a clear
// message on stderr and returns false for bad input; nothing here exits or throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "CliCommand.h"

namespace tavik::cli {

// Splits positional words from --options. Options take a value ("--port 5400" or
// "--port=5400") unless listed as flags.
class ParsedArgs {
public:
    // flags: names of options without a value, such as "json". False (message
    // printed) on an unknown option or a missing value.
    bool Parse(const Args& args, const std::vector<std::string>& valueOptions,
               const std::vector<std::string>& flags = {});

    const std::vector<std::string>& positional() const { return positional_; }
    bool Has(const std::string& name) const;
    std::optional<std::string> Value(const std::string& name) const;

private:
    std::vector<std::string> positional_;
    std::vector<std::pair<std::string, std::string>> options_;
    std::vector<std::string> flags_;
};

struct HostPort {
    std::string host;
    uint16_t port;
};

// "HOST" or "HOST:PORT"; the port must be 1..65535.
bool ParseHostPort(const std::string& text, uint16_t defaultPort, HostPort* out);
// A whole number within [min, max]; what names the value in the message.
bool ParseInt(const std::string& text, long min, long max, const char* what, long* out);
// Exactly 12 hexadecimal digits.
bool ParseMac(const std::string& text, uint8_t mac[6]);
// Prints "tavik-cli: " + message to stderr.
void PrintError(const std::string& message);

}  // namespace tavik::cli
