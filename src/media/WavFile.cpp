#include "media/WavFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

namespace tavik {

namespace {

constexpr size_t kRiffHeaderBytes = 12;  // "RIFF", the size of what follows, "WAVE"
constexpr size_t kChunkHeaderBytes = 8;  // the chunk's name and the size of its body

uint32_t Le32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

void PutLe32(std::string& to, uint64_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        to.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// libsndfile recognises many formats by their content and would hand an MP3, FLAC or Ogg
// file to the decoders of those formats, so only a file that starts as RIFF/WAVE goes on.
bool StartsAsRiffWave(const unsigned char* head, uint64_t bytes) {
    return bytes >= kRiffHeaderBytes && std::memcmp(head, "RIFF", 4) == 0 &&
           std::memcmp(head + 8, "WAVE", 4) == 0;
}

// The bytes of the file being read: read in place from a file, which can be read at any
// offset; held in memory for a source that can only be read through once (a pipe), up to
// the end its RIFF header gives, so an endless source that is not a WAV file is refused
// after its first bytes.
class Source {
public:
    Source() = default;
    ~Source() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // False with the system's reason in error.
    bool Open(const std::string& path, std::string& error) {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (fd_ < 0 || fstat(fd_, &status) != 0) {
            error = std::strerror(errno);
            return false;
        }
        if (S_ISREG(status.st_mode)) {
            size_ = static_cast<uint64_t>(status.st_size);
            return true;
        }
        inMemory_ = true;
        if (!ReadThrough(kRiffHeaderBytes, error)) {
            return false;
        }
        if (StartsAsRiffWave(bytes_.data(), bytes_.size())) {
            return ReadThrough(kChunkHeaderBytes + uint64_t(Le32(bytes_.data() + 4)), error);
        }
        return true;
    }

    uint64_t Size() const { return inMemory_ ? bytes_.size() : size_; }

    // Up to bytes from offset, fewer only at the end; -1 with errno on a read error.
    ssize_t ReadAt(uint64_t offset, void* to, size_t bytes) const {
        if (inMemory_) {
            if (offset >= bytes_.size()) {
                return 0;
            }
            const size_t count = std::min<uint64_t>(bytes, bytes_.size() - offset);
            std::memcpy(to, bytes_.data() + offset, count);
            return static_cast<ssize_t>(count);
        }
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n = pread(fd_, static_cast<char*>(to) + done, bytes - done,
                                    static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return -1;
            }
            if (n == 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(done);
    }

private:
    // Reads on until the source has given total bytes or has ended.
    bool ReadThrough(uint64_t total, std::string& error) {
        constexpr size_t kStep = 64 * 1024;
        while (bytes_.size() < total) {
            const size_t had = bytes_.size();
            bytes_.resize(had + std::min<uint64_t>(kStep, total - had));
            const ssize_t n = read(fd_, bytes_.data() + had, bytes_.size() - had);
            const int readError = errno;
            bytes_.resize(had + static_cast<size_t>(n > 0 ? n : 0));
            if (n < 0 && readError == EINTR) {
                continue;
            }
            if (n < 0) {
                error = std::strerror(readError);
                return false;
            }
            if (n == 0) {
                break;
            }
        }
        return true;
    }

    int fd_ = -1;  // owned
    bool inMemory_ = false;
    uint64_t size_ = 0;                 // of a file read in place
    std::vector<unsigned char> bytes_;  // of a source held in memory
};

// Where the format and the sound are in the file.
struct Layout {
    uint64_t formatOffset = 0;  // of the format chunk's body
    uint32_t formatBytes = 0;
    uint64_t dataOffset = 0;  // of the data chunk's body
    uint64_t dataBytes = 0;   // as far as the file holds them
};

// "the LIST chunk"; a name that is not text is given by where the chunk starts.
std::string ChunkName(const unsigned char* name, uint64_t offset) {
    std::string text(reinterpret_cast<const char*>(name), 4);
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    const bool printable = !text.empty() && std::all_of(text.begin(), text.end(),
                                                        [](char c) { return c > ' ' && c < 0x7F; });
    return printable ? "the " + text + " chunk" : "the chunk at byte " + std::to_string(offset);
}

// Walks the chunks of the RIFF/WAVE file as the bytes on disk give them, before
// libsndfile reads anything: its parsers of other chunks trust the sizes they are given
// and may never end on a chunk longer than the file. Every chunk must end inside the
// RIFF chunk, except the data chunk, which yields the sound that is there: recorders cut
// short leave it so. Bytes after the RIFF chunk (an appended tag) are not the file's.
bool WalkChunks(const Source& source, Layout& layout, std::string& error) {
    unsigned char header[kRiffHeaderBytes];
    const ssize_t headBytes = source.ReadAt(0, header, sizeof header);
    if (headBytes < 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!StartsAsRiffWave(header, static_cast<uint64_t>(headBytes))) {
        error = "not a RIFF/WAVE file";
        return false;
    }
    const uint32_t riffSize = Le32(header + 4);
    if (riffSize < 4) {
        error = "RIFF size " + std::to_string(riffSize) + " cannot even hold the WAVE tag";
        return false;
    }
    const uint64_t riffEnd = kChunkHeaderBytes + uint64_t(riffSize);
    const bool fileEndsFirst = riffEnd >= source.Size();
    const uint64_t end = fileEndsFirst ? source.Size() : riffEnd;
    bool haveFormat = false;
    bool haveData = false;
    uint64_t at = kRiffHeaderBytes;
    while (at + kChunkHeaderBytes <= end) {
        unsigned char chunk[kChunkHeaderBytes];
        const ssize_t got = source.ReadAt(at, chunk, sizeof chunk);
        if (got < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (got != ssize_t(sizeof chunk)) {
            break;  // the file was cut shorter while being read
        }
        const uint64_t body = at + kChunkHeaderBytes;
        const uint32_t size = Le32(chunk + 4);
        const bool isData = std::memcmp(chunk, "data", 4) == 0;
        if (body + size > end && !(isData && !haveData)) {
            error = ChunkName(chunk, at) + " runs past the end of the " +
                    (fileEndsFirst ? "file" : "RIFF chunk");
            return false;
        }
        if (isData && !haveData) {
            haveData = true;
            layout.dataOffset = body;
            layout.dataBytes = std::min<uint64_t>(size, end - body);
        } else if (std::memcmp(chunk, "fmt ", 4) == 0 && !haveFormat) {
            haveFormat = true;
            layout.formatOffset = body;
            layout.formatBytes = size;
        }
        at = body + size + (size & 1);
    }
    if (!haveFormat) {
        error = "no format chunk";
    } else if (layout.formatBytes < 16) {
        error = "format chunk too short";
    } else if (!haveData) {
        error = "no data chunk";
    } else {
        return true;
    }
    return false;
}

// What libsndfile reads: a WAV file of the format chunk and the data chunk alone, the
// header made anew and the bodies read from the source as the walk found them. Its
// parsers of other chunks, which read by its own reckoning of where chunks start, never
// see anything the walk has not checked.
class LibraryView {
public:
    LibraryView(const Source& source, const Layout& layout) : source_(source) {
        const uint32_t formatPad = layout.formatBytes & 1;
        std::string head = "RIFF";
        PutLe32(head, 4 + kChunkHeaderBytes + layout.formatBytes + formatPad + kChunkHeaderBytes +
                          layout.dataBytes);
        head += "WAVEfmt ";
        PutLe32(head, layout.formatBytes);
        AddBytes(std::move(head));
        AddFromSource(layout.formatOffset, layout.formatBytes);
        std::string data(formatPad, '\0');
        data += "data";
        PutLe32(data, layout.dataBytes);
        AddBytes(std::move(data));
        AddFromSource(layout.dataOffset, layout.dataBytes);
    }

    SNDFILE* Open(SF_INFO& info) { return sf_open_virtual(&io_, SFM_READ, &info, this); }

private:
    // Bytes of the view: made here, or read from the source at sourceOffset.
    struct Piece {
        uint64_t start;  // in the view
        uint64_t size;
        bool fromSource;
        uint64_t sourceOffset;
        std::string bytes;
    };

    void AddBytes(std::string bytes) {
        const uint64_t size = bytes.size();
        pieces_.push_back({length_, size, false, 0, std::move(bytes)});
        length_ += size;
    }
    void AddFromSource(uint64_t offset, uint64_t size) {
        pieces_.push_back({length_, size, true, offset, {}});
        length_ += size;
    }

    static LibraryView& Of(void* user) { return *static_cast<LibraryView*>(user); }

    static sf_count_t GetLength(void* user) { return static_cast<sf_count_t>(Of(user).length_); }
    static sf_count_t Tell(void* user) { return Of(user).position_; }
    static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
        LibraryView& view = Of(user);
        const sf_count_t base = whence == SEEK_CUR   ? view.position_
                                : whence == SEEK_END ? static_cast<sf_count_t>(view.length_)
                                                     : 0;
        if (base + offset >= 0) {
            view.position_ = base + offset;
        }
        return view.position_;
    }
    static sf_count_t Read(void* to, sf_count_t count, void* user) {
        LibraryView& view = Of(user);
        sf_count_t done = 0;
        for (const Piece& piece : view.pieces_) {
            const uint64_t at = static_cast<uint64_t>(view.position_);
            if (done == count) {
                break;
            }
            if (at >= piece.start + piece.size) {
                continue;
            }
            const uint64_t within = at - piece.start;
            const size_t want = std::min<uint64_t>(piece.size - within, uint64_t(count - done));
            char* out = static_cast<char*>(to) + done;
            ssize_t got = static_cast<ssize_t>(want);
            if (piece.fromSource) {
                got = view.source_.ReadAt(piece.sourceOffset + within, out, want);
            } else {
                std::memcpy(out, piece.bytes.data() + within, want);
            }
            if (got <= 0) {
                break;
            }
            done += got;
            view.position_ += got;
            if (static_cast<size_t>(got) < want) {
                break;
            }
        }
        return done;
    }

    SF_VIRTUAL_IO io_ = {&GetLength, &Seek, &Read, nullptr, &Tell};
    const Source& source_;
    std::vector<Piece> pieces_;  // in order, end to end
    uint64_t length_ = 0;
    sf_count_t position_ = 0;  // libsndfile's, in the view
};

// What libsndfile's parse log says of a WAV format chunk. libsndfile tells why it
// refused a format only there: its fields, indented as "  Channels      : 1".
struct HeaderLog {
    long formatTag = -1;
    long channels = -1;
    long rate = -1;
    long bits = -1;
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
        if (StartsWith(line, "  Format ")) {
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

// Why libsndfile could not open the format and data the walk found.
std::string RefusalReason(const HeaderLog& log) {
    if (log.formatTag >= 0 && !DescribesOurFormat(log)) {
        return Unsupported(log);
    }
    return std::string("not readable: ") + sf_strerror(nullptr);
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
    Source source;
    Layout layout;
    std::string reason;
    if (!source.Open(path, reason) || !WalkChunks(source, layout, reason)) {
        error = path + ": " + reason;
        return false;
    }
    LibraryView view(source, layout);
    SF_INFO info{};
    SNDFILE* file = view.Open(info);
    if (file == nullptr) {
        error = path + ": " + RefusalReason(ReadHeaderLog(nullptr));
        return false;
    }
    bool ok = false;
    if (!IsOurFormat(info)) {
        HeaderLog log = ReadHeaderLog(file);
        // An extensible header names its coding in a sub-format the log shows elsewhere.
        log.channels = info.channels;
        log.rate = info.samplerate;
        error = path + ": " + Unsupported(log);
    } else if (info.frames < 0 ||
               static_cast<uint64_t>(info.frames) > std::numeric_limits<uint32_t>::max()) {
        error = path + ": too long";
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
