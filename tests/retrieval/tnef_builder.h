#pragma once
#include <cstdint>
#include <optional>
#include <string>

// Builds TNEF streams byte by byte for the tests: signature, key, then
// attributes with their checksums (or a checksum given on purpose).
class TnefBuilder {
public:
    TnefBuilder() {
        Le(0x223E9F78u, 4);
        Le(0x0001u, 2);
    }

    TnefBuilder& Attr(uint16_t id, const std::string& data, std::optional<uint16_t> checksum = std::nullopt,
                      uint8_t level = 2) {
        bytes_ += static_cast<char>(level);
        Le(id, 2);
        Le(0x0006u, 2);
        Le(static_cast<uint32_t>(data.size()), 4);
        bytes_ += data;
        Le(checksum ? *checksum : Sum(data), 2);
        return *this;
    }
    TnefBuilder& Data(const std::string& data) { return Attr(0x800F, data); }
    TnefBuilder& Title(const std::string& name) { return Attr(0x8010, name + std::string(1, '\0')); }
    // Raw bytes, for headers that lie about what follows.
    TnefBuilder& Raw(const std::string& raw) {
        bytes_ += raw;
        return *this;
    }
    TnefBuilder& Le(uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes_ += static_cast<char>((value >> (8 * i)) & 0xFF);
        return *this;
    }

    static uint16_t Sum(const std::string& data) {
        uint32_t sum = 0;
        for (unsigned char c : data)
            sum += c;
        return static_cast<uint16_t>(sum & 0xFFFF);
    }

    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};
