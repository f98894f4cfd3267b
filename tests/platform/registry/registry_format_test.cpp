/*
 * Checks the text form of a registry tree from both sides: what the formatter writes must parse
 * back to an equal tree, and what the parser is given in damaged form must lose lines without
 * altering values. The parser reports the number of lines it refused, and most tests compare that
 * count as well as the tree. A separate group covers the check line, which tells an intact text
 * from a damaged one and from one written before that line existed.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/registry/registry_format.h"
#include "tests/platform/registry/hostile.h"
#include "tests/support/test_util.h"

using platform::CheckRegistryText;
using platform::FormatRegistry;
using platform::RegistryCheck;
using platform::ParseRegistry;
using platform::RegistryTree;
using platform::RegistryValue;

namespace {


// Every value that the parsed tree holds must be one the original holds,
// unchanged: damage may lose values but never alter them.
void ExpectSubsetOf(const RegistryTree& part, const RegistryTree& whole) {
    // ASSERT_NE returns from the lambda only, so the walk goes on with the next key. It still
    // records a fatal failure, which a caller can ask for with HasFatalFailure, and it keeps a
    // null orig from being dereferenced.
    part.ForEachKey([&](const std::string& path, const std::vector<RegistryValue>& values) {
        for (const RegistryValue& v : values) {
            const RegistryValue* orig = whole.FindValue(path, v.name);
            ASSERT_NE(orig, nullptr) << path << " / " << v.name;
            EXPECT_EQ(*orig, v);
        }
    });
}

}  // namespace

TEST(RegistryFormat, HostileNamesAndValuesRoundTripByteForByte) {
    RegistryTree tree = HostileTree();
    std::string text = FormatRegistry(tree);
    // Starts at a wrong count, so a parser that never sets it cannot pass.
    std::size_t bad = 99;
    RegistryTree back = ParseRegistry(text, &bad);
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(back, tree);
    EXPECT_EQ(FormatRegistry(back), text);
    // Every line is one record: nothing raw that a line reader could trip on.
    for (char c : text)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

// The 106 bytes are the lines below the first, newlines included: 11 + 19 + 27 for the three keys,
// then 21 + 14 + 14 for the values. The equals sign in the name a=b is written \x3d, because the
// first raw one on a line ends the name.
TEST(RegistryFormat, LooksAsDocumented) {
    RegistryTree t;
    t.SetString("SOFTWARE\\Korvath\\Vellumo", "FaxList", "C:\\fax\tx");
    t.SetNumber("SOFTWARE\\Korvath\\Vellumo", "POPPort", 110);
    t.SetBytes("SOFTWARE\\Korvath\\Vellumo", "a=b", std::string("\0\xff", 2));
    // The first line: the length of the rest and its BLAKE2b-256 digest.
    EXPECT_EQ(FormatRegistry(t),
              "# Vellumo registry store, format 2, 106 bytes, blake2b "
              "3cd11920139bffdcce126f59ef3723f68cde5f2184ffa76970a7cef4c6dcd3c5\n"
              "[SOFTWARE]\n"
              "[SOFTWARE/Korvath]\n"
              "[SOFTWARE/Korvath/Vellumo]\n"
              "s FaxList=C:\\\\fax\\tx\n"
              "n POPPort=110\n"
              "b a\\x3db=00ff\n");
}

struct DamageCase {
    const char* what;
    std::string text;
    std::vector<std::pair<std::string, std::string>> strings;  // name, text expected under [K]
    // Lines refused, counting a value whose own line is good but whose key line was not.
    std::size_t bad;
};
// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// its text.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.what; }


class RegistryDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(RegistryDamage, ReadsWhatItCanAndSkipsTheRest) {
    const DamageCase& c = GetParam();
    std::size_t bad = 0;
    RegistryTree t = ParseRegistry(c.text, &bad);
    EXPECT_EQ(bad, c.bad);
    std::vector<RegistryValue> values = t.Values("K");
    // Must stop the test on a mismatch: the loop indexes both lists by the same i.
    ASSERT_EQ(values.size(), c.strings.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].name, c.strings[i].first);
        EXPECT_EQ(values[i].data, c.strings[i].second);
    }
}

using namespace std::string_literals;

// In "bad numbers" 4294967296 is one more than 32 bits hold, so it is refused rather than wrapped
// to 0. In "broken key line" the count is 2, for "[Other" and for "s b=2", which must not land in
// K. A last line without a newline counts as cut, even if it would parse. A carriage return ending
// a line is dropped, while an escaped one stays in the value. When a name comes twice, the first
// spelling and the later data are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryDamage,
    testing::Values(
        DamageCase{"empty", "", {}, 0},
        DamageCase{"cut inside a line", "[K]\ns a=1\ns b=partly writ", {{"a", "1"}}, 1},
        DamageCase{"cut inside a key line", "[K]\ns a=1\n[Oth", {{"a", "1"}}, 1},
        DamageCase{"escape cut at the line end", "[K]\ns a=1\ns b=x\\\n", {{"a", "1"}}, 1},
        DamageCase{"bad escapes", "[K]\ns a=\\q\ns b=\\x4\ns c=\\xzz\ns d=ok\n", {{"d", "ok"}}, 3},
        DamageCase{"bad numbers", "[K]\nn a=12a\nn b=4294967296\nn c=\nn d=-1\ns e=ok\n", {{"e", "ok"}}, 4},
        DamageCase{"bad hex", "[K]\nb a=abc\nb b=zz\ns c=ok\n", {{"c", "ok"}}, 2},
        DamageCase{"unknown kinds and shapes", "[K]\nx a=1\ns\nsa=1\ns noequals\ns b=ok\n", {{"b", "ok"}}, 4},
        DamageCase{"value before any key", "s a=1\n[K]\ns b=2\n", {{"b", "2"}}, 1},
        DamageCase{"broken key line keeps its values out of the key above",
                   "[K]\ns a=1\n[Other\ns b=2\n[K]\ns c=3\n", {{"a", "1"}, {"c", "3"}}, 2},
        DamageCase{"raw control bytes", "[K]\ns a=x\ty\ns b=x\0y\ns c=ok\n"s, {{"c", "ok"}}, 2},
        DamageCase{"garbage line", "[K]\n\xff\xfe\x80garbage\ns a=1\n", {{"a", "1"}}, 1},
        DamageCase{"carriage returns from an editor", "[K]\r\ns a=1\r\ns b=x\\r\r\n", {{"a", "1"}, {"b", "x\r"}}, 0},
        DamageCase{"blank lines and comments", "\n# c\n[K]\n\n#s a=1\ns b=2\n", {{"b", "2"}}, 0},
        DamageCase{"same value twice: the later wins", "[K]\ns a=1\ns A=2\n", {{"a", "2"}}, 0},
        DamageCase{"key listed twice is one key", "[K]\ns a=1\n[k]\ns b=2\n", {{"a", "1"}, {"b", "2"}}, 0}),
    [](const testing::TestParamInfo<DamageCase>& info) { return TestName(info.param.what); });

TEST(RegistryFormat, EveryCutOfAGoodStoreGivesOnlyTrueValues) {
    // One key of hostile values holds every escape; more only makes it slow.
    RegistryTree tree = HostileTree();
    for (const std::string& key : tree.Subkeys(""))
        if (key != "SOFTWARE")
            tree.DeleteKeyTree(key);
    std::string text = FormatRegistry(tree);
    // Each cut is parsed from the start, so the time grows with the square of the text's length.
    // The last round takes the whole text.
    for (std::size_t len = 0; len <= text.size(); ++len) {
        RegistryTree part = ParseRegistry(std::string_view(text).substr(0, len));
        ExpectSubsetOf(part, tree);
        if (HasFatalFailure())
            FAIL() << "cut at " << len;
    }
}

TEST(RegistryFormat, GarbageAndFlippedBytesNeverCrashAndSpareTheUndamagedLines) {
    RegistryTree tree = HostileTree();
    const std::string text = FormatRegistry(tree);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        std::string random(rng() % 2000, '\0');
        // About one byte in four comes from the ten characters that mean something to the format,
        // so that random text also gets past the first check of a line.
        for (char& c : random)
            c = static_cast<char>(rng() % 4 == 0 ? "\n[]=\\sbn x"[rng() % 10] : rng());
        (void)ParseRegistry(random);

        std::string flipped = text;
        for (int i = 0; i < 5; ++i)
            flipped[rng() % flipped.size()] = static_cast<char>(rng());
        std::size_t bad = 0;
        RegistryTree t = ParseRegistry(flipped, &bad);
        // A flipped byte may damage a line or change a byte; the rest of the
        // store must still be there, so most values survive.
        std::size_t kept = 0;
        // The undamaged tree holds 277 values: 22 texts times 3 kinds plus 3 more in each of 4
        // keys, and one at the root. One broken key line can cost all 69 values of its key, so the
        // bound is kept far below the total.
        t.ForEachKey([&](const std::string&, const std::vector<RegistryValue>& values) { kept += values.size(); });
        EXPECT_GT(kept, 100u);
    }
}

struct CheckCase {
    const char* what;
    std::string text;
    RegistryCheck check;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.what; }

class RegistryCheckLine : public testing::TestWithParam<CheckCase> {};

TEST_P(RegistryCheckLine, TellsWholeOldAndDamagedTexts) {
    EXPECT_EQ(CheckRegistryText(GetParam().text), GetParam().check);
}

namespace {
const std::string kWritten = FormatRegistry(HostileTree());
const std::string kOldWriter = "# Vellumo registry store, format 1\n[K]\ns a=1\n";
}  // namespace

// The cases fix where old ends and damaged begins. A text that opens with the format 1 header line
// or straight with a key is Legacy, but one that opens with some other comment is Damaged, and so
// is an empty one. The CRLF case does have 0 bytes after its first line, as that line says, so the
// carriage return alone has to count against it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryCheckLine,
    testing::Values(
        CheckCase{"written", kWritten, RegistryCheck::Intact},
        CheckCase{"written empty", FormatRegistry(RegistryTree()), RegistryCheck::Intact},
        CheckCase{"old writer", kOldWriter, RegistryCheck::Legacy},
        CheckCase{"old writer through an editor", "# Vellumo registry store, format 1\r\n[K]\r\n", RegistryCheck::Legacy},
        CheckCase{"by hand without a comment", "[K]\ns a=1\n", RegistryCheck::Legacy},
        CheckCase{"empty file", "", RegistryCheck::Damaged},
        CheckCase{"only the check line left", kWritten.substr(0, kWritten.find('\n') + 1), RegistryCheck::Damaged},
        CheckCase{"cut inside the check line", kWritten.substr(0, 40), RegistryCheck::Damaged},
        CheckCase{"a line added", kWritten + "s extra=1\n", RegistryCheck::Damaged},
        CheckCase{"a comment added", kWritten + "# note\n", RegistryCheck::Damaged},
        CheckCase{"turned into CRLF lines", "# Vellumo registry store, format 2, 0 bytes, blake2b "
                                             "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8\r\n",
                  RegistryCheck::Damaged},
        CheckCase{"another comment first", "# my settings\n[K]\ns a=1\n", RegistryCheck::Damaged},
        CheckCase{"old header without its newline", "# Vellumo registry store, format 1", RegistryCheck::Damaged}),
    [](const testing::TestParamInfo<CheckCase>& info) { return TestName(info.param.what); });

TEST(RegistryFormat, EveryCutAndEveryChangedByteOfAWrittenStoreShows) {
    RegistryTree t;
    t.SetString("SOFTWARE\\Korvath\\Vellumo", "POPServer", "pop.example");
    t.SetNumber("SOFTWARE\\Korvath\\Vellumo", "DeleteOffServer", 2);
    const std::string text = FormatRegistry(t);
    // The uncut text has to pass first, or the loops below would prove nothing.
    ASSERT_EQ(CheckRegistryText(text), RegistryCheck::Intact);
    for (std::size_t len = 0; len < text.size(); ++len)
        EXPECT_EQ(CheckRegistryText(text.substr(0, len)), RegistryCheck::Damaged) << "cut at " << len;
    // A change of the first byte leaves no check line: that text is taken as
    // hand-written, and its first line no longer parses.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // No mask is zero, so the byte always differs. 0x20 swaps the case of a letter, which a
        // check that ignores case would miss in the digest, and 0x80 takes an ASCII byte out of
        // ASCII. The leading # (0x23) turns into 0x22, 0x03 or 0xa3, none of which starts a
        // comment.
        for (unsigned char mask : {0x01, 0x20, 0x80}) {
            std::string changed = text;
            changed[i] = static_cast<char>(changed[i] ^ mask);
            std::size_t bad = 0;
            ParseRegistry(changed, &bad);
            EXPECT_TRUE(CheckRegistryText(changed) == RegistryCheck::Damaged || bad > 0)
                << "byte " << i << " mask " << int(mask);
        }
    }
}
