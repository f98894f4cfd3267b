#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One file carried in a TNEF container ("winmail.dat").
struct TnefAttachment {
    std::string name;
    std::string data;
    uint32_t length = 0;
};

// Reads the attachments out of one TNEF file: the signature, the key, then
// attributes (level, identifier, type, length, data, checksum; little-endian)
// up to the end of the file. Attachment data (0x800F) opens an entry and the
// attachment title (0x8010) names and completes it.
class TnefReader {
public:
    static constexpr uint32_t kSignature = 0x223E9F78;
    static constexpr uint16_t kAttachData = 0x800F;
    static constexpr uint16_t kAttachTitle = 0x8010;

    explicit TnefReader(std::string path);

    // 1 when the file starts with the signature and every checksum read
    // matched, else 0. Entries completed before a bad checksum are kept.
    int ParseFile();
    // The same over bytes in memory.
    int ParseBytes(const std::string& bytes);

    int GetCount() const { return static_cast<int>(attachments_.size()); }
    // 1 and a copy of entry `index`, or 0 when the index is not below the count.
    int GetAttachment(int index, TnefAttachment& out) const;

private:
    std::string path_;
    std::vector<TnefAttachment> attachments_;
};
