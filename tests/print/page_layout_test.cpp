// The text layout of printed messages: cover sheet text, line cuts, pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "libs/print/page_layout.h"

using print_layout::BuildCoverSheetText;
using print_layout::CoverHeaders;
using print_layout::CutLine;
using print_layout::PaginateBody;

namespace {

// Every piece CutLine gives for a body, from the start to the end.
std::vector<std::string> AllPieces(const std::string& body) {
    std::vector<std::string> pieces;
    std::size_t p = 0;
    while (p < body.size()) {
        print_layout::LinePiece piece = CutLine(body, p);
        // EXPECT_GT only records the failure. The break below is what keeps a piece that does not
        // advance from looping for ever.
        EXPECT_GT(piece.next, p) << "no progress at " << p;
        if (piece.next <= p)
            break;
        pieces.emplace_back(piece.text);
        p = piece.next;
    }
    return pieces;
}

std::string Lines(int count, bool lastFeed = true) {
    std::string body;
    for (int i = 1; i <= count; ++i) {
        body += "line " + std::to_string(i);
        if (i < count || lastFeed)
            body += '\n';
    }
    return body;
}

bool ValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The top bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4
        // is 14, so three; 0xF0 >> 3 is 30, so four. A continuation byte such as 0xA9 matches none
        // of them and gives 0, which is how a character cut in its middle is noticed at the start
        // of a piece. Only this structure is checked, not overlong forms.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// The count constructor of std::string repeats a single byte; this repeats a whole multi-byte
// character.
std::string Repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += unit;
    return out;
}

}  // namespace

struct CutCase {
    const char* name;
    std::string body;
    std::vector<std::string> pieces;
};

TEST(CutLineTest, PiecesOfBodies) {
    const std::string words60 = "alpha beta gamma delta epsilon zeta eta theta iota kappa lam";
    // The expected cut below rests on this length. "theta" ends at character 45 and the last space
    // before it is character 40, so the first piece has 39 characters, one space is dropped and 20
    // characters remain.
    ASSERT_EQ(words60.size(), 60u);
    // A window is 45 characters. A space inside it can be the cut and is then dropped; without one
    // the cut is hard and drops nothing. That is why the space after 45 times y, being character
    // 46, opens the next piece. A rest that fits the window is not cut at its spaces.
    const std::vector<CutCase> cases = {
        {"line feeds end pieces", "first\nsecond\n", {"first", "second"}},
        {"100 characters without spaces: 45, 45, 10", std::string(100, 'x'),
         {std::string(45, 'x'), std::string(45, 'x'), std::string(10, 'x')}},
        // The first 45 characters end with "theta"; the last space among
        // them is the one before it, and it is not shown.
        {"60 characters with spaces cut at the last space", words60,
         {"alpha beta gamma delta epsilon zeta eta", "theta iota kappa lam"}},
        {"a short last line with spaces stays whole", "ab cd ef", {"ab cd ef"}},
        {"a line feed right at the start gives an empty piece", "\nx", {"", "x"}},
        {"carriage return stays at the end of its piece", "abc\r\ndef\r\n", {"abc\r", "def\r"}},
        {"a space right after a full window is not used", std::string(45, 'y') + " z",
         {std::string(45, 'y'), " z"}},
    };
    for (const CutCase& c : cases)
        EXPECT_EQ(AllPieces(c.body), c.pieces) << c.name;
}

TEST(CutLineTest, CountsCharactersAndNeverSplitsUtf8) {
    // 100 characters are 200 bytes here. Pieces counted in bytes would end after byte 45, in the
    // middle of the 23rd character; counted in characters they are 90, 90 and 20 bytes long.
    const std::string body = Repeat("\xC3\xA9", 100);  // 100 x e-acute
    std::vector<std::string> pieces = AllPieces(body);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], Repeat("\xC3\xA9", 45));
    EXPECT_EQ(pieces[1], Repeat("\xC3\xA9", 45));
    EXPECT_EQ(pieces[2], Repeat("\xC3\xA9", 10));
    for (const std::string& p : pieces)
        EXPECT_TRUE(ValidUtf8(p));
}

