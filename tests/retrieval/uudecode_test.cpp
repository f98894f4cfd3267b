/*
 * Checks DecodeUuencodedBlock in two ways: a table of small hand-written bodies for the rules on
 * begin lines, counts and line ends, and round trips through the small encoder below for volume
 * and for all byte values. The decoder takes the whole text, finds the first valid begin line and
 * returns a block with found, name and bytes. Where no such line exists, found is false and the
 * other two are empty.
 */
#include "app/retrieval/uudecode.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Maps six bits to a printable character: 3 gives "#" and 45 gives "M". Zero would give a blank,
// which is replaced here since blanks at line ends are easily lost.
char Enc(unsigned v) { return v == 0 ? '`' : static_cast<char>((v & 63) + 32); }

// A plain uuencoder (45 bytes a line, "`" for zero) to check the decoder
// against whole blocks.
std::string Uuencode(const std::string& bytes, const std::string& name, const std::string& eol = "\n") {
    std::string out = "begin 644 " + name + eol;
    for (std::size_t at = 0; at < bytes.size(); at += 45) {
        // The last line may be shorter and says so in its count: 5000 bytes make 111 full lines
        // and one of 5, which starts with "%".
        std::size_t n = std::min<std::size_t>(45, bytes.size() - at);
        out += Enc(static_cast<unsigned>(n));
        for (std::size_t i = 0; i < n; i += 3) {
            // The zeros pad the last group, so four characters are written even for one or two
            // bytes. The count at the start of the line tells the decoder to drop the padding.
            unsigned char b[3] = {0, 0, 0};
            for (std::size_t k = 0; k < 3 && i + k < n; ++k)
                b[k] = static_cast<unsigned char>(bytes[at + i + k]);
            // Three bytes become four groups of six bits. "Cat" is 43 61 74 in hex, which splits
            // into 16, 54, 5, 52 and gives "0V%T", the text used throughout the table below.
            out += Enc(b[0] >> 2);
            out += Enc(((b[0] & 3) << 4) | (b[1] >> 4));
            out += Enc(((b[1] & 15) << 2) | (b[2] >> 6));
            out += Enc(b[2] & 63);
        }
        out += eol;
    }
    return out + "`" + eol + "end" + eol;
}

struct BlockCase {
    const char* label;
    std::string body;
    bool found;
    std::string bytes;
    std::string name;
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.label; }

class UudecodeTable : public ::testing::TestWithParam<BlockCase> {};

TEST_P(UudecodeTable, DecodesAsExpected) {
    const BlockCase& c = GetParam();
    UudecodedBlock block = DecodeUuencodedBlock(c.body);
    EXPECT_EQ(block.found, c.found);
    EXPECT_EQ(block.bytes, c.bytes);
    EXPECT_EQ(block.name, c.name);
}

// A line with count zero, written as "`" or a blank, ends the block, while an empty line is passed
// over. Neither that line nor "end" is required. A begin line needs to start its line, have an
// octal mode and carry a name; "9" fails since it is no octal digit.
INSTANTIATE_TEST_SUITE_P(
    Blocks, UudecodeTable,
    ::testing::Values(
        BlockCase{"Classic", "begin 644 cat.txt\n#0V%T\n`\nend\n", true, "Cat", "cat.txt"},
        BlockCase{"NoEndLineNeeded", "begin 644 report.doc\n#0V%T\n`\n", true, "Cat", "report.doc"},
        BlockCase{"SpaceAsZeroCountEnds", "begin 644 a\n#0V%T\n \n#0V%T\n", true, "Cat", "a"},
        BlockCase{"BodyEndsWithoutZeroLine", "begin 644 a\n#0V%T\n#0V%T", true, "CatCat", "a"},
        BlockCase{"LinesAfterZeroLineNotRead", "begin 644 a\n#0V%T\n`\n#0V%T\n", true, "Cat", "a"},
        BlockCase{"TextBeforeBeginSkipped", "Hello\r\nsee attached\r\n\r\nbegin 600 x.bin\r\n#0V%T\r\n`\r\nend\r\n",
                  true, "Cat", "x.bin"},
        // "#" + the encoding of 00 61 62: the first byte is 0, the count is 3.
        BlockCase{"FirstDecodedByteZeroDoesNotEnd", "begin 644 z\n#`&%B\n#0V%T\n`\n", true,
                  std::string("\0abCat", 6), "z"},
        // Count 6 but only one complete group: its three bytes only.
        BlockCase{"ShortLineGivesCompleteGroupsOnly", "begin 644 s\n&0V%T0V\n`\n", true, "Cat", "s"},
        // Count 2 over a full group: only two bytes are used.
        BlockCase{"CountCutsTheGroup", "begin 644 c\n\"0V%T\n`\n", true, "Ca", "c"},
        BlockCase{"EmptyLineGivesNothing", "begin 644 e\n#0V%T\n\n#0V%T\n`\n", true, "CatCat", "e"},
        BlockCase{"NoBeginLine", "#0V%T\n`\nend\n", false, "", ""},
        BlockCase{"BeginWithoutName", "begin 644\n#0V%T\n`\n", false, "", ""},
        BlockCase{"BeginWithoutOctalMode", "begin 9 x\n#0V%T\n`\n", false, "", ""},
        BlockCase{"BeginNotAtLineStart", " begin 644 x\n#0V%T\n`\n", false, "", ""},
        BlockCase{"NameIsFirstWordOnly", "begin 644 two words\n#0V%T\n`\n", true, "Cat", "two"},
        BlockCase{"FirstBeginLineCounts", "xx\nbegin 644 one\n#0V%T\n`\nbegin 644 two\n#0V%T\n", true, "Cat",
                  "one"}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.label); });

// The cut concerns the name alone: the rest of the long begin line is still skipped, and decoding
// starts at the line after it.
TEST(Uudecode, NameIsCutAt259Bytes) {
    std::string longName(400, 'n');
    UudecodedBlock block = DecodeUuencodedBlock("begin 644 " + longName + "\n#0V%T\n`\n");
    EXPECT_EQ(block.name, std::string(259, 'n'));
    EXPECT_EQ(block.bytes, "Cat");
}

TEST(Uudecode, WholeBlockRoundTripsEveryByteValueWithLfAndCrlf) {
    std::string bytes;
    // Since 7 is odd, 256 steps in a row pass through all byte values, and i / 256 shifts the
    // pattern from one run to the next so that misplaced lines would show. The total is no
    // multiple of 45, which brings in a short last line.
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
    for (const char* eol : {"\n", "\r\n"}) {
        // Text on both sides has to stay out of the result. The preamble ends in a bare LF in both
        // rounds, so the CRLF round mixes line ends.
        UudecodedBlock block = DecodeUuencodedBlock("preamble\n" + Uuencode(bytes, "data.bin", eol) + "trailer\n");
        EXPECT_TRUE(block.found);
        EXPECT_EQ(block.name, "data.bin");
        EXPECT_EQ(block.bytes, bytes) << "line end " << (eol[0] == '\r' ? "CRLF" : "LF");
    }
}

TEST(Uudecode, LargeBlockDecodesWhole) {
    // Several megabytes in one block: the decoder must stay linear.
    std::string bytes(6 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31);
    UudecodedBlock block = DecodeUuencodedBlock(Uuencode(bytes, "big.bin"));
    EXPECT_EQ(block.bytes.size(), bytes.size());
    // Compared inside EXPECT_TRUE so that a failure doesn't print two strings of six megabytes.
    EXPECT_TRUE(block.bytes == bytes);
}

}  // namespace
