#include "media/WavFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace tavik {

namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr uint16_t kFormatPcm = 1;

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

constexpr size_t kRiffHeaderBytes = 12;

bool StartsAsWav(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= kRiffHeaderBytes && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WAVE", 4) == 0;
}

// Reads the whole file, or as much as shows it is no WAV file: the name may be a device
// that never ends.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (bytes.size() >= kRiffHeaderBytes && !StartsAsWav(bytes)) {
            break;
        }
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        error = path + ": read error";
        return false;
    }
    return true;
}

}  // namespace

WavFile::~WavFile() {
    Close();
}

bool WavFile::Read(const std::string& path, std::vector<int16_t>& samples, std::string& error) {
    samples.clear();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, error)) {
        return false;
    }
    if (!StartsAsWav(bytes)) {
        error = path + ": not a RIFF/WAVE file";
        return false;
    }
    bool haveFormat = false;
    size_t pos = kRiffHeaderBytes;
    // pos may pass the end by one: an odd chunk's pad byte can be missing at the end.
    while (pos + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + pos;
        const size_t available = bytes.size() - pos - 8;
        const size_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || available < 16) {
                error = path + ": format chunk too short";
                return false;
            }
            const uint16_t tag = Le16(chunk + 8);
            const uint16_t channels = Le16(chunk + 10);
            const uint32_t rate = Le32(chunk + 12);
            const uint16_t bits = Le16(chunk + 22);
            if (tag != kFormatPcm || channels != kChannels || rate != kRate || bits != kBits) {
                error = path + ": unsupported WAV format (format tag " + std::to_string(tag) +
                        ", " + std::to_string(channels) + " channel(s), " + std::to_string(rate) +
                        " Hz, " + std::to_string(bits) + "-bit); need 8000 Hz mono 16-bit PCM";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                error = path + ": data chunk before the format chunk";
                return false;
            }
            const size_t count = std::min(size, available) / 2;
            samples.resize(count);
            for (size_t i = 0; i < count; ++i) {
                samples[i] = static_cast<int16_t>(Le16(chunk + 8 + 2 * i));
            }
            return true;
        }
        if (size > available) {
            break;
        }
        pos += 8 + size + (size & 1);  // chunks are padded to even length
    }
    error = path + (haveFormat ? ": no data chunk" : ": no format chunk");
    return false;
}

bool WavFile::Create(const std::string& path, std::string& error) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    dataBytes_ = 0;
    if (!WriteHeader()) {
        error = path + ": write error";
        Close();
        return false;
    }
    return true;
}

bool WavFile::Append(const int16_t* samples, size_t count, std::string& error) {
    if (file_ == nullptr) {
        error = "WAV file not open";
        return false;
    }
    if (count > (std::numeric_limits<uint32_t>::max() - kHeaderBytes - dataBytes_) / 2) {
        error = "WAV file would exceed 4 GiB";
        return false;
    }
    if (std::fseek(file_, 0, SEEK_END) != 0) {
        error = "WAV seek failed";
        return false;
    }
    uint8_t chunk[4096];
    size_t done = 0;
    while (done < count) {
        const size_t n = std::min(count - done, sizeof chunk / 2);
        for (size_t i = 0; i < n; ++i) {
            Put16(chunk + 2 * i, static_cast<uint16_t>(samples[done + i]));
        }
        if (std::fwrite(chunk, 2, n, file_) != n) {
            error = "WAV write failed";
            return false;
        }
        done += n;
    }
    dataBytes_ += static_cast<uint32_t>(count * 2);
    if (!WriteHeader()) {
        error = "WAV header update failed";
        return false;
    }
    return true;
}

void WavFile::Close() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

bool WavFile::WriteHeader() {
    uint8_t h[kHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, kHeaderBytes - 8 + dataBytes_);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, kFormatPcm);
    Put16(h + 22, kChannels);
    Put32(h + 24, kRate);
    Put32(h + 28, kRate * kChannels * kBits / 8);
    Put16(h + 32, kChannels * kBits / 8);
    Put16(h + 34, kBits);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes_);
    return std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file_) == sizeof h &&
           std::fflush(file_) == 0;
}

}  // namespace tavik
