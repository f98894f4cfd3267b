/*
 * Feeds built TNEF streams to TnefReader and compares the result code and the list of name and
 * data pairs. Most tests go through TnefFile::Parse, which writes the bytes to a file, runs
 * ParseFile and collects the entries with Read. Entries finished before a problem are kept in all
 * cases, but the result differs: a wrong checksum or signature gives 0, while a stream that merely
 * breaks off gives 1. An entry is finished once it has both data and a title, in either order.
 */
#include "app/retrieval/tnef_reader.h"
#include "tests/retrieval/alloc_probe.h"
#include "tests/retrieval/tnef_builder.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Copies the entries out as plain pairs so a whole result compares in one expression. It also
// checks that each index below GetCount() is served and that length agrees with the data. It is
// called after failed parses too, which shows what was kept.
Entries Read(const TnefReader& reader) {
    Entries out;
    for (int i = 0; i < reader.GetCount(); ++i) {
        TnefAttachment a;
        EXPECT_EQ(reader.GetAttachment(i, a), 1);
        EXPECT_EQ(a.length, a.data.size());
        out.emplace_back(a.name, a.data);
    }
    return out;
}

class TnefFile : public ::testing::Test {
protected:
    // Writes the stream to a file and parses it as the program does.
    std::pair<int, Entries> Parse(const std::string& bytes) {
        // One fixed name, overwritten by each call, so a test may call Parse several times.
        std::string path = (home_.Root() / "winmail.dat").string();
        WriteFileBytes(path, bytes);
        TnefReader reader(path);
        int result = reader.ParseFile();
        return {result, Read(reader)};
    }
    TempHome home_;
};

TEST_F(TnefFile, TwoAttachmentsDataThenTitle) {
    // The length is given because the first byte is NUL, and a plain literal would make an empty
    // string.
    std::string binary("\x00\x01\xFF\xFEzz", 6);
    auto [result, entries] = Parse(TnefBuilder()
                                       .Attr(0x9002, "rend")  // skipped by its length
                                       .Data("first file")
                                       .Title("a.txt")
                                       .Attr(0x8013, "date")
                                       .Data(binary)
                                       .Title("b.bin")
                                       .Bytes());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(entries, (Entries{{"a.txt", "first file"}, {"b.bin", binary}}));
}

// Taking titles only as names for earlier data would call the first content "b.txt" here. The
// title has to wait for the data after it, and a finished pair must not be renamed by the next
// title.
TEST_F(TnefFile, TitleBeforeDataNamesTheDataThatFollows) {
    auto [result, entries] =
        Parse(TnefBuilder().Title("a.txt").Data("A").Attr(0x8013, "d").Title("b.txt").Data("B").Bytes());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(entries, (Entries{{"a.txt", "A"}, {"b.txt", "B"}}));
}

// Data that arrives while an entry still lacks its title overwrites that entry, so "old" is lost
// and there is one attachment, not two.
TEST_F(TnefFile, SecondDataBeforeTitleReplacesTheOpenEntry) {
    auto [result, entries] = Parse(TnefBuilder().Data("old").Data("new").Title("x.doc").Bytes());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(entries, (Entries{{"x.doc", "new"}}));
}

// The last data never gets a title, so it is dropped without making the parse fail.
TEST_F(TnefFile, DataWithoutTitleIsNotAnEntry) {
    auto [result, entries] = Parse(TnefBuilder().Data("A").Title("a").Data("orphan").Bytes());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(entries, (Entries{{"a", "A"}}));
}

// Both titles go through Attr because Title() adds a NUL of its own. The first is 12 bytes with
// the NUL in eighth place, giving "cut.doc"; the second has none, so the attribute length alone
// must end it.
TEST_F(TnefFile, TitleStopsAtFirstNulOrItsLength) {
    auto [result, entries] = Parse(TnefBuilder()
                                       .Data("1")
                                       .Attr(0x8010, std::string("cut.doc\0tail", 12))
                                       .Data("2")
                                       .Attr(0x8010, "nonul.doc")
                                       .Bytes());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(entries, (Entries{{"cut.doc", "1"}, {"nonul.doc", "2"}}));
}

