/*
 * Checks that CutText shortens UTF-8 text to a byte limit without leaving part of a character at
 * the end. The single test body runs once for each row of the table at the bottom, under the row's
 * name.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CutCase {
    const char* name;
    std::string text;
    // Counts bytes, not characters: in "ab" followed by the two bytes of é, a limit of 3 falls
    // inside é, so the cut moves back to 2.
    std::size_t limit;
    std::string cut;
};

// gtest finds this overload by argument type and prints the name instead of the raw contents.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutTextTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTextTest, NeverSplitsACharacterAndNeverTakesMoreThanOne) {
    EXPECT_EQ(CutText(GetParam().text, GetParam().limit), GetParam().cut);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CutTextTest,
    ::testing::Values(CutCase{"Short", "abc", 5, "abc"}, CutCase{"Ascii", "abcdef", 4, "abcd"},
                      // "é" is two bytes, "€" three, U+1F600 four.
                      CutCase{"InsideTwoBytes", "ab\xC3\xA9", 3, "ab"},
                      CutCase{"AfterTwoBytes", "ab\xC3\xA9z", 4, "ab\xC3\xA9"},
                      CutCase{"InsideThreeBytes", "a\xE2\x82\xAC", 3, "a"},
                      CutCase{"InsideFourBytes", "a\xF0\x9F\x98\x80", 4, "a"},
                      // Continuation bytes with no lead byte are no character:
                      // the cut stays where asked instead of eating the text.
                      CutCase{"StrayContinuationBytes", std::string(150, '\xA0'), 100, std::string(100, '\xA0')},
                      CutCase{"AsciiThenStrayBytes", "abc" + std::string(10, '\xA0'), 8,
                              "abc" + std::string(5, '\xA0')}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