TEST(CutLineTest, NoCharacterIsLostAtHardCuts) {
    // Letters only, with no space or line feed that a cut could drop, so the joined pieces must
    // equal the body: eleven pieces of 45 and a last one of 5.
    std::string body;
    for (int i = 0; i < 500; ++i)
        body += static_cast<char>('a' + i % 26);
    std::string joined;
    for (const std::string& p : AllPieces(body))
        joined += p;
    EXPECT_EQ(joined, body);
}

struct CoverCase {
    const char* name;
    CoverHeaders headers;
    std::string body;
    std::string expected;
    // 1 when the whole body stands on the cover sheet, 0 when a part of it was left out.
    int32_t full;
};

TEST(BuildCoverSheetTest, Texts) {
    CoverHeaders all;
    all.date = "Mon, 1 Jun 2026 10:00:00 +0200";
    all.from = "Ann <ann@example.org>";
    all.to = "print@example.org";
    all.cc = "bob@example.org";
    all.bcc = "carl@example.org";
    all.subject = "Quarterly figures";
    // The last header's own line feed is followed by two empty lines before the body. They are
    // there even when the body is empty.
    const std::string headerBlock =
        "Date: Mon, 1 Jun 2026 10:00:00 +0200\nFrom: Ann <ann@example.org>\nTo: print@example.org\n"
        "Cc: bob@example.org\nBcc: carl@example.org\nSubject: Quarterly figures\n\n\n";
    CoverHeaders some = all;
    // A null header leaves out its whole line, label included.
    some.subject = nullptr;
    some.cc = nullptr;
    some.bcc = nullptr;
    const std::string q45(45, 'q');

    // The limit is 15 pieces, not 15 line feeds: 100 characters without a space use up three. In
    // the case with empty lines, "a" and the 14 empty lines after it fill the 15, so "last" is the
    // 16th and full becomes 0, although only "a" shows. A last line without a line feed gets one.
    const std::vector<CoverCase> cases = {
        {"every header and a short body", all, "Hello\nWorld\n", headerBlock + "Hello\nWorld\n", 1},
        {"no body", all, "", headerBlock, 1},
        {"no subject, cc or bcc line", some, "x",
         "Date: Mon, 1 Jun 2026 10:00:00 +0200\nFrom: Ann <ann@example.org>\nTo: print@example.org\n\n\nx\n", 1},
        {"15 lines fit", all, Lines(15), headerBlock + Lines(15), 1},
        {"16 lines do not", all, Lines(16), headerBlock + Lines(15), 0},
        {"empty lines count but do not show", all, "a" + std::string(14, '\n') + "\nlast\n", headerBlock + "a\n", 0},
        {"100 characters: three pieces, nothing lost", all, std::string(100, 'q'),
         headerBlock + q45 + "\n" + q45 + "\n" + std::string(10, 'q') + "\n", 1},
        {"CR LF line ends stay", all, "one\r\ntwo\r\n", headerBlock + "one\r\ntwo\r\n", 1},
    };
    for (const CoverCase& c : cases) {
        // A value the function does not give, so a result that was never set shows up as a
        // mismatch.
        int32_t full = -1;
        EXPECT_EQ(BuildCoverSheetText(c.headers, c.body, full), c.expected) << c.name;
        EXPECT_EQ(full, c.full) << c.name;
    }
}

TEST(BuildCoverSheetTest, HeaderValuesAreCutTo128BytesWithoutSplittingUtf8) {
    CoverHeaders headers;
    const std::string longFrom(300, 'f');
    const std::string longSubject = "a" + Repeat("\xE2\x82\xAC", 60);  // 1 + 180 bytes
    headers.from = longFrom.c_str();
    headers.subject = longSubject.c_str();
    int32_t full = 0;
    std::string text = BuildCoverSheetText(headers, "", full);
    EXPECT_NE(text.find("From: " + std::string(128, 'f') + "\n"), std::string::npos);
    // Together with the check above this fixes the cut at 128 bytes: that many are there, and one
    // more is not.
    EXPECT_EQ(text.find(std::string(129, 'f')), std::string::npos);
    // 1 + 42 euro signs = 127 bytes; the 43rd would end at byte 130.
    EXPECT_NE(text.find("Subject: a" + Repeat("\xE2\x82\xAC", 42) + "\n"), std::string::npos);
    EXPECT_TRUE(ValidUtf8(text));
}

