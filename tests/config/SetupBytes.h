// Builds setup.bin files byte by byte, the way another program following the layout
// would write them, so tests do not lean on our own writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik::test {

class SetupBytes {
public:
    static constexpr size_t kReservedBytes = 4256;

    SetupBytes& U16(uint16_t v) {
        bytes_.push_back(static_cast<uint8_t>(v & 0xFF));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    SetupBytes& I32(int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) {
            bytes_.push_back(static_cast<uint8_t>(u >> (8 * i)));
        }
        return *this;
    }
    SetupBytes& Raw(const std::vector<uint8_t>& raw) {
        bytes_.insert(bytes_.end(), raw.begin(), raw.end());
        return *this;
    }
    // Byte count, then UTF-16LE code units.
    SetupBytes& Text(const std::u16string& text) {
        U16(static_cast<uint16_t>(text.size() * 2));
        for (char16_t unit : text) {
            U16(unit);
        }
        return *this;
    }
    // Version "1.1" and a reserved block of zeros.
    SetupBytes& Header() { return Text(u"1.1").Raw(std::vector<uint8_t>(kReservedBytes, 0)); }

    struct Entry {
        std::u16string address, serverAddress, mac;
        int32_t port;
        std::u16string name, reservedText, password;
        int32_t reservedInteger, connectType;
    };
    // The fields in file order.
    SetupBytes& EntryRecord(const Entry& e) {
        Text(e.address).Text(e.serverAddress).Text(e.mac).I32(e.port);
        Text(e.name).Text(e.reservedText).Text(e.password);
        return I32(e.reservedInteger).I32(e.connectType);
    }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t> Cut(size_t size) const {
        return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + static_cast<long>(size));
    }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace tavik::test
