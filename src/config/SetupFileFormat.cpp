#include "config/SetupFileFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "platform/Log.h"

namespace tavik {

namespace {

constexpr char16_t kVersion[] = u"1.1";
constexpr size_t kMaxTextBytes = DvrEntry::kMaxTextUnits * 2;
constexpr size_t kMaxCount = std::numeric_limits<uint16_t>::max();

// Walks the file's bytes. A read that runs into the end takes what is there and leaves
// the reader at the end, so every later read finds nothing and the caller's values stay
// empty or zero.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool AtEnd() const { return pos_ >= size_; }

    uint16_t U16() {
        uint8_t b[2] = {};
        if (!Take(b, sizeof b)) {
            return 0;
        }
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }

    int32_t I32() {
        uint8_t b[4] = {};
        if (!Take(b, sizeof b)) {
            return 0;
        }
        const uint32_t v =
            uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
        return static_cast<int32_t>(v);
    }

    // A text keeps at most its room of 99 units: the bytes of a longer count are skipped,
    // as is the odd last byte of an odd count, so the fields behind it stay in step. The
    // text ends at its first zero unit.
    std::u16string Text() {
        const size_t count = U16();
        const size_t available = std::min(count, size_ - pos_);
        const size_t units = std::min(available, kMaxTextBytes) / 2;
        std::u16string text;
        for (size_t i = 0; i < units; ++i) {
            const char16_t unit =
                static_cast<char16_t>(data_[pos_ + 2 * i] | data_[pos_ + 2 * i + 1] << 8);
            if (unit == 0) {
                break;
            }
            text.push_back(unit);
        }
        pos_ += available;
        return text;
    }

    // Copies up to n bytes; the rest of out stays as it was.
    void Bytes(uint8_t* out, size_t n) {
        const size_t available = std::min(n, size_ - pos_);
        std::memcpy(out, data_ + pos_, available);
        pos_ += available;
    }

private:
    bool Take(uint8_t* out, size_t n) {
        if (size_ - pos_ < n) {
            pos_ = size_;
            return false;
        }
        std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

class Writer {
public:
    explicit Writer(std::vector<uint8_t>* out) : out_(out) {}

    void U16(size_t v) {
        out_->push_back(static_cast<uint8_t>(v));
        out_->push_back(static_cast<uint8_t>(v >> 8));
    }

    void I32(int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int shift = 0; shift < 32; shift += 8) {
            out_->push_back(static_cast<uint8_t>(u >> shift));
        }
    }

    void Text(const std::u16string& text) {
        U16(text.size() * 2);
        for (char16_t unit : text) {
            U16(unit);
        }
    }

    void Bytes(const uint8_t* data, size_t n) { out_->insert(out_->end(), data, data + n); }

private:
    std::vector<uint8_t>* out_;
};

DvrEntry ReadEntry(Reader& in) {
    DvrEntry e;
    e.address = in.Text();
    e.serverAddress = in.Text();
    e.mac = in.Text();
    e.port = in.I32();
    e.name = in.Text();
    e.reservedText = in.Text();
    e.password = in.Text();
    e.reservedInteger = in.I32();
    e.connectType = in.I32();
    return e;
}

void WriteEntry(Writer& out, const DvrEntry& e) {
    out.Text(e.address);
    out.Text(e.serverAddress);
    out.Text(e.mac);
    out.I32(e.port);
    out.Text(e.name);
    out.Text(e.reservedText);
    out.Text(e.password);
    out.I32(e.reservedInteger);
    out.I32(e.connectType);
}

// The first reason the list cannot be stored, or empty when it can.
std::string Unstorable(const DvrList& list) {
    if (list.items.size() > kMaxCount) {
        return "more than 65535 items";
    }
    for (size_t i = 0; i < list.items.size(); ++i) {
        const DvrListItem& item = list.items[i];
        const std::string where = "item " + std::to_string(i);
        if (!DvrEntry::TextFits(item.name)) {
            return where + ": name longer than 99 characters";
        }
        if (item.entries.size() > kMaxCount) {
            return where + ": more than 65535 entries";
        }
        for (const DvrEntry& e : item.entries) {
            if (!e.AllTextsFit()) {
                return where + ": a text longer than 99 characters";
            }
        }
    }
    return {};
}

}  // namespace

bool SetupFileFormat::Parse(const uint8_t* data, size_t size, DvrList* list) {
    Reader in(data, size);
    if (in.Text() != kVersion) {
        return false;
    }
    in.Bytes(list->reserved.data(), list->reserved.size());
    // Counts are only promises: items and entries are made as their bytes arrive, never
    // ahead of them.
    const size_t itemCount = in.U16();
    for (size_t i = 0; i < itemCount && !in.AtEnd(); ++i) {
        DvrListItem item;
        item.name = in.Text();
        const size_t entryCount = in.U16();
        for (size_t j = 0; j < entryCount && !in.AtEnd(); ++j) {
            item.entries.push_back(ReadEntry(in));
        }
        if (item.entries.empty()) {
            // Every user of an item reads its entry 0.
            item.entries.emplace_back();
        }
        list->items.push_back(std::move(item));
    }
    return true;
}

bool SetupFileFormat::Serialize(const DvrList& list, std::vector<uint8_t>* out) {
    const std::string problem = Unstorable(list);
    if (!problem.empty()) {
        LogError("setup.bin: not saved, %s", problem.c_str());
        return false;
    }
    std::vector<uint8_t> bytes;
    Writer w(&bytes);
    w.Text(kVersion);
    w.Bytes(list.reserved.data(), list.reserved.size());
    w.U16(list.items.size());
    for (const DvrListItem& item : list.items) {
        w.Text(item.name);
        w.U16(item.entries.size());
        for (const DvrEntry& e : item.entries) {
            WriteEntry(w, e);
        }
    }
    *out = std::move(bytes);
    return true;
}

}  // namespace tavik
