/*
 * Checks that the streaming decoders give the same bytes and the same clean flag however a body is
 * cut into pieces. Two plain reference decoders that see the whole text at once set the expected
 * result, and InPieces runs a streaming decoder over the same text with Feed for each piece and
 * Finish at the end. Short tricky texts are tried with every possible set of cuts, random texts
 * with random cuts, and long bodies with fixed piece sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "libs/internet/decode.h"

namespace {

using namespace std::string_literals;

// The decoders as they were before they could take a body in pieces,
// character by character: what every way of cutting a body must still give.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Collects six bits per letter and writes three bytes for every four letters. Blanks and line
// breaks are passed over, other foreign characters are skipped but make the result unclean.
int ReferenceBase64(const std::string& src, std::string& dest) {
    dest.clear();
    bool clean = true;
    unsigned group = 0;
    int count = 0;
    auto flush = [&] {
        if (count == 2) {
            // Two letters hold 12 bits, of which the top 8 are the byte: "YQ" is 24 and 16, so 24
            // * 64 + 16 = 1552, and 1552 >> 4 is 97, an 'a'.
            dest += static_cast<char>(group >> 4);
        } else if (count == 3) {
            // Three letters hold 18 bits, that is two bytes and two spare bits: "aGk" gives "hi".
            dest += static_cast<char>(group >> 10);
            dest += static_cast<char>(group >> 2);
        } else if (count == 1) {
            // One letter carries only six bits, too few for a byte, so it is dropped and reported.
            clean = false;
        }
        group = 0;
        count = 0;
    };
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (char ch : src) {
        std::size_t v = kAlphabet.find(ch);
        if (v != std::string::npos) {
            group = (group << 6) | static_cast<unsigned>(v);
            if (++count == 4) {
                dest += static_cast<char>(group >> 16);
                dest += static_cast<char>(group >> 8);
                dest += static_cast<char>(group);
                group = 0;
                count = 0;
            }
        } else if (ch == '=') {
            // Padding ends a group but not the text, so "aGk=aGk=" gives "hihi". A further '='
            // finds an empty group and changes nothing.
            flush();
        } else if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n') {
            clean = false;
        }
    }
    // Text without padding still has its last group waiting here.
    flush();
    return clean ? 1 : 0;
}

// Walks the text with free look-ahead, which a decoder fed in pieces does not have. "==41=4="
// becomes "=A=4" and is unclean: the first '=' stands for itself, "=41" is 'A', "=4=" is no
// escape, and the last '=' counts as a soft break.
int ReferenceQuotedPrintable(const std::string& src, std::string& dest) {
    dest.clear();
    bool clean = true;
    const std::size_t n = src.size();
    std::size_t i = 0;
    while (i < n) {
        char c = src[i];
        if (c == '=') {
            if (i + 2 < n && HexValue(src[i + 1]) >= 0 && HexValue(src[i + 2]) >= 0) {
                dest += static_cast<char>(HexValue(src[i + 1]) * 16 + HexValue(src[i + 2]));
                i += 3;
                continue;
            }
            std::size_t j = i + 1;
            while (j < n && IsBlank(src[j])) ++j;
            // An '=' with nothing but blanks up to the end is a soft break, and the result stays
            // clean.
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
            // Only the '=' is taken over; the characters after it are scanned afresh, since an
            // escape may begin right there.
            dest += c;
            ++i;
        } else if (IsBlank(c)) {
            std::size_t j = i;
            while (j < n && IsBlank(src[j])) ++j;
            // Blanks vanish before LF, CRLF or the end of the text. A CR alone is no line end: in
            // "  \r  \n" the first two blanks stay and the last two go.
            bool at_line_end = j == n || src[j] == '\n' || (src[j] == '\r' && j + 1 < n && src[j + 1] == '\n');
            if (!at_line_end) dest.append(src, i, j - i);
            i = j;
        } else {
            dest += c;
            ++i;
        }
    }
    return clean ? 1 : 0;
}

// Bytes and clean flag are compared together, so a right text with a wrong flag is a mismatch too.
struct Outcome {
    std::string bytes;
    int clean;
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "clean " << o.clean << ", bytes " << testing::PrintToString(o.bytes);
}

// Feeds src cut at the given offsets (ascending, inside src).
template <class Decoder>
Outcome InPieces(const std::string& src, const std::vector<std::size_t>& cuts) {
    Decoder decoder;
    Outcome out;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        // Two equal cuts give an empty piece, which must change nothing.
        decoder.Feed(std::string_view(src).substr(from, cut - from), out.bytes);
        from = cut;
    }
    decoder.Feed(std::string_view(src).substr(from), out.bytes);
    // Finish also gets the output because some input can be settled only at the end: "=4" might
    // still become "=41", so its characters have to come out here.
    out.clean = decoder.Finish(out.bytes);
    return out;
}

Outcome ReferenceOf(int (*reference)(const std::string&, std::string&), const std::string& src) {
    Outcome out;
    out.clean = reference(src, out.bytes);
    return out;
}

// Texts where the decoders have to look ahead: escapes, soft breaks with
// and without blanks, blanks before line ends, CR alone, padding, garbage.
const std::vector<std::string> kQuotedPrintableTexts = {
    "a=3Db=\r\nc",  "x =\r\n y",  "t \t\r\nu",   "=4",         "=4x=",       "= \t \r\n",   "=\r=\n",
    "= \rz=\r",     "  \r  \n",   "==41=4=",     "q=  x\r\n",  "=C3=A9 \t",  "a\r\r\n \r", "=\r\n=\n=",
    "\x00=00 \x00"s, "= \t\r",    "ab \t=",      "=a=Fg=fG",   "\t=\t\r\n"};
const std::vector<std::string> kBase64Texts = {
    "aGVsbG8=",   "aGk=aGk=",  "aGVs\r\nbG8g", "YQ==YQ", "a*GV!s=b", "aGVsbG8gd", "====",
    "QU J\tD\nRA", "Q=U=J=D",  "/+/+\r\n+/=",   "A",      "AB=CD",    "!!YWJj!!",  "YW Jj ZA"};

// Every way of cutting each text into pieces (every subset of the offsets).
template <class Decoder>
void EveryCutMatches(const std::vector<std::string>& texts, int (*reference)(const std::string&, std::string&)) {
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const Outcome want = ReferenceOf(reference, text);
        // Only the places between two characters count, since cuts at either end would merely add
        // empty pieces. Sixteen places already make 65536 sets of cuts.
        const std::size_t inner = text.empty() ? 0 : text.size() - 1;
        ASSERT_LE(inner, 16u) << "keep the texts short: every subset of cuts is tried";
        for (unsigned mask = 0; mask < (1u << inner); ++mask) {
            std::vector<std::size_t> cuts;
            // Bit k stands for a cut after character k + 1, so mask 5 cuts at offsets 1 and 3.
            for (std::size_t k = 0; k < inner; ++k)
                if (mask & (1u << k)) cuts.push_back(k + 1);
            ASSERT_EQ(InPieces<Decoder>(text, cuts), want) << "cut mask " << mask;
        }
    }
}

TEST(DecodeInPieces, QuotedPrintableEveryCutOfTrickyTexts) {
    EveryCutMatches<QuotedPrintableDecoder>(kQuotedPrintableTexts, ReferenceQuotedPrintable);
}

TEST(DecodeInPieces, Base64EveryCutOfTrickyTexts) {
    EveryCutMatches<Base64Decoder>(kBase64Texts, ReferenceBase64);
}

// Random texts over small alphabets (so the awkward characters meet often),
// cut at random places, some pieces empty.
template <class Decoder>
void RandomCutsMatch(const std::string& alphabet, int (*reference)(const std::string&, std::string&),
                     int (*one_call)(std::string_view, CString&)) {
    // A fixed seed makes a failing text come up again on the next run.
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 300, '\0');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        std::vector<std::size_t> cuts(random() % 12);
        // An offset may be 0 or the full length, which gives empty first or last pieces.
        for (std::size_t& cut : cuts) cut = text.empty() ? 0 : random() % (text.size() + 1);
        // InPieces needs ascending offsets; with a smaller one after a larger one, cut - from
        // would wrap round and bytes would be fed twice.
        std::sort(cuts.begin(), cuts.end());

        const Outcome want = ReferenceOf(reference, text);
        Outcome whole;
        // Old content in the output shows whether the one-call decoder replaces it, as it must.
        whole.bytes = "left over";
        whole.clean = one_call(text, whole.bytes);
        ASSERT_EQ(whole, want) << testing::PrintToString(text);
        ASSERT_EQ(InPieces<Decoder>(text, cuts), want) << testing::PrintToString(text);
    }
}

TEST(DecodeInPieces, QuotedPrintableRandomTextsAndCuts) {
    RandomCutsMatch<QuotedPrintableDecoder>("=  \t\r\n\r\naF09gx\x00\xff"s, ReferenceQuotedPrintable,
                                            cteDecodeQuotedPrintable);
}

TEST(DecodeInPieces, Base64RandomTextsAndCuts) {
    // The many A's thin out padding and garbage, so that full groups of four still occur.
    RandomCutsMatch<Base64Decoder>("ABCDabcd0189+/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA===  \r\n*!\x00"s, ReferenceBase64,
                                   cteDecodeBase64);
}

// A long body in pieces of a fixed size, the way attachments are read: the
// groups and escapes that straddle a piece end come out whole.
TEST(DecodeInPieces, LongBodiesInFixedPieces) {
    std::mt19937 random(7);
    std::string bytes(300000, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const std::string base64 = cteEncodeBase64(bytes);
    std::string qp;
    const char* shapes[] = {"=C3=A9", "word ", "=\r\n", "tail \t\r\n", "=3D", "plain", "= \r\n", "\n"};
    while (qp.size() < 300000) qp += shapes[random() % 8];

    // Size 1 cuts everywhere, and 7 shares no factor with a group's four letters, so the cuts
    // drift through the groups.
    for (std::size_t piece : {1u, 7u, 4096u, 65537u}) {
        SCOPED_TRACE(piece);
        std::vector<std::size_t> base64_cuts, qp_cuts;
        for (std::size_t at = piece; at < base64.size(); at += piece) base64_cuts.push_back(at);
        for (std::size_t at = piece; at < qp.size(); at += piece) qp_cuts.push_back(at);
        // Base64 must give back the source bytes. The quoted-printable text was never encoded from
        // anything, so its expected result comes from the reference decoder.
        EXPECT_EQ(InPieces<Base64Decoder>(base64, base64_cuts), (Outcome{bytes, 1}));
        EXPECT_EQ(InPieces<QuotedPrintableDecoder>(qp, qp_cuts), ReferenceOf(ReferenceQuotedPrintable, qp));
    }
}

}  // namespace
