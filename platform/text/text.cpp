#include "platform/text/text.h"

namespace {
char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::string CutText(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes)
        return std::string(text);
    std::size_t end = max_bytes;
    // Step back over continuation bytes to the lead byte of the cut sequence,
    // then drop that whole sequence.
    while (end > 0 && IsContinuation(static_cast<unsigned char>(text[end])))
        --end;
    return std::string(text.substr(0, end));
}

std::optional<std::size_t> FindNoCase(std::string_view text, std::string_view pattern) {
    if (text.empty() || pattern.empty() || pattern.size() > text.size())
        return std::nullopt;
    for (std::size_t i = 0; i + pattern.size() <= text.size(); ++i) {
        std::size_t j = 0;
        while (j < pattern.size() && FoldAscii(text[i + j]) == FoldAscii(pattern[j]))
            ++j;
        if (j == pattern.size())
            return i;
    }
    return std::nullopt;
}
