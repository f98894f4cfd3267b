#include "libs/internet/decode.h"

#include <array>

namespace {

constexpr signed char kPad = -2;
constexpr signed char kBlank = -3;
constexpr signed char kOther = -1;

constexpr std::array<signed char, 256> MakeBase64Table() {
    std::array<signed char, 256> t{};
    for (auto& v : t) v = kOther;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    t['='] = kPad;
    t[' '] = t['\t'] = t['\r'] = t['\n'] = kBlank;
    return t;
}
constexpr auto kBase64 = MakeBase64Table();

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int cteDecodeBase64(std::string_view src, CString& dest) {
    dest.assign(src.size() / 4 * 3 + 3, '\0');
    char* out = dest.data();  // a plain pointer: writes through it cannot touch the string's own fields
    bool clean = true;
    unsigned group = 0;  // sextets collected so far
    int count = 0;
    auto flush = [&]() {
        // A partial group gives the bytes its sextets hold completely.
        if (count == 2) {
            *out++ = static_cast<char>(group >> 4);
        } else if (count == 3) {
            *out++ = static_cast<char>(group >> 10);
            *out++ = static_cast<char>(group >> 2);
        } else if (count == 1) {
            clean = false;
        }
        group = 0;
        count = 0;
    };
    const auto* p = reinterpret_cast<const unsigned char*>(src.data());
    const auto* end = p + src.size();
    while (p < end) {
        // Whole groups of four letters are nearly all of a body: take them
        // in one step, and anything else one character at a time below.
        if (count == 0 && end - p >= 4) {
            int a = kBase64[p[0]], b = kBase64[p[1]], c = kBase64[p[2]], d = kBase64[p[3]];
            if ((a | b | c | d) >= 0) {
                unsigned whole = (unsigned(a) << 18) | (unsigned(b) << 12) | (unsigned(c) << 6) | unsigned(d);
                out[0] = static_cast<char>(whole >> 16);
                out[1] = static_cast<char>(whole >> 8);
                out[2] = static_cast<char>(whole);
                out += 3;
                p += 4;
                continue;
            }
        }
        signed char v = kBase64[*p++];
        if (v >= 0) {
            group = (group << 6) | static_cast<unsigned>(v);
            if (++count == 4) {
                *out++ = static_cast<char>(group >> 16);
                *out++ = static_cast<char>(group >> 8);
                *out++ = static_cast<char>(group);
                group = 0;
                count = 0;
            }
        } else if (v == kPad) {
            flush();
        } else if (v == kOther) {
            clean = false;
        }
    }
    flush();
    dest.resize(static_cast<std::size_t>(out - dest.data()));
    return clean ? 1 : 0;
}

CString cteDecodeBase64(std::string_view src) {
    CString out;
    cteDecodeBase64(src, out);
    return out;
}

int cteDecodeQuotedPrintable(std::string_view src, CString& dest) {
    dest.assign(src.size(), '\0');
    std::size_t out = 0;
    bool clean = true;
    const std::size_t n = src.size();
    std::size_t i = 0;
    while (i < n) {
        char c = src[i];
        if (c == '=') {
            if (i + 2 < n && HexValue(src[i + 1]) >= 0 && HexValue(src[i + 2]) >= 0) {
                dest[out++] = static_cast<char>(HexValue(src[i + 1]) * 16 + HexValue(src[i + 2]));
                i += 3;
                continue;
            }
            // A soft line break: "=", perhaps blanks, then the line end.
            std::size_t j = i + 1;
            while (j < n && IsBlank(src[j])) ++j;
            if (j == n) {
                i = j;
                continue;
            }
            if (src[j] == '\n') {
                i = j + 1;
                continue;
            }
            if (src[j] == '\r' && j + 1 < n && src[j + 1] == '\n') {
                i = j + 2;
                continue;
            }
            clean = false;
            dest[out++] = c;
            ++i;
        } else if (IsBlank(c)) {
            // Blanks at the end of a line were added in transport.
            std::size_t j = i;
            while (j < n && IsBlank(src[j])) ++j;
            bool at_line_end = j == n || src[j] == '\n' || (src[j] == '\r' && j + 1 < n && src[j + 1] == '\n');
            if (!at_line_end) {
                for (std::size_t k = i; k < j; ++k) dest[out++] = src[k];
            }
            i = j;
        } else {
            dest[out++] = c;
            ++i;
        }
    }
    dest.resize(out);
    return clean ? 1 : 0;
}

CString cteDecodeQuotedPrintable(std::string_view src) {
    CString out;
    cteDecodeQuotedPrintable(src, out);
    return out;
}

CString cteEncodeBase64(std::string_view src) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    CString out;
    out.reserve((src.size() + 2) / 3 * 4 + (src.size() / 57 + 1) * 2);
    std::size_t line = 0;
    for (std::size_t i = 0; i < src.size(); i += 3) {
        unsigned b0 = static_cast<unsigned char>(src[i]);
        unsigned b1 = i + 1 < src.size() ? static_cast<unsigned char>(src[i + 1]) : 0;
        unsigned b2 = i + 2 < src.size() ? static_cast<unsigned char>(src[i + 2]) : 0;
        unsigned group = (b0 << 16) | (b1 << 8) | b2;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += i + 1 < src.size() ? kAlphabet[(group >> 6) & 63] : '=';
        out += i + 2 < src.size() ? kAlphabet[group & 63] : '=';
        line += 4;
        if (line == 76) {
            out += "\r\n";
            line = 0;
        }
    }
    if (line > 0) out += "\r\n";
    return out;
}