struct SumCase {
    const char* label;
    std::string data;
};
void PrintTo(const SumCase& c, std::ostream* os) { *os << c.label; }

class TnefChecksum : public TnefFile, public ::testing::WithParamInterface<SumCase> {};

TEST_P(TnefChecksum, SixteenBitSumOfDataIsAccepted) {
    const std::string& data = GetParam().data;
    auto [result, entries] = Parse(TnefBuilder().Data(data).Title("f.bin").Bytes());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(entries, (Entries{{"f.bin", data}}));
}

// The sums sit around the 16-bit edge: 257 * 255 is 65535, one more wraps to 0, and 1000 * 200 =
// 200000 leaves 3392 after taking off 3 * 65536. A reader that compared an unreduced sum would
// reject the last two.
INSTANTIATE_TEST_SUITE_P(
    Sums, TnefChecksum,
    ::testing::Values(SumCase{"EmptyDataSumsZero", ""}, SumCase{"ZeroBytesSumZero", std::string(9, '\0')},
                      SumCase{"Sum65535", std::string(257, '\xFF')},                   // 257 * 255
                      SumCase{"Sum65536WrapsToZero", std::string(257, '\xFF') + "\x01"},
                      SumCase{"LargeSumWraps", std::string(1000, '\xC8')}),          // 200000
    [](const ::testing::TestParamInfo<SumCase>& info) { return std::string(info.param.label); });

TEST_F(TnefFile, ChecksumMismatchStopsAndKeepsCompletedEntries) {
    // The bytes of "bad.txt" with its NUL add up to 693, not 0x1234. The mismatch ends the parse,
    // so "open" never gets a title and the valid pair after it isn't read.
    auto [result, entries] = Parse(TnefBuilder()
                                       .Data("good")
                                       .Title("good.txt")
                                       .Data("open")
                                       .Attr(0x8010, std::string("bad.txt\0", 8), 0x1234)
                                       .Data("later")
                                       .Title("later.txt")
                                       .Bytes());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(entries, (Entries{{"good.txt", "good"}}));
}

TEST_F(TnefFile, ChecksumOffByOneIsAMismatch) {
    std::string data(257, '\xFF');
    // The true sum is 0xFFFF, so the stored value is wrong by one in the lowest bit.
    auto [result, entries] = Parse(TnefBuilder().Attr(0x800F, data, 0xFFFE).Title("x").Bytes());
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(entries.empty());
}

struct CutCase {
    const char* label;
    std::string tail;  // what follows one completed entry
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.label; }

class TnefTruncated : public TnefFile, public ::testing::WithParamInterface<CutCase> {};

// Unlike a wrong checksum, a missing remainder is not an error: the loop stops, the result is 1
// and the finished entry stays.
TEST_P(TnefTruncated, AttributeRunningPastTheEndEndsTheLoop) {
    std::string bytes = TnefBuilder().Data("kept").Title("kept.txt").Bytes() + GetParam().tail;
    auto [result, entries] = Parse(bytes);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(entries, (Entries{{"kept.txt", "kept"}}));

    // A length field is never trusted with memory.
    TnefReader reader("unused");
    // Set up after the input and the reader exist, so their own allocations don't count.
    AllocProbe probe;
    reader.ParseBytes(bytes);
    // The bound is far above what these short inputs need and far below the nearly 4 GiB some
    // headers announce, so it fails if memory is reserved by the length field before that is
    // checked against the bytes left.
    EXPECT_LT(probe.Largest(), 64u * 1024u);
}

