#include "app/retrieval/tnef_reader.h"

#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace {

constexpr std::size_t kHeaderSize = 6;     // signature, key
constexpr std::size_t kAttrHeadSize = 9;   // level, identifier, type, length
constexpr std::size_t kChecksumSize = 2;

uint32_t ReadLe(const std::string& b, std::size_t at, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace

TnefReader::TnefReader(std::string path) : path_(std::move(path)) {}

int TnefReader::ParseFile() {
    attachments_.clear();
    // Only a plain file: a folder or a device has no size to read by.
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return 0;
    std::ifstream in(path_, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return 0;
    return ParseBytes(bytes);
}

int TnefReader::ParseBytes(const std::string& bytes) {
    attachments_.clear();
    if (bytes.size() < 4 || ReadLe(bytes, 0, 4) != kSignature)
        return 0;
    int result = 1;
    // The entry a data attribute opened and no title has completed yet.
    std::optional<TnefAttachment> open;
    // A title seen while no entry was open: it names the data that follows.
    // Mail programs write the title before the data, so such a title is kept
    // for the next data attribute rather than dropped.
    std::optional<std::string> pendingName;

    std::size_t pos = kHeaderSize;
    while (pos < bytes.size()) {
        std::size_t left = bytes.size() - pos;
        if (left < kAttrHeadSize)
            break;
        uint16_t id = static_cast<uint16_t>(ReadLe(bytes, pos + 1, 2));
        uint32_t length = ReadLe(bytes, pos + 5, 4);
        // Checked before anything is allocated, so a huge length costs nothing.
        if (length > left - kAttrHeadSize || left - kAttrHeadSize - length < kChecksumSize)
            break;
        std::size_t dataAt = pos + kAttrHeadSize;
        uint32_t sum = 0;
        for (std::size_t i = 0; i < length; ++i)
            sum += static_cast<unsigned char>(bytes[dataAt + i]);
        uint16_t stored = static_cast<uint16_t>(ReadLe(bytes, dataAt + length, 2));
        pos = dataAt + length + kChecksumSize;
        if (static_cast<uint16_t>(sum & 0xFFFF) != stored) {
            result = 0;
            break;
        }

        if (id == kAttachData) {
            TnefAttachment entry;
            entry.data.assign(bytes, dataAt, length);
            entry.length = length;
            if (pendingName) {
                entry.name = std::move(*pendingName);
                pendingName.reset();
                attachments_.push_back(std::move(entry));
            } else {
                open = std::move(entry);
            }
        } else if (id == kAttachTitle) {
            std::string name(bytes, dataAt, length);
            if (std::size_t nul = name.find('\0'); nul != std::string::npos)
                name.resize(nul);
            if (open) {
                open->name = std::move(name);
                attachments_.push_back(std::move(*open));
                open.reset();
            } else {
                pendingName = std::move(name);
            }
        }
    }
    return result;
}

int TnefReader::GetAttachment(int index, TnefAttachment& out) const {
    if (index < 0 || index >= GetCount())
        return 0;
    out = attachments_[static_cast<std::size_t>(index)];
    return 1;
}
