// tavik-cli dvr: the DVR list in setup.bin, changed by the same rules as the viewer's
// configuration dialog.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliCommand.h"
#include "config/AppPaths.h"
#include "config/ConfigStore.h"
#include "config/DvrEntry.h"
#include "config/TemplateItem.h"
#include "config/Utf16Text.h"

namespace tavik::cli {

namespace {

// The same text is printed after every usage error and is registered as the full "dvr --help"
// usage, because the synopsis leaves out the options.
constexpr char kUsage[] =
    "Usage: tavik-cli dvr list [--json] [--home DIR]\n"
    "       tavik-cli dvr add NAME --ip ADDR [--port P] [--password X]\n"
    "                         [--mac HEX12 --server ADDR] [--home DIR]\n"
    "       tavik-cli dvr remove NAME [--home DIR]";

// Returns kExitUsage so that callers can write "return UsageError(...)".
int UsageError(const std::string& message) {
    PrintError(message);
    std::fprintf(stderr, "%s\n", kUsage);
    return kExitUsage;
}

std::string Utf8(const std::u16string& text) {
    return Utf16Text::ToUtf8(text);
}

std::string JsonString(const std::u16string& text) {
    std::string out = "\"";
    for (char c : Utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The connect step dials the address straight for every type but MAC.
const char* ConnectTypeName(int32_t type) {
    // Every type other than CONNECT_MAC, including any unknown value, is shown as "Static IP".
    return type == CONNECT_MAC ? "MAC" : "Static IP";
}

// The store of setup.bin, loaded. A file that exists but could not be read as a DVR list
// is neither listed as empty nor replaced by a changing command's save.
class DvrFile {
public:
    // The store is given the address of list_, which works because list_ is declared before store_
    // and is therefore constructed first.
    explicit DvrFile(const AppPaths& paths) : paths_(paths), store_(paths.SetupFile(), &list_) {
        struct stat st {};
        // Only a failed load of a file that exists marks the file as foreign. A missing file fails
        // stat, so list and add go on with whatever the store holds, and add can create the file.
        foreign_ = !store_.Load() && ::stat(paths.SetupFile().c_str(), &st) == 0;
    }

    ConfigStore& store() { return store_; }

    // outcome ends the message, e.g. "; not changed".
    bool CheckReadable(const std::string& outcome) const {
        if (foreign_) {
            PrintError(paths_.SetupFile() + " is not a DVR list this program can read" + outcome);
        }
        return !foreign_;
    }

    bool Save() {
        // The config folder is created before saving, so the first add in a new home works; either
        // step failing gives the same message.
        if (!paths_.CreateConfigFolder() || !store_.Save()) {
            PrintError("cannot save " + paths_.SetupFile());
            return false;
        }
        return true;
    }

private:
    AppPaths paths_;
    DvrList list_;
    ConfigStore store_;
    bool foreign_ = false;
};

int List(const ParsedArgs& args, DvrFile& file) {
    // An empty outcome ends the message after "read", because listing changes nothing.
    if (!file.CheckReadable("")) {
        return kExitFailure;
    }
    ConfigStore& store = file.store();
    const bool json = args.Has("json");
    if (json) {
        std::printf("[");
    }
    // Item 0 is the template for new DVRs, not a DVR.
    for (int i = 1; i < store.Count(); ++i) {
        // Only the first entry of each item is shown.
        const DvrEntry& e = store.ItemAt(i)->entries.at(0);
        const std::u16string name = store.NameAt(i);
        // Every object after the first is prefixed with ",". With two DVRs the output is "[", "\n
        // {...}", ",\n  {...}", then "\n]"; with none it is "[]".
        if (json) {
            std::printf(
                "%s\n  {\"name\": %s, \"connectType\": %d, \"address\": %s, \"port\": %d, "
                "\"mac\": %s, \"serverAddress\": %s, \"hasPassword\": %s}",
                i > 1 ? "," : "", JsonString(name).c_str(), e.connectType,
                JsonString(e.address).c_str(), e.port, JsonString(e.mac).c_str(),
                JsonString(e.serverAddress).c_str(), e.password.empty() ? "false" : "true");
        } else if (e.connectType == CONNECT_MAC) {
            std::printf("%s\t%s %s via %s\n", Utf8(name).c_str(), ConnectTypeName(e.connectType),
                        Utf8(e.mac).c_str(), Utf8(e.serverAddress).c_str());
        } else {
            std::printf("%s\t%s %s:%d\n", Utf8(name).c_str(), ConnectTypeName(e.connectType),
                        Utf8(e.address).c_str(), e.port);
        }
    }
    if (json) {
        // Count() > 1 means at least one DVR besides the template was printed, so the closing
        // bracket goes on its own line.
        std::printf("%s]\n", store.Count() > 1 ? "\n" : "");
    }
    return kExitOk;
}

// The option's text when it fits the file; what names it in the message.
bool FittingText(const std::string& text, const char* what, std::u16string* out) {
    *out = Utf16Text::FromUtf8(text);
    // The limit is checked on the converted UTF-16 text, not on the UTF-8 bytes given on the
    // command line.
    if (!DvrEntry::TextFits(*out)) {
        PrintError(std::string(what) + " is longer than " +
                   std::to_string(DvrEntry::kMaxTextUnits) + " characters");
        return false;
    }
    return true;
}

int Add(const ParsedArgs& args, DvrFile& file) {
    // positional()[0] is the word "add", so NAME is the second positional word.
    if (args.positional().size() < 2 || args.positional()[1].empty()) {
        return UsageError("dvr add needs the NAME of the DVR");
    }
    if (args.positional().size() > 2) {
        return UsageError("dvr add takes one NAME; put names with spaces in quotes");
    }
    // mac is a value option, so Has is true whenever --mac was given, even with an empty value.
    const bool byMac = args.Has("mac");
    if (!byMac && !args.Value("ip")) {
        return UsageError("dvr add needs --ip ADDR (or --mac HEX12 --server ADDR)");
    }
    if (byMac && !args.Value("server")) {
        return UsageError("--mac needs --server ADDR, the IP server that finds the DVR");
    }
    for (const char* option : {"ip", "server"}) {
        // An optional compares unequal to a string when it is empty, so only an option that was
        // given with an empty value, such as "--ip=", fails here; an absent option passes.
        if (args.Value(option) == std::string()) {
            return UsageError(std::string("--") + option + " needs an address");
        }
    }
    long port = TemplateItem::kPort;
    // ParseInt has already printed the message, so this only picks the exit code.
    if (auto text = args.Value("port"); text && !ParseInt(*text, 1, 65535, "port", &port)) {
        return kExitUsage;
    }
    uint8_t macBytes[6];
    // The MAC is checked for its form here; what gets stored is its text, in mac below.
    if (byMac && !ParseMac(*args.Value("mac"), macBytes)) {
        return kExitUsage;
    }
    // Fields the options leave out keep the template's defaults, and the password defaults to
    // empty.
    std::u16string name, address = TemplateItem::kAddress, server = TemplateItem::kServerAddress,
                         mac = TemplateItem::kMac, password;
    if (!FittingText(args.positional()[1], "NAME", &name) ||
        (args.Value("ip") && !FittingText(*args.Value("ip"), "--ip", &address)) ||
        (args.Value("server") && !FittingText(*args.Value("server"), "--server", &server)) ||
        (byMac && !FittingText(*args.Value("mac"), "--mac", &mac)) ||
        !FittingText(args.Value("password").value_or(""), "--password", &password)) {
        return kExitUsage;
    }
    // The file is checked only after every argument check, so a bad command line reports
    // kExitUsage even when setup.bin cannot be read.
    if (!file.CheckReadable("; not changed")) {
        return kExitFailure;
    }
    ConfigStore& store = file.store();
    // The connect type follows the presence of --mac.
    const int index = store.Add(name, address, server, mac, static_cast<int32_t>(port), u"",
                                password, byMac ? CONNECT_MAC : CONNECT_STATIC_IP);
    if (index < 0) {
        // A negative index has one of two causes, told apart by the item count: the list is full,
        // or every free variant of the name is too long.
        PrintError(store.Count() >= ConfigStore::kMaxItems
                       ? "the DVR list is full"
                       : "every free variant of '" + Utf8(name) + "' is longer than " +
                             std::to_string(DvrEntry::kMaxTextUnits) + " characters");
        return kExitFailure;
    }
    if (!file.Save()) {
        return kExitFailure;
    }
    // The stored name is printed because it can differ from NAME when the store picked a free
    // variant.
    std::printf("%s\n", Utf8(store.NameAt(index)).c_str());
    return kExitOk;
}

int Remove(const ParsedArgs& args, DvrFile& file) {
    if (args.positional().size() != 2 || args.positional()[1].empty()) {
        return UsageError("dvr remove needs the NAME of one DVR");
    }
    const std::u16string name = Utf16Text::FromUtf8(args.positional()[1]);
    // The template is protected by its name before the file is even checked.
    if (name == TemplateItem::kName) {
        PrintError("NEW holds the values for new DVRs and cannot be removed");
        return kExitFailure;
    }
    if (!file.CheckReadable("; not changed")) {
        return kExitFailure;
    }
    if (!file.store().RemoveByName(name)) {
        PrintError("no DVR named '" + args.positional()[1] + "'");
        return kExitFailure;
    }
    return file.Save() ? kExitOk : kExitFailure;
}

int RunDvr(const Args& argv) {
    ParsedArgs args;
    // home and the add options take values; json is the only flag.
    if (!args.Parse(argv, {"home", "ip", "port", "password", "mac", "server"}, {"json"})) {
        return kExitUsage;
    }
    if (args.positional().empty()) {
        return UsageError("dvr needs list, add or remove");
    }
    const std::string& action = args.positional()[0];
    const std::vector<std::string> addOnly = {"ip", "port", "password", "mac", "server"};
    // Add-only options are rejected before the action is validated, so "dvr foo --ip x" reports
    // the misplaced --ip rather than the unknown action.
    for (const std::string& option : addOnly) {
        if (action != "add" && args.Has(option)) {
            return UsageError("--" + option + " belongs to dvr add");
        }
    }
    if (action != "list" && args.Has("json")) {
        return UsageError("--json belongs to dvr list");
    }
    if (action != "list" && action != "add" && action != "remove") {
        return UsageError("unknown dvr action '" + action + "'");
    }
    // Only list is checked for extra words here; Add and Remove check their own argument counts.
    if (action == "list" && args.positional().size() > 1) {
        return UsageError("dvr list takes no NAME");
    }
    const std::optional<std::string> home = args.Value("home");
    // An explicitly empty "--home=" is refused rather than falling back to the environment.
    if (home && home->empty()) {
        return UsageError("--home needs a folder");
    }
    DvrFile file(home ? AppPaths::ForHome(*home) : AppPaths::FromEnvironment());
    if (action == "list") {
        return List(args, file);
    }
    return action == "add" ? Add(args, file) : Remove(args, file);
}

// Construction of this static object adds the command to the table at program start.
const CommandRegistration kRegistration({
    "dvr",
    "dvr list [--json] | add NAME --ip ADDR | remove NAME",
    "show or change the DVR list in setup.bin (--home DIR)",
    RunDvr,
    kUsage,
});

}  // namespace

}  // namespace tavik::cli
