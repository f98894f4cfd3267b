/*
 * Checks the one-call decoders for base64 and quoted-printable, the conversion of texts to UTF-8
 * and the splitting of address headers. Most of it is tables of an input and its exact expected
 * output, with SCOPED_TRACE naming the row that failed. The decoders are also run on encoded data
 * of several sizes, to test line lengths and large inputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "libs/internet/address.h"
#include "libs/internet/charset.h"
#include "libs/internet/decode.h"

namespace {

using namespace std::string_literals;

// The texts are std::string so that rows can hold NULs; clean is the return value expected, 1 for
// well-formed input and 0 where something had to be skipped or kept as it stood.
struct DecodeCase {
    const char* label;
    std::string in;
    std::string out;
    int clean;
};

TEST(DecodeBase64, Table) {
    // Damaged input still gives what can be saved: "aGVsbG8gd" decodes to "hello " from its two
    // full groups, and the lone 'd' is dropped with a 0.
    const DecodeCase cases[] = {
        {"plain", "aGVsbG8=", "hello", 1},
        {"no padding", "aGVsbG8", "hello", 1},
        {"two pads", "aGk=", "hi", 1},
        {"one byte", "YQ==", "a", 1},
        {"CRLF breaks", "aGVs\r\nbG8g\r\nd29y\r\nbGQ=\r\n", "hello world", 1},
        {"LF and blanks", "aGVs bG8g\n\td29ybGQ=", "hello world", 1},
        {"binary with NUL", "AAEC/w==", "\x00\x01\x02\xff"s, 1},
        {"garbage skipped", "aGV*sb!G8=", "hello", 0},
        {"joined blocks", "aGk=aGk=", "hihi", 1},
        {"lone trailing char", "aGVsbG8gd", "hello ", 0},
        {"empty", "", "", 1},
        {"only garbage", "!!!***", "", 0},
        {"stray padding", "====", "", 1},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The old content must be replaced, even when nothing decodes.
        std::string out = "old";
        EXPECT_EQ(cteDecodeBase64(c.in, out), c.clean);
        EXPECT_EQ(out, c.out);
        // The form that returns the text gives the same bytes but has no way to report unclean
        // input.
        EXPECT_EQ(cteDecodeBase64(c.in), c.out);
    }
}

TEST(DecodeQuotedPrintable, Table) {
    // An '=' at the very end counts as a soft break and is clean, whereas the half escape "=4" is
    // kept as text and is not.
    const DecodeCase cases[] = {
        {"hex both cases", "Gr=FC=df", "Gr\xfc\xdf", 1},
        {"soft break CRLF", "soft=\r\nbreak", "softbreak", 1},
        {"soft break LF", "soft=\nbreak", "softbreak", 1},
        {"soft break with blanks", "soft=  \r\nbreak", "softbreak", 1},
        {"hard breaks kept", "a\r\nb\nc", "a\r\nb\nc", 1},
        {"trailing blanks dropped", "a  \r\nb\t\nc ", "a\r\nb\nc", 1},
        {"inner blanks kept", "a  b", "a  b", 1},
        {"bad escape kept", "100=%", "100=%", 0},
        {"half escape at end", "x=4", "x=4", 0},
        {"equals at end", "end=", "end", 1},
        {"NUL and 8-bit pass", "a\x00\xe9"s, "a\x00\xe9"s, 1},
        {"encoded NUL", "=00", "\x00"s, 1},
        {"empty", "", "", 1},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string out = "old";
        EXPECT_EQ(cteDecodeQuotedPrintable(c.in, out), c.clean);
        EXPECT_EQ(out, c.out);
    }
}

TEST(DecodeBase64, RoundTripsEveryByteInLongLines) {
    std::string bytes;
    // The xor shuffles the 256 byte values differently in each round. In all there are 10240
    // bytes, one more than a multiple of three, so the last group needs padding.
    for (int round = 0; round < 40; ++round)
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b ^ round);
    std::string encoded = cteEncodeBase64(bytes);
    std::size_t start = 0;
    while (start < encoded.size()) {
        // The last line has to end with CRLF as well, or the search fails there.
        std::size_t end = encoded.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 76u);
        start = end + 2;
    }
    EXPECT_EQ(cteDecodeBase64(encoded), bytes);
}

// A large input must decode in one pass; quadratic appends would show up as
// a test that takes minutes.
TEST(DecodeBase64, LargeInputDecodes) {
    std::string bytes(8 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    EXPECT_EQ(cteDecodeBase64(cteEncodeBase64(bytes)), bytes);
    std::string qp;
    for (int i = 0; i < 200000; ++i) qp += "line =3D=C3=A9 soft=\r\n";
    // Each repeat decodes to 13 bytes: "line " is 5, the '=' 1, the two escapes 2, and " soft" 5,
    // while the soft break leaves nothing.
    EXPECT_EQ(cteDecodeQuotedPrintable(qp).size(), 200000u * 13);
}

TEST(Charset, ToUtf8) {
    struct Case {
        std::string in;
        const char* charset;
        std::string out;
    };
    // Charset names match in either case. Text with an empty, unknown or ASCII charset is still
    // read: valid UTF-8 stays as it is, and a lone \xe9 is taken as a Western single byte. Where
    // utf-8 is named, a bad byte becomes the replacement character U+FFFD instead.
    const Case cases[] = {
        {"Gr\xfc\xdf" "e", "iso-8859-1", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"Gr\xfc\xdf" "e", "ISO-8859-1", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"\x80 euro", "windows-1252", "\xE2\x82\xAC euro"},
        {"caf\xC3\xA9", "utf-8", "caf\xC3\xA9"},
        {"caf\xC3\xA9", "", "caf\xC3\xA9"},
        {"caf\xe9", "", "caf\xC3\xA9"},
        {"caf\xe9", "us-ascii", "caf\xC3\xA9"},
        {"caf\xe9", "x-unknown-charset", "caf\xC3\xA9"},
        {"bad \xff utf8", "utf-8", "bad \xEF\xBF\xBD utf8"},
        {"a\x00" "b"s, "iso-8859-1", "a\x00" "b"s},
        {"\xcf\xf0\xe8\xe2\xe5\xf2", "windows-1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(CharsetToUtf8(c.in, c.charset), c.out);
    }
}

TEST(Addresses, MailboxesOfAHeaderText) {
    struct Case {
        const char* text;
        std::vector<std::string> addresses;
    };
    // Semicolons separate like commas, group names and comments fall away, and a word without an
    // '@' still counts as an address.
    const Case cases[] = {
        {"ann@example.org", {"ann@example.org"}},
        {"Ann Example <ann@example.org>", {"ann@example.org"}},
        {"a@x.org, b@y.org; c@z.org", {"a@x.org", "b@y.org", "c@z.org"}},
        {"\"Doe, John\" <jd@x.org>, Ann <ann@x.org>", {"jd@x.org", "ann@x.org"}},
        // An unquoted comma in a display name does not make a mailbox of it.
        {"Doe, John <jd@x.org>", {"jd@x.org"}},
        {"Doe, John <jd@x.org>, Ann <ann@x.org>", {"jd@x.org", "ann@x.org"}},
        {"Smith, Jr., Bob <bob@x.org>; c@z.org", {"bob@x.org", "c@z.org"}},
        {"jd@x.org (John, Doe)", {"jd@x.org"}},
        {"team: a@x.org, b@x.org;", {"a@x.org", "b@x.org"}},
        {"undisclosed-recipients:;", {}},
        {"<@relay.org:user@host.org>", {"user@host.org"}},
        {" , ;; ", {}},
        {"", {}},
        {"john", {"john"}},
        {"Zo\xC3\xAB <zoe@x.org>", {"zoe@x.org"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MailboxAddresses(c.text), c.addresses);
    }
    // Only the first mailbox is returned, without its display name.
    EXPECT_EQ(BareAddress("Ann <ann@x.org>, b@y.org"), "ann@x.org");
    EXPECT_EQ(BareAddress("Doe, John <jd@x.org>"), "jd@x.org");
    // Unlike MailboxAddresses, the entries keep their display names, and the unquoted comma does
    // not split one. The extra parentheses stop the macro from splitting its arguments at the
    // commas inside the braces.
    EXPECT_EQ(SplitAddresses("Doe, John <jd@x.org>, b@y.org"), (std::vector<CString>{"Doe, John <jd@x.org>", "b@y.org"}));
    EXPECT_EQ(BareAddress(""), "");
}

}  // namespace
