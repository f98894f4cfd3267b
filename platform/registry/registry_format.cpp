/*
 * Turns a registry tree into lines of text and back, and tells whether a text is still as it was
 * written. FormatRegistry writes a "[key/path]" line for a key and one "k name=data" line per
 * value, then puts a check line with the length and hash of all that in front. ParseRegistry skips
 * the check line as a comment and counts the lines it cannot use, so it never verifies the hash.
 * CheckRegistryText does that separately, and a caller needs both results to know that a store is
 * whole.
 */
#include "platform/registry/registry_format.h"

#include <cstdint>
#include <sodium.h>

namespace platform {

namespace {

// Must stay lower case: the check line is compared as text, so other digits would make stores
// already written count as damaged. HexDigit takes both cases when reading data.
const char kHex[] = "0123456789abcdef";

void AppendHexByte(std::string& out, unsigned char c) {
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

// With is_name set, "=" is escaped as well, because the parser ends a name at the first "=". The
// name "a=b " becomes "a\x3db\x20", while the same text as data keeps its "=".
void AppendEscaped(std::string& out, std::string_view text, bool is_name) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters below; as unsigned they go out unchanged.
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // A trailing space is escaped so that editors that trim lines
            // cannot change the value.
            if (c < 0x20 || c == 0x7F || (is_name && c == '=') || (c == ' ' && i + 1 == text.size())) {
                out += "\\x";
                AppendHexByte(out, c);
            } else {
                out += static_cast<char>(c);
            }
        }
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Strict: an unknown or cut escape fails the whole text instead of being kept as it stands. out
// then holds the part decoded so far and must not be used.
bool Unescape(std::string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i == in.size())
            return false;
        switch (in[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            // Both digits must lie inside the text. In "\x41" i is 1 and the size 4, so 4 * 16 + 1
            // = 65 is added; "\x4" has size 3 and fails.
            if (i + 2 >= in.size())
                return false;
            int hi = HexDigit(in[i + 1]);
            int lo = HexDigit(in[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

bool ParseNumber(std::string_view text, uint32_t& number) {
    // Ten digits come to at most 9999999999, which n holds without overflow, so one test after the
    // loop is enough: 4294967295 passes and 4294967296 does not. Leading zeros count towards the
    // ten.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > UINT32_MAX)
        return false;
    number = static_cast<uint32_t>(n);
    return true;
}

bool ParseHex(std::string_view text, std::string& bytes) {
    // Two digits make a byte, so an odd count means a lost digit. Empty text is valid and gives no
    // bytes.
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = HexDigit(text[i]);
        int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Both markers begin with "#", which makes ParseRegistry pass over them. They are matched
// literally, so a change here makes existing stores fail the check.
constexpr std::string_view kCheckPrefix = "# Vellumo registry store, format 2, ";
constexpr std::string_view kLegacyLine = "# Vellumo registry store, format 1";

// The check line for the text that follows it, newline included.
std::string CheckLine(std::string_view rest) {
    // Lets libsodium pick its code for this processor; thread-safe.
    static const bool ready = sodium_init() >= 0;
    (void)ready;
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(rest.data()), rest.size(),
                       nullptr, 0);
    std::string line(kCheckPrefix);
    // The count and the hash cover only what follows the line, since the line cannot contain its
    // own hash.
    line += std::to_string(rest.size());
    line += " bytes, blake2b ";
    for (unsigned char c : digest)
        AppendHexByte(line, c);
    line += '\n';
    return line;
}

// AppendEscaped writes control characters as escapes, so a raw one, even a tab, shows that the
// line was changed elsewhere.
bool HasRawControl(std::string_view line) {
    for (char ch : line) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// One value line ("k Name=data") into value; false when it is not well formed.
bool ParseValueLine(std::string_view line, RegistryValue& value) {
    if (line.size() < 3 || line[1] != ' ')
        return false;
    // Searched before unescaping, so an escaped "=" in the name does not match. "s a\x3db=c=d"
    // gives the name "a=b" and the data "c=d".
    std::size_t eq = line.find('=', 2);
    if (eq == std::string_view::npos)
        return false;
    if (!Unescape(line.substr(2, eq - 2), value.name))
        return false;
    std::string_view data = line.substr(eq + 1);
    // ParseRegistry passes the same value for line after line, so what the last one left must be
    // cleared.
    value.number = 0;
    value.data.clear();
    switch (line[0]) {
    case 's':
        value.type = RegistryType::String;
        return Unescape(data, value.data);
    case 'n':
        value.type = RegistryType::Number;
        return ParseNumber(data, value.number);
    case 'b':
        value.type = RegistryType::Bytes;
        return ParseHex(data, value.data);
    default:
        return false;
    }
}

}  // namespace

std::string FormatRegistry(const RegistryTree& tree) {
    std::string out;
    tree.ForEachKey([&out](const std::string& path, const std::vector<RegistryValue>& values) {
        // An empty root key is left out; a tree with nothing else gives only the check line.
        if (path.empty() && values.empty())
            return;
        out += '[';
        // Key names never hold "\" or "/", so "/" can join them unescaped.
        std::size_t start = 0;
        while (true) {
            std::size_t sep = path.find('\\', start);
            // Each part is escaped by itself, so a space at the end of any part is kept. At the
            // last part sep is npos and substr takes all that remains: "Software\Vellumo" becomes
            // "[Software/Vellumo]".
            AppendEscaped(out, std::string_view(path).substr(start, sep - start), false);
            if (sep == std::string::npos)
                break;
            out += '/';
            start = sep + 1;
        }
        out += "]\n";
        for (const RegistryValue& v : values) {
            out += v.type == RegistryType::String ? "s " : v.type == RegistryType::Number ? "n " : "b ";
            AppendEscaped(out, v.name, true);
            out += '=';
            if (v.type == RegistryType::String) {
                AppendEscaped(out, v.data, false);
            } else if (v.type == RegistryType::Number) {
                out += std::to_string(v.number);
            } else {
                for (char c : v.data)
                    AppendHexByte(out, static_cast<unsigned char>(c));
            }
            out += '\n';
        }
    });
    // Comes last because it hashes the finished text. Equal trees must give equal text, as
    // UpdateRegistry compares the two to see whether anything changed.
    return CheckLine(out) + out;
}

RegistryCheck CheckRegistryText(std::string_view text) {
    const std::size_t end = text.find('\n');
    std::string_view first = text.substr(0, end);
    if (text.starts_with(kCheckPrefix)) {
        if (end == std::string_view::npos)
            return RegistryCheck::Damaged;
        std::string_view rest = text.substr(end + 1);
        // Building the line again and comparing it whole checks length, hash and spelling at once.
        // Converting the line endings is enough to fail it.
        return text.substr(0, end + 1) == CheckLine(rest) ? RegistryCheck::Intact : RegistryCheck::Damaged;
    }
    if (first.ends_with('\r'))
        first.remove_suffix(1);
    if (end != std::string_view::npos && first == kLegacyLine)
        return RegistryCheck::Legacy;
    // Text that starts without a comment has no check line to compare, so only its bad lines can
    // show damage.
    if (!text.empty() && text[0] != '#')
        return RegistryCheck::Legacy;
    // Reached by an empty text and by an unknown comment in front, such as a check line cut short
    // within its prefix.
    return RegistryCheck::Damaged;
}

RegistryTree ParseRegistry(std::string_view text, std::size_t* bad_lines) {
    RegistryTree tree;
    std::size_t bad = 0;
    bool in_key = false;
    std::string path;
    std::string unescaped;
    RegistryValue value;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            // Written lines always end with a newline: this one was cut off.
            ++bad;
            break;
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Accepts files saved with CRLF line ends. A carriage return belonging to a value is
        // written as an escape and is not lost here.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        if (HasRawControl(line)) {
            ++bad;
            continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 2 ||
                !Unescape(line.substr(1, line.size() - 2), unescaped) || !RegistryKeyPathFits(unescaped)) {
                // Values below a broken key line must not land elsewhere.
                in_key = false;
                ++bad;
                continue;
            }
            // Taken over only after all tests have passed, since unescaped may hold half a path
            // after a failure.
            path = unescaped;
            // Creating the key here keeps one that has no value lines.
            tree.CreateKey(path);
            in_key = true;
            continue;
        }
        // Also refuses values that come before the first key line.
        if (!in_key || !ParseValueLine(line, value)) {
            ++bad;
            continue;
        }
        tree.SetValue(path, value);
    }
    if (bad_lines)
        *bad_lines = bad;
    return tree;
}

}  // namespace platform
