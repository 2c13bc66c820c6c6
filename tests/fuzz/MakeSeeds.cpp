// Writes the fuzz targets' seed corpora, each made by the project's own code:
//   receive   what the simulator sends after its login reply: pictures of the test scene,
//             live audio, and a stream with the simulator's faults on
//   setup     the default setup.bin and a rich one
//   ipserver  the simulator's IP-server replies
//   audio     the simulator's live audio payloads
//   wav       WAV files as the program writes them, and one with a chunk it skips
//
//   tavik-fuzz-seeds CORPUS-FOLDER     (tests/fuzz/corpus in the source tree)
//
// Run by hand when the formats change; the files are kept in the source tree.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "dvr-sim/AdpcmToneSource.h"
#include "dvr-sim/DefaultMedia.h"
#include "dvr-sim/DvrSimulator.h"
#include "dvr-sim/IpServer.h"
#include "dvr-sim/SimSession.h"
#include "config/ConfigStore.h"
#include "config/DvrList.h"
#include "config/SetupFileFormat.h"
#include "fuzz/WireCutter.h"
#include "link/LinkFrame.h"
#include "media/WavFile.h"
#include "support/FrameBytes.h"
#include "support/Loopback.h"
#include "support/TempDir.h"

namespace tavik {
namespace {

constexpr int kReadLimitMs = 20000;
// The receive target's flags byte.
constexpr uint8_t kSealFrames = 1;
constexpr uint8_t kFetchForDisplay = 2;

namespace fs = std::filesystem;

void WriteSeed(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::printf("%s: %zu bytes\n", (folder / name).c_str(), bytes.size());
}

std::string AsText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A viewer of the simulator that records, raw, what comes after the login reply until
// enough(frames seen so far) holds.
class RawViewer {
public:
    explicit RawViewer(uint16_t port) {
        fd_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
        connected_ = connect(fd_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }

    bool Send(uint8_t type, const std::string& payload) {
        const std::string frame = test::WireFrame(type, 0, payload);
        return connected_ && test::WriteAll(fd_.get(), frame.data(), frame.size());
    }

    bool LogIn() {
        const auto* credential = reinterpret_cast<const char*>(sim::SimSession::kLoginCredential);
        return Send(MSG_LOGIN, std::string(credential, sim::SimSession::kLoginBytes));
    }

    // The bytes after the login reply (or, after an earlier call, after what that one
    // returned) up to the end of the frame for which enough() first holds; empty when that
    // did not come in time.
    std::string Record(const std::function<bool(const test::CutFrame&)>& enough) {
        size_t from = sawLogin_ ? 0 : std::string::npos;
        size_t judged = 0;  // frames that end before this have been looked at
        size_t end = std::string::npos;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadLimitMs);
        for (;;) {
            test::CutFrames(reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size(),
                            [&](const test::CutFrame& frame) {
                                if (frame.end <= judged) {
                                    return true;
                                }
                                judged = frame.end;
                                if (from == std::string::npos) {
                                    if (frame.type == MSG_LOGIN) {
                                        from = frame.end;
                                    }
                                    return true;
                                }
                                if (enough(frame)) {
                                    end = frame.end;
                                    return false;
                                }
                                return true;
                            });
            if (end != std::string::npos || std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            pollfd p{fd_.get(), POLLIN, 0};
            char chunk[65536];
            ssize_t n = 0;
            if (poll(&p, 1, 1000) > 0 && (n = recv(fd_.get(), chunk, sizeof chunk, 0)) > 0) {
                pending_.append(chunk, static_cast<size_t>(n));
            }
        }
        if (end == std::string::npos) {
            return {};
        }
        sawLogin_ = true;
        const std::string recorded = pending_.substr(from, end - from);
        pending_.erase(0, end);
        return recorded;
    }

private:
    test::ScopedFd fd_;
    bool connected_ = false;
    std::string pending_;  // received, not yet returned
    bool sawLogin_ = false;
};

bool IsEndOfFrame(const test::CutFrame& frame) {
    return frame.type == MSG_VIDEO && (frame.subtype & 0x80) != 0;
}

// Counts down the frames for which is() holds; true at the last.
std::function<bool(const test::CutFrame&)> Nth(int n,
                                               std::function<bool(const test::CutFrame&)> is) {
    return [n, is](const test::CutFrame& frame) mutable { return is(frame) && --n == 0; };
}

// The receive target's input: login reply channel and format bytes, flags, stream.
std::string ReceiveInput(const sim::DvrSimOptions& options, uint8_t flags,
                         const std::string& stream) {
    std::string input;
    input.push_back(static_cast<char>(options.channels));
    input.push_back(static_cast<char>(options.FormatByte()));
    input.push_back(static_cast<char>(flags));
    return input + stream;
}

bool MakeReceiveSeeds(const fs::path& folder) {
    {
        sim::DvrSimOptions options;
        options.media = sim::MakeDefaultMedia(options);
        sim::DvrSimulator dvr(options);
        const int port = dvr.Start();
        RawViewer viewer(static_cast<uint16_t>(port));
        if (port < 0 || !viewer.LogIn()) {
            return false;
        }
        // A key frame and the two pictures after it.
        const std::string pictures = viewer.Record(Nth(3, IsEndOfFrame));
        if (pictures.empty()) {
            return false;
        }
        WriteSeed(folder, "pictures", ReceiveInput(options, kSealFrames, pictures));
        WriteSeed(folder, "pictures-display",
                  ReceiveInput(options, kSealFrames | kFetchForDisplay, pictures));
        // Then live audio of channel 2 between the pictures.
        if (!viewer.Send(MSG_LISTEN_CONTROL, test::Hex("01 00 00 00")) ||
            !viewer.Send(MSG_AUDIO_CHANNEL, test::Hex("00 02"))) {
            return false;
        }
        const std::string audio = viewer.Record(
            Nth(2, [](const test::CutFrame& frame) { return frame.type == MSG_LIVE_AUDIO; }));
        if (audio.empty()) {
            return false;
        }
        WriteSeed(folder, "pictures-and-sound",
                  ReceiveInput(options, kSealFrames, pictures + audio));
    }
    // The simulator's faults, as they come: junk, wrong CRCs and oversized headers.
    sim::DvrSimOptions options;
    options.channels = 2;
    options.media = sim::MakeDefaultMedia(options);
    options.faults.garbageBytes = 4;
    options.faults.badCrcEvery = 5;
    options.faults.oversizedEvery = 3;
    sim::DvrSimulator dvr(options);
    const int port = dvr.Start();
    RawViewer viewer(static_cast<uint16_t>(port));
    if (port < 0 || !viewer.LogIn()) {
        return false;
    }
    const std::string faulty = viewer.Record(Nth(2, IsEndOfFrame));
    if (faulty.empty()) {
        return false;
    }
    WriteSeed(folder, "faults", ReceiveInput(options, 0, faulty));
    return true;
}

bool MakeSetupSeeds(const fs::path& folder) {
    test::TempDir dir;
    const std::string path = dir / "setup.bin";
    DvrList list;
    ConfigStore store(path, &list);
    store.Load();  // no file: just the template
    if (!store.Save()) {
        return false;
    }
    WriteSeed(folder, "default", AsText(test::TempDir::ReadFile(path)));

    // Documentation addresses only: a seed never names a real host.
    store.Add(u"Home", u"192.0.2.20", u"", u"", 5400, u"", u"secret", CONNECT_STATIC_IP);
    store.Add(u"Home", u"192.0.2.21", u"", u"", 5401, u"", u"", CONNECT_STATIC_IP);  // Home_01
    store.Add(u"Shop", u"", u"203.0.113.5", u"0011AABBCCDD", 5410, u"kept", u"pw", CONNECT_MAC);
    store.Add(u"B\u00fcro \u6771\u4eac", u"198.51.100.7", u"", u"", 70000, u"", u"",
              CONNECT_STATIC_IP);
    store.Add(std::u16string(DvrEntry::kMaxTextUnits, u'x'), u"192.0.2.99", u"", u"", 5499,
              std::u16string(DvrEntry::kMaxTextUnits, u'r'), u"", 7);
    // Entries beyond the first are kept through load and save.
    DvrListItem* shop = store.ItemAt(3);
    DvrEntry second = shop->entries[0];
    second.reservedInteger = -1;
    second.address = u"203.0.113.6";
    shop->entries.push_back(second);
    for (size_t i = 0; i < list.reserved.size(); ++i) {
        list.reserved[i] = static_cast<uint8_t>(i * 7);
    }
    if (!store.Save()) {
        return false;
    }
    WriteSeed(folder, "rich", AsText(test::TempDir::ReadFile(path)));
    return true;
}

bool MakeIpServerSeeds(const fs::path& folder) {
    const std::array<uint8_t, 6> mac = {0x00, 0x11, 0xAA, 0xBB, 0xCC, 0xDD};
    struct Server {
        const char* name;
        uint16_t port;
        bool known;
    };
    for (const Server& s :
         {Server{"found", 5400, true}, Server{"found-last-port", 5499, true},
          Server{"found-other-port", 6000, true}, Server{"unknown-mac", 5400, false}}) {
        const sim::IpServer server(mac, {192, 0, 2, 44}, s.port);
        uint8_t request[sim::IpServer::kMessageBytes] = {'I', 'N', 'F', '2'};
        std::copy(mac.begin(), mac.end(), request + 10);
        request[15] ^= s.known ? 0 : 1;
        uint8_t reply[sim::IpServer::kMessageBytes];
        if (!server.BuildReply(request, reply)) {
            return false;
        }
        WriteSeed(folder, s.name, std::string(reinterpret_cast<char*>(reply), sizeof reply));
    }
    return true;
}

// The audio target's input: each payload behind its 16-bit length.
bool MakeAudioSeeds(const fs::path& folder) {
    sim::AdpcmToneSource tone;
    tone.ListenChanged(true);
    std::string input;
    for (int i = 0; i < 9; ++i) {
        uint8_t payload[sim::AudioSource::kPayloadBytes];
        const int n = tone.NextPayload(1, payload);
        if (n <= 0) {
            return false;
        }
        input.push_back(static_cast<char>(n & 0xFF));
        input.push_back(static_cast<char>(n >> 8));
        input.append(reinterpret_cast<char*>(payload), static_cast<size_t>(n));
    }
    WriteSeed(folder, "tone", input);
    return true;
}

bool MakeWavSeeds(const fs::path& folder) {
    test::TempDir dir;
    const std::string path = dir / "tone.wav";
    std::vector<int16_t> samples(400);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(
            8000 * std::sin(2 * std::numbers::pi * 400 * static_cast<double>(i) / 8000.0));
    }
    WavFile file;
    std::string error;
    if (!file.Create(path, error) || !file.Append(samples.data(), samples.size(), error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    file.Close();
    const std::string tone = AsText(test::TempDir::ReadFile(path));
    WriteSeed(folder, "tone", tone);
    // A chunk of odd length, padded, between format and data: read past, not as sound.
    const std::string list = std::string("LIST") + test::Hex("03 00 00 00") + "abc" + '\0';
    std::string listed = tone.substr(0, 36) + list + tone.substr(36);
    const uint32_t riffBytes = static_cast<uint32_t>(listed.size() - 8);
    for (int i = 0; i < 4; ++i) {
        listed[4 + static_cast<size_t>(i)] = static_cast<char>(riffBytes >> (8 * i));
    }
    WriteSeed(folder, "tone-with-list-chunk", listed);
    return true;
}

}  // namespace
}  // namespace tavik

int main(int argc, char** argv) {
    using namespace tavik;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path corpus(argv[1]);
    BuildCrcTable();
    const bool ok = MakeReceiveSeeds(corpus / "receive") && MakeSetupSeeds(corpus / "setup") &&
                    MakeIpServerSeeds(corpus / "ipserver") && MakeAudioSeeds(corpus / "audio") &&
                    MakeWavSeeds(corpus / "wav");
    if (!ok) {
        std::fprintf(stderr, "the seeds could not all be made\n");
        return 1;
    }
    return 0;
}
