/*
 * Splits a command line into positional words, flags and name/value options, then turns option
 * text into numbers, host/port pairs and MAC bytes. ParsedArgs::Parse fills its three vectors in
 * one pass over the words, and Has and Value only read them afterwards, so Parse must run first.
 * Every parser reports a problem through PrintError and returns false, and it writes its output
 * only on success. Callers can therefore keep a default in the output variable and overwrite it
 * only when the text is good.
 */
#include "CliArgs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tavik::cli {

void PrintError(const std::string& message) {
    std::fprintf(stderr, "tavik-cli: %s\n", message.c_str());
}

bool ParsedArgs::Parse(const Args& args, const std::vector<std::string>& valueOptions,
                       const std::vector<std::string>& flags) {
    auto known = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A word shorter than three characters or without a leading "--" is positional, so "-",
        // "-x" and a bare "--" all land in positional_ rather than being read as options.
        if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
            positional_.push_back(a);
            continue;
        }
        std::string name = a.substr(2);
        std::optional<std::string> inlineValue;
        // The split happens at the first '=', so "--home=a=b" gives the name "home" and the value
        // "a=b". "--=x" gives an empty name, which is then reported as unknown.
        const size_t eq = name.find('=');
        if (eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // A flag written with "=value" does not count as a flag. Unless the same name is also a
        // value option, "--json=1" ends in "unknown option --json".
        if (known(flags, name) && !inlineValue) {
            flags_.push_back(name);
        } else if (known(valueOptions, name)) {
            if (inlineValue) {
                options_.emplace_back(name, *inlineValue);
            } else if (i + 1 < args.size()) {
                // The next word is taken as the value whatever it looks like, so "--port --json"
                // stores "--json" as the port text.
                options_.emplace_back(name, args[++i]);
            } else {
                PrintError("option --" + name + " needs a value");
                return false;
            }
        } else {
            PrintError("unknown option --" + name);
            return false;
        }
    }
    return true;
}

bool ParsedArgs::Has(const std::string& name) const {
    // True for a flag that was given, and also for a value option that was given with any value,
    // even an empty one.
    return std::find(flags_.begin(), flags_.end(), name) != flags_.end() || Value(name).has_value();
}

std::optional<std::string> ParsedArgs::Value(const std::string& name) const {
    // The search runs from the back, so the last repetition wins: "--port 1 --port 2" yields "2".
    for (auto it = options_.rbegin(); it != options_.rend(); ++it) {
        if (it->first == name) {
            return it->second;
        }
    }
    return std::nullopt;
}

bool ParseInt(const std::string& text, long min, long max, const char* what, long* out) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // strtol would also take leading blanks and a plus sign.
    const bool digitsOnly = !text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) ||
                                              (text[0] == '-' && text.size() > 1));
    if (!digitsOnly || *end != '\0' || errno == ERANGE || v < min || v > max) {
        PrintError(std::string(what) + " must be a whole number from " + std::to_string(min) +
                   " to " + std::to_string(max) + ", not '" + text + "'");
        return false;
    }
    *out = v;
    return true;
}

bool ParseHostPort(const std::string& text, uint16_t defaultPort, HostPort* out) {
    // The last colon splits host from port, so "a:b:80" gives host "a:b" and port 80. "host:"
    // fails because the empty port text does not parse, and ":80" fails as a missing host.
    const size_t colon = text.rfind(':');
    std::string host = text;
    long port = defaultPort;
    if (colon != std::string::npos) {
        host = text.substr(0, colon);
        if (!ParseInt(text.substr(colon + 1), 1, 65535, "port", &port)) {
            return false;
        }
    }
    if (host.empty()) {
        PrintError("missing host in '" + text + "'");
        return false;
    }
    out->host = host;
    // The cast cannot truncate, because port is either the uint16_t default or a value that
    // ParseInt held to 1..65535.
    out->port = static_cast<uint16_t>(port);
    return true;
}

bool ParseMac(const std::string& text, uint8_t mac[6]) {
    // Both the length and the character set are checked before any conversion, so strtoul below
    // only ever sees two valid hex digits.
    const bool ok =
        text.size() == 12 && std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        });
    if (!ok) {
        PrintError("MAC must be 12 hexadecimal digits, not '" + text + "'");
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        // Each byte comes from its own pair of digits: "0A1B2C3D4E5F" gives 0x0A, 0x1B, 0x2C and
        // so on.
        mac[i] = static_cast<uint8_t>(std::strtoul(text.substr(i * 2, 2).c_str(), nullptr, 16));
    }
    return true;
}

}  // namespace tavik::cli
