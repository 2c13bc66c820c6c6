#include "media/WavFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

namespace tavik {

namespace {

// What libsndfile's parse log says of a WAV header. libsndfile tells why it refused a
// file only there, so a refusal is described from it: "fmt  : 16", then the format's
// fields indented as "  Channels      : 1", and "data : 4" once it reaches the samples.
struct HeaderLog {
    long formatChunkBytes = -1;  // -1: no format chunk
    long formatTag = -1;
    long channels = -1;
    long rate = -1;
    long bits = -1;
    bool dataChunk = false;
    // The file ended before the data chunk's header was whole. libsndfile logs the short
    // read and opens such a file as holding no sound; the same short read after the data
    // chunk is only the end of a complete file.
    bool cutBeforeData = false;
};

long NumberAfterColon(const std::string& line, int base) {
    const size_t colon = line.find(':');
    return colon == std::string::npos ? -1 : std::strtol(line.c_str() + colon + 1, nullptr, base);
}

bool StartsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

HeaderLog ReadHeaderLog(SNDFILE* file) {
    char text[4096] = {};
    sf_command(file, SFC_GET_LOG_INFO, text, sizeof text);
    HeaderLog log;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (StartsWith(line, "fmt ")) {
            log.formatChunkBytes = NumberAfterColon(line, 10);
        } else if (StartsWith(line, "data ")) {
            log.dataChunk = true;
        } else if (StartsWith(line, "Error") && !log.dataChunk) {
            log.cutBeforeData = true;
        } else if (StartsWith(line, "  Format ")) {
            log.formatTag = NumberAfterColon(line, 16);
        } else if (StartsWith(line, "  Channels ")) {
            log.channels = NumberAfterColon(line, 10);
        } else if (StartsWith(line, "  Sample Rate ")) {
            log.rate = NumberAfterColon(line, 10);
        } else if (StartsWith(line, "  Bit Width ")) {
            log.bits = NumberAfterColon(line, 10);
        }
    }
    return log;
}

std::string Unsupported(const HeaderLog& log) {
    return "unsupported WAV format (format tag " + std::to_string(log.formatTag) + ", " +
           std::to_string(log.channels) + " channel(s), " + std::to_string(log.rate) + " Hz, " +
           std::to_string(log.bits) + "-bit); need 8000 Hz mono 16-bit PCM";
}

bool DescribesOurFormat(const HeaderLog& log) {
    return log.formatTag == 1 && log.channels == WavFile::kChannels && log.rate == WavFile::kRate &&
           log.bits == WavFile::kBits;
}

// Why libsndfile could not open a file it parsed: what its header holds, as far as it
// got.
std::string RefusalReason(const HeaderLog& log) {
    if (log.formatChunkBytes < 0) {
        return "no format chunk";
    }
    if (log.formatChunkBytes < 16) {
        return "format chunk too short";
    }
    if (log.formatTag >= 0 && !DescribesOurFormat(log)) {
        return Unsupported(log);
    }
    if (!log.dataChunk) {
        return "no data chunk";
    }
    return std::string("not readable: ") + sf_strerror(nullptr);
}

// libsndfile recognises many formats by their content and hands an MP3, FLAC or Ogg file
// to the decoders of those formats, so only a file that starts as RIFF/WAVE is given to it.
bool StartsAsRiffWave(const char* head, ssize_t bytes) {
    return bytes >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

bool IsWav(const SF_INFO& info) {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
}

bool IsOurFormat(const SF_INFO& info) {
    return (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 &&
           info.channels == WavFile::kChannels && info.samplerate == WavFile::kRate;
}

}  // namespace

WavFile::~WavFile() {
    Close();
}

bool WavFile::Read(const std::string& path, std::vector<int16_t>& samples, std::string& error) {
    samples.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // A source that cannot be read at an offset (a pipe) is left to libsndfile's own check.
    char head[12];
    const ssize_t headBytes = pread(fd, head, sizeof head, 0);
    if (headBytes < 0 && errno != ESPIPE) {
        error = path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    if (headBytes >= 0 && !StartsAsRiffWave(head, headBytes)) {
        error = path + ": not a RIFF/WAVE file";
        close(fd);
        return false;
    }
    SF_INFO info{};
    // libsndfile closes the descriptor, also when it cannot open the file.
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (file == nullptr) {
        const int code = sf_error(nullptr);
        if (code == SF_ERR_SYSTEM) {
            error = path + ": " + sf_strerror(nullptr);
        } else if (code == SF_ERR_UNRECOGNISED_FORMAT) {
            error = path + ": not a RIFF/WAVE file";
        } else {
            error = path + ": " + RefusalReason(ReadHeaderLog(nullptr));
        }
        return false;
    }
    bool ok = false;
    if (!IsWav(info)) {
        error = path + ": not a RIFF/WAVE file";
    } else if (!IsOurFormat(info)) {
        HeaderLog log = ReadHeaderLog(file);
        // An extensible header names its coding in a sub-format the log shows elsewhere.
        log.channels = info.channels;
        log.rate = info.samplerate;
        error = path + ": " + Unsupported(log);
    } else if (info.frames < 0 ||
               static_cast<uint64_t>(info.frames) > std::numeric_limits<uint32_t>::max()) {
        error = path + ": too long";
    } else if (ReadHeaderLog(file).cutBeforeData) {
        error = path + ": no data chunk";
    } else {
        samples.resize(static_cast<size_t>(info.frames));
        const sf_count_t read = sf_readf_short(file, samples.data(), info.frames);
        samples.resize(static_cast<size_t>(read > 0 ? read : 0));
        ok = true;
    }
    sf_close(file);
    return ok;
}

bool WavFile::Create(const std::string& path, std::string& error) {
    Close();
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) {
        error = path + ": " + sf_strerror(nullptr);
        return false;
    }
    // Every write rewrites the header's sizes, so the file is whole at any moment.
    sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    path_ = path;
    samplesWritten_ = 0;
    return true;
}

bool WavFile::Append(const int16_t* samples, size_t count, std::string& error) {
    if (file_ == nullptr) {
        error = "WAV file not open";
        return false;
    }
    // The header's sizes are 32-bit: the data chunk and the 36 header bytes it counts.
    constexpr uint64_t kMaxDataBytes = std::numeric_limits<uint32_t>::max() - 44;
    if ((static_cast<uint64_t>(samplesWritten_) + count) * 2 > kMaxDataBytes) {
        error = "WAV file would exceed 4 GiB";
        return false;
    }
    const sf_count_t written = sf_write_short(file_, samples, static_cast<sf_count_t>(count));
    if (written > 0) {
        samplesWritten_ += static_cast<uint32_t>(written);
    }
    if (written != static_cast<sf_count_t>(count)) {
        error = path_ + ": write failed: " + sf_strerror(file_);
        return false;
    }
    return true;
}

void WavFile::Close() {
    if (file_ != nullptr) {
        sf_close(file_);
        file_ = nullptr;
    }
}

}  // namespace tavik
