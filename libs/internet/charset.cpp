/*
 * Turns bytes in a named charset into UTF-8 with iconv. CharsetToUtf8 trusts a usable name first,
 * then checks whether the bytes are UTF-8 already, and only then reads them as windows-1252.
 */
#include "libs/internet/charset.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <cerrno>

#include "libs/internet/mime_init.h"

namespace {

// Each lead byte sets how many bytes follow and the smallest code that length may carry. The bytes
// C0 80 decode to 0, below the minimum 0x80, and are refused as an overlong form; surrogates and
// codes above 0x10FFFF are refused too.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        unsigned min;
        unsigned code;
        if ((c & 0xE0) == 0xC0) { extra = 1; min = 0x80; code = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; min = 0x800; code = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; min = 0x10000; code = c & 0x07; }
        else return false;
        // The last byte of the sequence must lie inside the text: a lone C3 at the end fails here,
        // before the loop reads past it.
        if (i + static_cast<std::size_t>(extra) >= text.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80) return false;
            code = (code << 6) | (d & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Blanks and quotes are dropped as well, so "\"UTF-8\" " becomes "utf-8".
CString Lower(std::string_view text) {
    CString out;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '"') continue;
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

// Converts with iconv; a byte that cannot be read becomes U+FFFD. False
// when the charset is unknown.
bool Convert(std::string_view bytes, const char* from, CString& out) {
    iconv_t cd = g_mime_iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    out.reserve(bytes.size() + bytes.size() / 2);
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char buffer[16384];
    while (in_left > 0) {
        char* dst = buffer;
        std::size_t dst_left = sizeof buffer;
        std::size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
        out.append(buffer, sizeof buffer - dst_left);
        if (rc != static_cast<std::size_t>(-1)) continue;
        // The buffer was full; iconv has moved in forward, so the next round goes on from there.
        if (errno == E2BIG) continue;
        out += "\xEF\xBF\xBD";
        if (errno == EINVAL) break;  // cut off at the end
        // Skipping a single byte lets reading resume at the next possible character, and the call
        // below puts the converter back in its initial state.
        ++in;
        --in_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    // With no input, iconv writes out whatever a stateful charset still holds back.
    iconv(cd, nullptr, nullptr, &dst, &dst_left);
    out.append(buffer, sizeof buffer - dst_left);
    g_mime_iconv_close(cd);
    return true;
}

}  // namespace

CString CharsetToUtf8(std::string_view bytes, std::string_view charset) {
    mimeInitialize();
    CString name = Lower(charset);
    // ASCII names say nothing about bytes above 0x7F, so they are treated like a missing name.
    bool vague = name.empty() || name == "us-ascii" || name == "ascii" || name == "ansi_x3.4-1968";
    if (!vague) {
        CString out;
        if (Convert(bytes, name.c_str(), out)) return out;
    }
    if (IsUtf8(bytes)) return CString(bytes);
    CString out;
    if (Convert(bytes, "windows-1252", out)) return out;
    return CString(bytes);
}
