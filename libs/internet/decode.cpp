/*
 * Decodes base64 and quoted-printable text that may arrive in pieces, and encodes base64 in lines.
 * Each decoder keeps an unfinished group or escape in its members between calls to Feed, so a
 * piece may end anywhere; Finish must follow the last piece to settle what is held back. Damaged
 * input is still decoded as far as possible, and Finish then returns 0 instead of 1. The cteDecode
 * functions run that sequence over a whole text.
 */
#include "libs/internet/decode.h"

#include <array>

namespace {

// The markers are negative so that one test, v >= 0, tells a base64 letter from anything else.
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

// Appends to dest, which is first enlarged to an upper bound and cut to the written length at the
// end. Three letters carried in and five new ones reserve 9 bytes and use 6. The members are
// worked on as local copies and stored back last.
void Base64Decoder::Feed(std::string_view src, CString& dest) {
    const std::size_t before = dest.size();
    // Room for every byte the piece can complete, with a group carried in.
    dest.resize(before + (src.size() + 3) / 4 * 3 + 3);
    char* out = dest.data() + before;  // a plain pointer: writes through it cannot touch the string's own fields
    unsigned group = group_;
    int count = count_;
    bool clean = clean_;
    auto flush = [&]() {
        // A partial group gives the bytes its sextets hold completely.
        if (count == 2) {
            *out++ = static_cast<char>(group >> 4);
        } else if (count == 3) {
            *out++ = static_cast<char>(group >> 10);
            *out++ = static_cast<char>(group >> 2);
        } else if (count == 1) {
            // One letter holds 6 bits, too few for a byte, so it is dropped and the input counts
            // as damaged.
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
            // The OR is negative as soon as one of the four is, so a single test covers them.
            // "TWFu" gives 19, 22, 5 and 46, which join to 0x4D616E, "Man".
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
            // In "QQ==" the two letters make 16 * 64 + 16 = 1040, and shifted right by 4 that is
            // 65, "A". The second "=" finds an empty group and adds nothing. Letters after the
            // padding start a new group, so joined base64 texts decode one after the other.
            flush();
        } else if (v == kOther) {
            // Foreign characters are skipped but remembered; blanks and line ends match no branch
            // and leave the result unmarked.
            clean = false;
        }
    }
    dest.resize(static_cast<std::size_t>(out - dest.data()));
    group_ = group;
    count_ = count;
    clean_ = clean;
}

int Base64Decoder::Finish(CString& dest) {
    // The end of the body ends a group as "=" does.
    Feed("=", dest);
    return clean_ ? 1 : 0;
}

// The output is cleared before decoding, so src must not be a view into dest.
int cteDecodeBase64(std::string_view src, CString& dest) {
    dest.clear();
    Base64Decoder decoder;
    decoder.Feed(src, dest);
    return decoder.Finish(dest);
}

CString cteDecodeBase64(std::string_view src) {
    CString out;
    cteDecodeBase64(src, out);
    return out;
}

// A return means that c has been used up or is being held back; a break sends it on to the code
// after the switch, which treats it as the start of something new. Blanks are held because only
// what follows shows whether they end a line.
void QuotedPrintableDecoder::Step(char c, CString& dest) {
    // Whatever is held back is settled by c; then c is read afresh.
    switch (state_) {
    case State::kText:
        break;
    case State::kBlanks:
        if (IsBlank(c)) {
            blanks_ += c;
            return;
        }
        if (c == '\r') {
            state_ = State::kBlanksCr;
            return;
        }
        // A bare "\n" drops the blanks too, and is then added as ordinary text below.
        if (c != '\n') dest += blanks_;  // blanks at a line end were added in transport
        blanks_.clear();
        break;
    case State::kBlanksCr:
        if (c == '\n') {
            dest += "\r\n";
            blanks_.clear();
            state_ = State::kText;
            return;
        }
        // The "\r" did not belong to a line end, so the blanks before it were content and both are
        // given back.
        dest += blanks_;
        dest += '\r';
        blanks_.clear();
        break;
    case State::kEquals:
        if (HexValue(c) >= 0) {
            hex_ = c;
            state_ = State::kEqualsHex;
            return;
        }
        if (IsBlank(c)) {
            blanks_ = c;
            state_ = State::kEqualsBlanks;
            return;
        }
        if (c == '\r') {
            state_ = State::kEqualsCr;
            return;
        }
        state_ = State::kText;
        if (c == '\n') return;  // a soft line break
        clean_ = false;
        dest += '=';
        break;
    case State::kEqualsHex:
        state_ = State::kText;
        if (HexValue(c) >= 0) {
            // "=C3" gives 12 * 16 + 3 = 195. Small hex letters are accepted as well.
            dest += static_cast<char>(HexValue(hex_) * 16 + HexValue(c));
            return;
        }
        // Not an escape after all: "=4G" comes out unchanged, with the G handled below.
        clean_ = false;
        dest += '=';
        dest += hex_;
        break;
    // Blanks between "=" and the line end are allowed for: the line is still joined to the next,
    // and they vanish with the break.
    case State::kEqualsBlanks:
        if (IsBlank(c)) {
            blanks_ += c;
            return;
        }
        if (c == '\r') {
            state_ = State::kEqualsBlanksCr;
            return;
        }
        state_ = State::kText;
        if (c == '\n') {
            blanks_.clear();
            return;
        }
        clean_ = false;
        dest += '=';
        dest += blanks_;
        blanks_.clear();
        break;
    // Both states share this code because blanks_ is empty when "\r" directly followed the "=".
    case State::kEqualsCr:
    case State::kEqualsBlanksCr:
        state_ = State::kText;
        if (c == '\n') {
            blanks_.clear();
            return;
        }
        clean_ = false;
        dest += '=';
        dest += blanks_;
        dest += '\r';
        blanks_.clear();
        break;
    }
    state_ = State::kText;
    if (c == '=') {
        state_ = State::kEquals;
    } else if (IsBlank(c)) {
        blanks_ = c;
        state_ = State::kBlanks;
    } else {
        dest += c;
    }
}

// Only "=", blanks and characters met while something is held back go through Step; the rest is
// appended in whole runs.
void QuotedPrintableDecoder::Feed(std::string_view src, CString& dest) {
    std::size_t i = 0;
    while (i < src.size()) {
        if (state_ == State::kText) {
            // Plain text goes through in runs.
            std::size_t j = i;
            while (j < src.size() && src[j] != '=' && !IsBlank(src[j])) ++j;
            dest.append(src.data() + i, j - i);
            i = j;
            // The run may have reached the end, where there is no character left for Step.
            if (i == src.size()) break;
        }
        Step(src[i++], dest);
    }
}

// A "\r" held at the end is kept as text, since no "\n" can follow it any more. An escape cut
// after one hex digit is written as it came and marks the input as damaged.
void QuotedPrintableDecoder::Settle(CString& dest) {
    // The body ends here: what was held back is decided as at its end.
    switch (state_) {
    case State::kText:
    case State::kBlanks:        // blanks at the end are dropped
    case State::kEquals:        // "=" at the end joins nothing
    case State::kEqualsBlanks:
        break;
    case State::kBlanksCr:
        dest += blanks_;
        dest += '\r';
        break;
    case State::kEqualsHex:
        clean_ = false;
        dest += '=';
        dest += hex_;
        break;
    case State::kEqualsCr:
    case State::kEqualsBlanksCr:
        clean_ = false;
        dest += '=';
        dest += blanks_;
        dest += '\r';
        break;
    }
    blanks_.clear();
    state_ = State::kText;
}

int QuotedPrintableDecoder::Finish(CString& dest) {
    Settle(dest);
    return clean_ ? 1 : 0;
}

int cteDecodeQuotedPrintable(std::string_view src, CString& dest) {
    dest.clear();
    // Decoding does not lengthen the text, so the source size is enough room.
    dest.reserve(src.size());
    QuotedPrintableDecoder decoder;
    decoder.Feed(src, dest);
    return decoder.Finish(dest);
}

CString cteDecodeQuotedPrintable(std::string_view src) {
    CString out;
    cteDecodeQuotedPrintable(src, out);
    return out;
}

// 57 bytes fill a line of 76 letters. Missing bytes of the last group count as zero and their
// letters are replaced by "=": the single byte "A" gives "QQ==" and a line end.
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
    // A full last line already has its line end; this serves a shorter one. Empty input gives an
    // empty text.
    if (line > 0) out += "\r\n";
    return out;
}
