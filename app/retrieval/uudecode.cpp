/*
 * Decodes the first uuencoded block of a body in one forward pass over its lines. Lines are
 * skipped until ParseBeginLine accepts one; from then on each goes to DecodeLine, which appends to
 * the block's bytes until it meets a zero count. Damaged data raises no error: the caller gets
 * whatever could be decoded.
 */
#include "app/retrieval/uudecode.h"

#include "platform/text/text.h"

#include <algorithm>

namespace {

constexpr std::size_t kMaxName = 259;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A begin line as "begin %o %s" reads it: the word, any white space, an octal
// number (optionally signed), white space, and a word as the name.
bool ParseBeginLine(std::string_view line, std::string& name) {
    // Must stand at the very start of the line, in lower case.
    constexpr std::string_view kBegin = "begin";
    if (line.substr(0, kBegin.size()) != kBegin)
        return false;
    std::size_t i = kBegin.size();
    while (i < line.size() && IsSpace(line[i]))
        ++i;
    if (i < line.size() && (line[i] == '+' || line[i] == '-'))
        ++i;
    std::size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '7')
        ++i;
    if (i == digits)
        return false;
    while (i < line.size() && IsSpace(line[i]))
        ++i;
    std::size_t start = i;
    while (i < line.size() && !IsSpace(line[i]))
        ++i;
    if (i == start)
        return false;
    // The name ends at the first white space: "begin 644 my file.txt" gives "my".
    name = CutText(line.substr(start, i - start), kMaxName);
    return true;
}

// Maps any character to 0..63 and never fails: 'M' (77) gives 45, while both space (32) and '`'
// (96) give 0.
unsigned Sextet(char c) {
    return (static_cast<unsigned>(static_cast<unsigned char>(c)) - 32u) & 63u;
}

// Appends the bytes of one data line; false when its count is 0 (end of block).
bool DecodeLine(std::string_view line, std::string& out) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // A blank line inside the block is passed over and does not end it.
    if (line.empty())
        return true;
    std::size_t count = Sextet(line[0]);
    if (count == 0)
        return false;
    std::string_view data = line.substr(1);
    // Only whole groups of four are read, which keeps the indexes below in range; a line shorter
    // than its count yields fewer bytes.
    std::size_t groups = data.size() / 4;
    for (std::size_t g = 0; g < groups && count > 0; ++g) {
        unsigned c1 = Sextet(data[g * 4]);
        unsigned c2 = Sextet(data[g * 4 + 1]);
        unsigned c3 = Sextet(data[g * 4 + 2]);
        unsigned c4 = Sextet(data[g * 4 + 3]);
        // For "#0V%T" the count is 3 and the sextets are 16, 54, 5, 52, giving 67, 97, 116: "Cat".
        const unsigned char bytes[3] = {
            static_cast<unsigned char>(c1 * 4 + c2 / 16),
            static_cast<unsigned char>((c2 & 15) * 16 + c3 / 4),
            static_cast<unsigned char>((c3 & 3) * 64 + c4),
        };
        // The count drops the padding of the last group: with 1 left, only its first byte is kept.
        for (int b = 0; b < 3 && count > 0; ++b, --count)
            out.push_back(static_cast<char>(bytes[b]));
    }
    return true;
}

}  // namespace

UudecodedBlock DecodeUuencodedBlock(std::string_view body) {
    UudecodedBlock block;
    std::size_t pos = 0;
    while (pos < body.size()) {
        std::size_t end = body.find('\n', pos);
        if (end == std::string_view::npos)
            end = body.size();
        std::string_view line = body.substr(pos, end - pos);
        // After a last line without a line break this is one past the end, hence the std::min
        // below, which stops the subtraction from wrapping.
        pos = end + 1;
        if (!block.found) {
            if (ParseBeginLine(line, block.name)) {
                block.found = true;
                // A line of 61 characters gives 45 bytes.
                block.bytes.reserve((body.size() - std::min(pos, body.size())) * 3 / 4);
            }
            continue;
        }
        if (!DecodeLine(line, block.bytes))
            break;
    }
    return block;
}
