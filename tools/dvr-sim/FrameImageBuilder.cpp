/*
 * Turns an Annex B H.264 access unit into a frame image. Split cuts it at start codes; Build keeps
 * the first SPS and PPS (key frames only) and the slices of the frame's kind, each behind a 3-byte
 * start code, optionally rewrites the SPS without VUI and strips emulation-prevention bytes after
 * a kept prefix, then writes magic, chunk word and format word ahead of the data padded to four
 * bytes. nals_ points into the caller's access unit, so it is valid only during Build; the other
 * members are scratch reused between calls.
 */
#include "FrameImageBuilder.h"

#include <cstdint>
#include <cstring>

#include "media/EmulationPrevention.h"
#include "link/FrameImage.h"
#include "platform/Log.h"

namespace tavik::sim {

namespace {

constexpr int kNalSlice = 1;
constexpr int kNalIdrSlice = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr uint8_t kStartCode[3] = {0, 0, 1};
constexpr size_t kKeyFrameKeepBytes = 20;
constexpr size_t kOtherFrameKeepBytes = 4;

int NalType(uint8_t header) {
    return header & 0x1F;
}

class BitReader {
public:
    // bits_ is the size in bits; a read past it yields zero and sets overrun_, so parsing runs on
    // and the caller checks Overrun once at the end.
    BitReader(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}
    uint32_t Bits(int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            value = (value << 1) | Bit();
        }
        return value;
    }
    // Exp-Golomb ue(v): count leading zeros, then add 2^zeros - 1 to the next zeros bits; for
    // 00111 the loop counts two zeros, consuming the 1, and Bits(2) gives 3, so 3 + 3 = 6.
    uint32_t Ue() {
        int zeros = 0;
        while (Bit() == 0 && zeros < 32) {
            ++zeros;
        }
        return zeros == 0 ? 0 : ((1u << zeros) - 1) + Bits(zeros);
    }
    bool Overrun() const { return overrun_; }

private:
    uint32_t Bit() {
        if (position_ >= bits_) {
            overrun_ = true;
            return 0;
        }
        const uint32_t bit = (data_[position_ / 8] >> (7 - position_ % 8)) & 1;
        ++position_;
        return bit;
    }
    const uint8_t* data_;
    size_t bits_;
    size_t position_ = 0;
    bool overrun_ = false;
};

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    void Bits(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            Bit((value >> i) & 1);
        }
    }
    // The inverse of BitReader::Ue: for 6, coded is 7 (111) and length 2, so it writes 00 then
    // 111.
    void Ue(uint32_t value) {
        const uint32_t coded = value + 1;
        int length = 0;
        while ((coded >> length) > 1) {
            ++length;
        }
        Bits(0, length);
        Bits(coded, length + 1);
    }
    // rbsp_trailing_bits: a one, then zeros to the byte boundary.
    void Finish() {
        // Already on a byte boundary, the one starts a new byte, which becomes 0x80.
        Bit(1);
        while (count_ != 0) {
            Bit(0);
        }
    }

private:
    void Bit(uint32_t bit) {
        current_ = static_cast<uint8_t>((current_ << 1) | bit);
        if (++count_ == 8) {
            out_.push_back(current_);
            current_ = 0;
            count_ = 0;
        }
    }
    std::vector<uint8_t>& out_;
    uint8_t current_ = 0;
    int count_ = 0;
};

// Removes emulation-prevention bytes, the inverse of InsertEmulationPrevention.
void RemoveEmulationPrevention(const uint8_t* in, size_t size, std::vector<uint8_t>& out) {
    // A 0x03 is dropped only after two or more zeros and before a byte of 3 or less, so 00 00 03
    // 01 becomes 00 00 01; a 0x03 as the last byte is kept.
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        if (zeros >= 2 && in[i] == 0x03 && i + 1 < size && in[i + 1] <= 0x03) {
            zeros = 0;
            continue;
        }
        out.push_back(in[i]);
        zeros = in[i] == 0 ? zeros + 1 : 0;
    }
}

}  // namespace