// An attribute header (level, identifier, type, length) with nothing after it.
std::string Head(uint16_t id, uint32_t length) {
    // Nine bytes, numbers low byte first: Head(0x800F, 100) is 02 0F 80 06 00 64 00 00 00.
    std::string head(1, '\x02');
    for (int i = 0; i < 2; ++i)
        head += static_cast<char>((id >> (8 * i)) & 0xFF);
    head += std::string("\x06\x00", 2);
    for (int i = 0; i < 4; ++i)
        head += static_cast<char>((length >> (8 * i)) & 0xFF);
    return head;
}

// The cuts fall in the header, the data and the checksum. In ChecksumHalf, "abc" sums to 0x126 and
// only the low byte 26 is there. In the last case the data would start at offset 50; adding
// 0xFFFFFFF0 in 32 bits wraps to 34, which looks like a place inside the stream, so the check must
// not overflow.
INSTANTIATE_TEST_SUITE_P(
    Cuts, TnefTruncated,
    ::testing::Values(CutCase{"HalfAHeader", std::string("\x02\x0F\x80\x06", 4)},
                      CutCase{"DataCutShort", Head(0x800F, 100) + "only a few bytes"},
                      CutCase{"ChecksumMissing", Head(0x800F, 3) + "abc"},
                      CutCase{"ChecksumHalf", Head(0x800F, 3) + "abc" + std::string(1, '\x26')},
                      CutCase{"HugeLength", Head(0x800F, 0xFFFFFFFFu) + "tiny"},
                      CutCase{"HugeLengthNearTheLimit", Head(0x8010, 0xFFFFFFF0u) + std::string(64, 'x')}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.label); });

TEST_F(TnefFile, NotTnefOrNothingToRead) {
    EXPECT_EQ(Parse("").first, 0);
    EXPECT_EQ(Parse("\x78\x9F\x3E").first, 0);
    EXPECT_EQ(Parse("PK\x03\x04 a zip, not tnef").first, 0);
    // Only the first byte differs from a valid stream, so the signature is the sole reason for the
    // refusal.
    std::string wrongSignature = std::string("\x79\x9F\x3E\x22", 4) + TnefBuilder().Data("x").Title("y").Bytes().substr(4);
    auto [result, entries] = Parse(wrongSignature);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(entries.empty());

    TnefReader missing((home_.Root() / "no-such-file").string());
    EXPECT_EQ(missing.ParseFile(), 0);
    EXPECT_EQ(missing.GetCount(), 0);
    // On Linux a folder can be opened for reading and only the read fails, so checking the open
    // alone would not catch it.
    TnefReader folder(home_.Root().string());
    EXPECT_EQ(folder.ParseFile(), 0);
}

TEST_F(TnefFile, SignatureAndKeyAloneAreValidAndEmpty) {
    auto [result, entries] = Parse(TnefBuilder().Bytes());
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(entries.empty());
}

TEST_F(TnefFile, GetAttachmentOutsideTheCountGivesZero) {
    std::string path = (home_.Root() / "w.dat").string();
    WriteFileBytes(path, TnefBuilder().Data("A").Title("a").Bytes());
    TnefReader reader(path);
    ASSERT_EQ(reader.ParseFile(), 1);
    // Parsing again reads afresh and does not add the entries twice.
    ASSERT_EQ(reader.ParseFile(), 1);
    ASSERT_EQ(reader.GetCount(), 1);
    TnefAttachment a;
    // A marker to show that a call returning 0 leaves the caller's object alone. Index 1 is the
    // first one past the end.
    a.name = "untouched";
    EXPECT_EQ(reader.GetAttachment(1, a), 0);
    EXPECT_EQ(reader.GetAttachment(-1, a), 0);
    EXPECT_EQ(a.name, "untouched");
    EXPECT_EQ(reader.GetAttachment(0, a), 1);
    EXPECT_EQ(a.name, "a");
    EXPECT_EQ(a.data, "A");
    EXPECT_EQ(a.length, 1u);
}

}  // namespace
