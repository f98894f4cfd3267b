#include "platform/text/text.h"

namespace {
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::string CutText(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes)
        return std::string(text);
    // A sequence is at most four bytes: the lead byte of one that the cut
    // splits is at most three bytes back. Drop that sequence whole. Bytes that
    // are no such sequence (stray continuation bytes) are cut where asked, so
    // a cut never takes more than three bytes off.
    std::size_t lead = max_bytes;
    while (lead > 0 && max_bytes - lead < 3 && IsContinuation(static_cast<unsigned char>(text[lead])))
        --lead;
    const unsigned char first = static_cast<unsigned char>(text[lead]);
    const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (lead < max_bytes && first >= 0xC0 && lead + length > max_bytes)
        return std::string(text.substr(0, lead));
    return std::string(text.substr(0, max_bytes));
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string AsciiLowered(std::string_view text) {
    std::string folded(text);
    for (char& c : folded)
        c = AsciiLower(c);
    return folded;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::optional<std::size_t> FindNoCase(std::string_view text, std::string_view pattern) {
    if (text.empty() || pattern.empty() || pattern.size() > text.size())
        return std::nullopt;
    for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < pattern.size() && AsciiLower(text[i + j]) == AsciiLower(pattern[j]))
            ++j;
        if (j == pattern.size())
            return i;
    }
    return std::nullopt;
}
