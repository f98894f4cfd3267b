/*
 * Turns the bytes of a text file into UTF-8 and judges whether bytes are text at all. DecodeToUtf8
 * goes from the strongest evidence to the weakest: a byte order mark, valid UTF-8, the charset
 * given, the encoding libmagic sees, and at last windows-1252, which reads any byte. FromCharset
 * does the iconv conversions and fails only when iconv cannot open the charset, so unreadable
 * bytes become replacement characters and do not send the text on to the next guess.
 */
#include "libs/print/text_decode.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>

#include "libs/print/file_type.h"
#include "platform/text/text.h"

namespace print_text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// windows-1252 bytes 0x80..0x9F; 0 where it has none (read as ISO-8859-1).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Three bytes at most, which reaches U+FFFF: enough for a single byte or an entry of the 16-bit
// table. 0x20AC, the euro sign, becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string FromCp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (unsigned char b : bytes) {
        uint32_t c = b;
        if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80])
            c = kCp1252High[b - 0x80];
        AppendUtf8(out, c);
    }
    return out;
}

// Through iconv; false when it does not know the charset.
bool FromCharset(std::string_view bytes, const std::string& charset, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.clear();
    out.reserve(bytes.size() * 2);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char buffer[16384];
    while (inLeft > 0) {
        char* put = buffer;
        std::size_t room = sizeof buffer;
        std::size_t done = iconv(cd, &in, &inLeft, &put, &room);
        // Appended before the result is looked at: a call that stops early has still converted
        // everything up to that point.
        out.append(buffer, static_cast<std::size_t>(put - buffer));
        if (done != static_cast<std::size_t>(-1))
            continue;
        // Buffer full: in and inLeft already stand past what was converted, so the next round goes
        // on from there with an empty buffer.
        if (errno == E2BIG)
            continue;
        // A byte the charset cannot read, or a sequence cut at the end.
        out += kReplacement;
        ++in;
        --inLeft;
        // Back to the initial shift state, so that a stateful charset such as ISO-2022-JP starts
        // afresh after the skipped byte.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // With no input, iconv writes out what it still holds; some converters keep back a character
    // that might combine with the next.
    char* put = buffer;
    std::size_t room = sizeof buffer;
    iconv(cd, nullptr, nullptr, &put, &room);
    out.append(buffer, static_cast<std::size_t>(put - buffer));
    iconv_close(cd);
    return true;
}

std::string Normalized(std::string charset) {
    charset = AsciiLowered(charset);
    charset.erase(std::remove_if(charset.begin(), charset.end(),
                                 [](char c) { return c == '"' || c == '\'' || c == ' ' || c == '\t'; }),
                  charset.end());
    return charset;
}

bool IsLatin1Name(const std::string& c) {
    return c == "iso-8859-1" || c == "iso8859-1" || c == "latin1" || c == "l1" || c == "us-ascii" ||
           c == "ascii" || c == "windows-1252" || c == "cp1252" || c == "unknown-8bit" || c == "binary";
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        uint32_t min = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            min = 0x10000;
        } else {
            return false;
        }
        if (i + len > n)
            return false;
        // Keeps the lead byte's payload bits: the mask is 0x1F for len 2, 0x0F for 3 and 0x07 for
        // 4.
        uint32_t code = c & (0xFF >> (len + 1));
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char t = static_cast<unsigned char>(bytes[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (t & 0x3F);
        }
        // Forms that the lead byte alone lets through: E0 80 80 gives 0, below min; ED A0 80 gives
        // the surrogate 0xD800; F4 90 80 80 gives 0x110000.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string DecodeToUtf8(std::string_view bytes, const std::string& charset) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF" && IsValidUtf8(bytes.substr(3)))
        return std::string(bytes.substr(3));
    std::string out;
    if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
        const char* form = bytes[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE";
        if (FromCharset(bytes.substr(2), form, out))
            return out;
    }
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    const std::string given = Normalized(charset);
    // The bytes have already failed as UTF-8 here, so a charset that claims UTF-8 is passed over.
    if (!given.empty() && given != "utf-8" && given != "utf8") {
        if (IsLatin1Name(given))
            return FromCp1252(bytes);
        if (FromCharset(bytes, given, out))
            return out;
    }
    const std::string seen = Normalized(print_internal::BufferEncoding(bytes.substr(0, 65536)));
    if (seen == "utf-16le" || seen == "utf-16be") {
        if (FromCharset(bytes, seen, out))
            return out;
    }
    return FromCp1252(bytes);
}

bool LooksLikeText(std::string_view sample) {
    if (sample.size() >= 2 && (sample.substr(0, 2) == "\xFF\xFE" || sample.substr(0, 2) == "\xFE\xFF"))
        return true;
    // One control byte in a hundred is the limit: a sample of 250 bytes passes with 2 (200 <= 250)
    // and fails with 3. An empty sample passes.
    std::size_t controls = 0;
    for (unsigned char c : sample) {
        if (c == 0)
            return false;
        bool allowed = c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x1B;
        if ((c < 0x20 && !allowed) || c == 0x7F)
            ++controls;
    }
    // A stray control byte or two in a long text, never a binary's share.
    return controls * 100 <= sample.size();
}

std::string HtmlDeclaredCharset(std::string_view html) {
    std::string head = AsciiLowered(html.substr(0, 4096));
    std::size_t at = 0;
    // Each round moves at past the word just found, so the loop ends. A "charset" with no equals
    // sign or no name after it is skipped; charset = "UTF-8" yields utf-8.
    while ((at = head.find("charset", at)) != std::string::npos) {
        std::size_t i = at + 7;
        while (i < head.size() && (head[i] == ' ' || head[i] == '\t'))
            ++i;
        if (i >= head.size() || head[i] != '=') {
            at = i;
            continue;
        }
        ++i;
        while (i < head.size() && (head[i] == ' ' || head[i] == '"' || head[i] == '\''))
            ++i;
        std::size_t end = i;
        while (end < head.size() && (std::isalnum(static_cast<unsigned char>(head[end])) || head[end] == '-' ||
                                     head[end] == '_' || head[end] == ':' || head[end] == '.'))
            ++end;
        if (end > i)
            return head.substr(i, end - i);
        at = end;
    }
    return std::string();
}

}  // namespace print_text
