// WAV files of 8 kHz mono 16-bit PCM, the only sound format the program handles, read
// and written by libsndfile.
//
// Reading takes a whole file and refuses any other format with a message that says
// what the file holds. It walks the file's chunks itself and gives libsndfile only the
// format and the sound, so no other chunk reaches its parsers. Writing streams: the
// header is brought up to date after every Append, so a file cut short by a killed
// process is still a valid WAV of what was written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sf_private_tag;

namespace tavik {

class WavFile {
public:
    static constexpr int kRate = 8000;
    static constexpr int kChannels = 1;
    static constexpr int kBits = 16;

    WavFile() = default;
    ~WavFile();  // Close()
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // Reads every sample of path into samples. False with a message in error when the
    // file cannot be read, is not a RIFF/WAVE file, has a chunk that runs past its end,
    // or is not 8 kHz mono 16-bit PCM. A data chunk longer than the file yields the
    // samples that are there. A pipe is read up to the end its RIFF header gives.
    static bool Read(const std::string& path, std::vector<int16_t>& samples, std::string& error);

    // Creates (or truncates) path and writes a header for zero samples.
    bool Create(const std::string& path, std::string& error);
    // Appends count samples and brings the header's sizes up to date.
    bool Append(const int16_t* samples, size_t count, std::string& error);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    uint32_t SamplesWritten() const { return samplesWritten_; }

private:
    sf_private_tag* file_ = nullptr;  // owned
    std::string path_;
    uint32_t samplesWritten_ = 0;
};

}  // namespace tavik