// A NAL runs from just after one 00 00 01 to the next, less any zeros before that next code; bytes
// before the first start code are dropped, and the last NAL runs to the end.
void FrameImageBuilder::Split(const uint8_t* accessUnit, size_t size) {
    nals_.clear();
    size_t i = 0;
    size_t start = SIZE_MAX;
    while (i + 3 <= size) {
        if (accessUnit[i] == 0 && accessUnit[i + 1] == 0 && accessUnit[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                // Zeros before a start code belong to it (a 4-byte start code).
                while (end > start && accessUnit[end - 1] == 0) {
                    --end;
                }
                nals_.push_back({accessUnit + start, end - start});
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    // start < size skips a start code at the very end; back-to-back codes can still give an empty
    // NAL, which Build skips.
    if (start != SIZE_MAX && start < size) {
        nals_.push_back({accessUnit + start, size - start});
    }
}

bool FrameImageBuilder::RewriteSpsWithoutVui(const Nal& sps) {
    rbsp_.clear();
    RemoveEmulationPrevention(sps.data + 1, sps.size - 1, rbsp_);
    if (rbsp_.size() < 4) {
        return false;
    }
    BitReader in(rbsp_.data(), rbsp_.size());
    const uint32_t profile = in.Bits(8);
    const uint32_t constraints = in.Bits(8);
    const uint32_t level = in.Bits(8);
    const uint32_t id = in.Ue();
    // Profiles with chroma and bit-depth fields are not written by this simulator.
    if (profile != 66 && profile != 77 && profile != 88) {
        return false;
    }
    const uint32_t log2MaxFrameNum = in.Ue();
    const uint32_t pocType = in.Ue();
    uint32_t log2MaxPocLsb = 0;
    if (pocType == 0) {
        log2MaxPocLsb = in.Ue();
    } else if (pocType != 2) {
        return false;
    }
    const uint32_t refFrames = in.Ue();
    const uint32_t gaps = in.Bits(1);
    const uint32_t widthMbs = in.Ue();
    const uint32_t heightMapUnits = in.Ue();
    const uint32_t frameMbsOnly = in.Bits(1);
    const uint32_t mbAdaptive = frameMbsOnly ? 0 : in.Bits(1);
    const uint32_t direct8x8 = in.Bits(1);
    const uint32_t cropping = in.Bits(1);
    uint32_t crop[4] = {};
    if (cropping) {
        for (uint32_t& c : crop) {
            c = in.Ue();
        }
    }
    if (in.Overrun()) {
        return false;
    }

    std::vector<uint8_t> rbsp;
    BitWriter out(rbsp);
    out.Bits(profile, 8);
    out.Bits(constraints, 8);
    out.Bits(level, 8);
    out.Ue(id);
    out.Ue(log2MaxFrameNum);
    out.Ue(pocType);
    if (pocType == 0) {
        out.Ue(log2MaxPocLsb);
    }
    out.Ue(refFrames);
    out.Bits(gaps, 1);
    out.Ue(widthMbs);
    out.Ue(heightMapUnits);
    out.Bits(frameMbsOnly, 1);
    if (!frameMbsOnly) {
        out.Bits(mbAdaptive, 1);
    }
    out.Bits(direct8x8, 1);
    out.Bits(cropping, 1);
    if (cropping) {
        for (const uint32_t c : crop) {
            out.Ue(c);
        }
    }
    // Everything after this flag in the encoder's SPS is dropped.
    out.Bits(0, 1);  // no video usability information
    out.Finish();
    sps_.assign(1, sps.data[0]);
    sps_.resize(1 + MaxEmulationPreventionBytes(static_cast<uint32_t>(rbsp.size())));
    const uint32_t written =
        InsertEmulationPrevention(rbsp.data(), static_cast<uint32_t>(rbsp.size()), sps_.data() + 1);
    sps_.resize(1 + written);
    return true;
}

bool FrameImageBuilder::StripEmulationPrevention(size_t keep) {
    if (data_.size() <= keep) {
        return true;
    }
    rbsp_.clear();
    RemoveEmulationPrevention(data_.data() + keep, data_.size() - keep, rbsp_);
    // The viewer puts the escapes back; only send what it will restore exactly.
    check_.resize(MaxEmulationPreventionBytes(static_cast<uint32_t>(rbsp_.size())));
    const uint32_t restored =
        InsertEmulationPrevention(rbsp_.data(), static_cast<uint32_t>(rbsp_.size()), check_.data());
    // The stripped bytes are escaped again and compared with the original; any difference refuses
    // the frame instead of letting the viewer restore different bytes.
    if (restored != data_.size() - keep ||
        std::memcmp(check_.data(), data_.data() + keep, restored) != 0) {
        return false;
    }
    data_.resize(keep);
    data_.insert(data_.end(), rbsp_.begin(), rbsp_.end());
    return true;
}

bool FrameImageBuilder::Build(const uint8_t* accessUnit, size_t size, bool key, int resolutionCode,
                              bool withoutEmulationPrevention, std::vector<uint8_t>& image,
                              size_t maxImageBytes) {
    Split(accessUnit, size);
    const Nal* sps = nullptr;
    const Nal* pps = nullptr;
    data_.clear();
    // Each NAL gets a 3-byte start code, whatever length the encoder used.
    auto append = [this](const uint8_t* nal, size_t bytes) {
        const size_t at = data_.size();
        data_.resize(at + sizeof kStartCode + bytes);
        std::memcpy(data_.data() + at, kStartCode, sizeof kStartCode);
        std::memcpy(data_.data() + at + sizeof kStartCode, nal, bytes);
    };
    for (const Nal& nal : nals_) {
        if (nal.size == 0) {
            continue;
        }
        if (NalType(nal.data[0]) == kNalSps && sps == nullptr) {
            sps = &nal;
        } else if (NalType(nal.data[0]) == kNalPps && pps == nullptr) {
            pps = &nal;
        }
    }
    if (key) {
        if (sps == nullptr || pps == nullptr) {
            LogError("video: key frame without parameter sets");
            return false;
        }
        if (withoutEmulationPrevention) {
            if (!RewriteSpsWithoutVui(*sps)) {
                LogError("video: sequence parameter set not understood");
                return false;
            }
            append(sps_.data(), sps_.size());
        } else {
            append(sps->data, sps->size);
        }
        append(pps->data, pps->size);
    }
    // Slices only: supplemental information and delimiters are not sent.
    for (const Nal& nal : nals_) {
        const int type = nal.size > 0 ? NalType(nal.data[0]) : 0;
        // Key frames keep only IDR slices, other frames only non-IDR slices; a key flag that does
        // not match the content leaves no slice and is caught below.
        if (type == (key ? kNalIdrSlice : kNalSlice)) {
            append(nal.data, nal.size);
        }
    }
    // data_[3] is the first NAL's header byte after its start code; it must equal 0x67 (type 7,
    // SPS) for key frames or 0x41 (type 1) otherwise, all bits compared.
    if (data_.size() < 4 || data_[3] != (key ? 0x67 : 0x41)) {
        LogError("video: access unit without the expected first NAL");
        return false;
    }
    if (withoutEmulationPrevention &&
        !StripEmulationPrevention(key ? kKeyFrameKeepBytes : kOtherFrameKeepBytes)) {
        LogError("video: frame cannot be sent without emulation prevention");
        return false;
    }

    // Rounded up to a multiple of four: 1,001 bytes become 1,004, the extra bytes left zero by
    // assign.
    const size_t padded = (data_.size() + 3) & ~size_t{3};
    const size_t total = kImageData + padded;
    if (total > maxImageBytes) {
        LogError("video: frame of %zu bytes exceeds %zu", total, maxImageBytes);
        return false;
    }
    image.assign(total, 0);
    WriteLe32(image.data() + kImageMagic, FRAME_MAGIC);
    WriteLe32(
        image.data() + kImageChunkWord,
        MakeChunkWord(key ? 0 : 1, static_cast<uint32_t>((padded + kChunkOverheadBytes) / 4)));
    WriteLe32(image.data() + kImageFormatWord, MakeFormatWord(resolutionCode));
    std::memcpy(image.data() + kImageData, data_.data(), data_.size());
    return true;
}

}  // namespace tavik::sim
