// WAV files of 8 kHz mono 16-bit PCM, the only sound format the program handles.
//
// Reading takes a whole file and refuses any other format with a message that says
// what the file holds. Writing streams: the header is rewritten after every Append,
// so a file cut short by a killed process is still a valid WAV of what was written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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
    // file cannot be read, is not a RIFF/WAVE file, or is not 8 kHz mono 16-bit PCM.
    // A data chunk longer than the file yields the samples that are there.
    static bool Read(const std::string& path, std::vector<int16_t>& samples, std::string& error);

    // Creates (or truncates) path and writes a header for zero samples.
    bool Create(const std::string& path, std::string& error);
    // Appends count samples and brings the header's sizes up to date.
    bool Append(const int16_t* samples, size_t count, std::string& error);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }
    uint32_t SamplesWritten() const { return dataBytes_ / 2; }

private:
    bool WriteHeader();

    std::FILE* file_ = nullptr;  // owned
    uint32_t dataBytes_ = 0;
};

}  // namespace tavik