TEST(PaginateBodyTest, PagesOf45Lines) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::size_t> linesPerPage;
    };
    const std::vector<Case> cases = {
        {"91 lines: three pages", Lines(91), {45, 45, 1}},
        {"last line without a line feed counts", Lines(46, false), {45, 1}},
        {"exactly 45 lines: one page", Lines(45), {45}},
        {"one line", "only\n", {1}},
        {"empty body: no pages", "", {}},
        {"empty lines are lines", std::string(50, '\n'), {45, 5}},
    };
    for (const Case& c : cases) {
        // The pages are views into c.body, which has to stay alive and unchanged while they are
        // read.
        std::vector<std::string_view> pages = PaginateBody(c.body);
        std::vector<std::size_t> counts;
        std::string joined;
        for (std::string_view page : pages) {
            std::size_t feeds = static_cast<std::size_t>(std::count(page.begin(), page.end(), '\n'));
            counts.push_back(feeds + ((!page.empty() && page.back() != '\n') ? 1 : 0));
            joined += page;
        }
        EXPECT_EQ(counts, c.linesPerPage) << c.name;
        // Unlike the pieces of the cover sheet, pages drop nothing: line feeds and empty lines are
        // all still in them.
        EXPECT_EQ(joined, c.body) << c.name << ": the pages must hold the whole body";
    }
}

TEST(PaginateBodyTest, TheLastPageOf91LinesHoldsLine91) {
    std::vector<std::string_view> pages = PaginateBody(Lines(91));
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[2], "line 91\n");
    EXPECT_EQ(pages[1].substr(0, 8), "line 46\n");
}

TEST(DrawableTextTest, LineEndsAndTabs) {
    struct Case {
        std::string in;
        std::string out;
    };
    // A tab fills up to the next multiple of 8 columns: after "a" that is 7 spaces, after 8
    // characters a full 8. The column counts characters, so the two-byte letter also gets 7, and
    // it starts again at 0 after a line feed. CR LF and a lone CR both become one line feed.
    const std::vector<Case> cases = {
        {"a\tb", "a       b"},
        {"12345678\tx", "12345678        x"},
        {"ab\r\ncd\r\n", "ab\ncd\n"},
        {"old\rmac", "old\nmac"},
        {"\xC3\xA9\tx", "\xC3\xA9       x"},
        {"a\n\tb", "a\n        b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(print_layout::DrawableText(c.in), c.out) << c.in;
}

TEST(CoverGeometryTest, FractionsOfThePrintableArea) {
    print_layout::CoverGeometry g = print_layout::ComputeCoverGeometry(1000, 2000);
    // 1000 by 2000 gives round numbers: the frame runs from 1/8 to 7/8 of the width and from 1/8
    // to 3/4 of the height, with the rule at 1/4 of the height.
    EXPECT_EQ(g.frame.left, 125);
    EXPECT_EQ(g.frame.top, 250);
    EXPECT_EQ(g.frame.right, 875);
    EXPECT_EQ(g.frame.bottom, 1500);
    EXPECT_EQ(g.ruleY, 500);
    // dx = 750 / 10, dy = 250 / 10
    EXPECT_EQ(g.title.left, 200);
    EXPECT_EQ(g.title.top, 275);
    EXPECT_EQ(g.title.right, 800);
    EXPECT_EQ(g.title.bottom, 475);
    // The text box has the same sides as the title. It begins 50 below the rule at 500 and stops
    // 75 above the frame's lower edge at 1500.
    EXPECT_EQ(g.text.left, 200);
    EXPECT_EQ(g.text.top, 550);
    EXPECT_EQ(g.text.right, 800);
    EXPECT_EQ(g.text.bottom, 1425);

    // Products are cut toward zero.
    print_layout::Box box = print_layout::TextPageBox(1001, 999);
    EXPECT_EQ(box.left, 100);
    EXPECT_EQ(box.top, 99);
    EXPECT_EQ(box.right, 900);
    EXPECT_EQ(box.bottom, 899);
}
