/*
 * Tests the parsing of mail dates into SYSTEMTIME and the formatting of such dates as text.
 * Parsing is driven by a table of texts with their expected fields, followed by null, cut and
 * overlong input. Formatting runs in a fixture that fixes the time locale, and covers valid dates,
 * impossible ones, and null or small buffers. Both halves compare or report dates through Show,
 * and build them with T.
 */
#include "app/core/dates.h"

#include <clocale>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Shows all eight fields, so a mismatch in day of week or milliseconds fails a test too.
std::string Show(const SYSTEMTIME& d) {
    return std::to_string(d.wYear) + "-" + std::to_string(d.wMonth) + "-" + std::to_string(d.wDay) + " " +
           std::to_string(d.wHour) + ":" + std::to_string(d.wMinute) + ":" + std::to_string(d.wSecond) +
           " dow " + std::to_string(d.wDayOfWeek) + " ms " + std::to_string(d.wMilliseconds);
}

// year, month, day of week, day, hour, minute, second, milliseconds
SYSTEMTIME T(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t s = 0) {
    // The third field is the day of week, kept 0, so the table expects the parser to give 0
    // whatever day the text names.
    return SYSTEMTIME{y, mo, 0, d, h, mi, s, 0};
}

struct ParseCase {
    const char* text;
    SYSTEMTIME expected;
};

// Numbers are expected to wrap to 16 bits: 70000 gives 4464 (70000 - 65536), and -70000 gives
// 61072 (131072 - 70000). A month that is not recognised is 65535. In the RFC 850 form, years
// below 70 count from 2000 and others from 1900, so 69 is 2069, 70 is 1970 and 1999 becomes 3899;
// the RFC 822 form keeps 99 as it is. Without a comma or dash the text is read as a time stamp, so
// in "13 Apr 1999 14:23:05 -0700" the day is 1999 and the year -700, which wraps to 64836.
const ParseCase kParseCases[] = {
    // RFC 822; the zone is ignored
    {"Tue, 13 Apr 1999 14:23:05 -0700", T(1999, 4, 13, 14, 23, 5)},
    {"Tue, 13 APR 99 14:23:05", T(99, 4, 13, 14, 23, 5)},
    {"Tue, 13 Avr 1999 14:23:05", T(1999, 65535, 13, 14, 23, 5)},
    {"Tue, 13 April 1999 14:23:05", T(1999, 65535, 13, 14, 23, 5)},
    {"Tue, 13 Aprxxxxxxxxxxxxxxxxxxxxxxxxxx 1999 14:23:05", T(1999, 65535, 13, 14, 23, 5)},
    {"Tue,   13 Apr 1999 14:23", T(1999, 4, 13, 14, 23, 0)},
    {"Tue, 13 Apr 1999 14 :23:05", T(1999, 4, 13, 14, 0, 0)},
    {"Tue, -1 Apr 1999", T(1999, 4, 65535)},
    {"Tue, 123456789012345678901 Apr 70000", T(4464, 4, 27701)},
    {"Tue, +5 dec -70000", T(61072, 12, 5)},
    // RFC 850
    {"Tuesday, 13-Apr-99 14:23:05 GMT", T(1999, 4, 13, 14, 23, 5)},
    {"Tuesday, 13-Apr-05 14:23:05 GMT", T(2005, 4, 13, 14, 23, 5)},
    {"Tuesday, 13-Apr-1999 14:23:05 GMT", T(3899, 4, 13, 14, 23, 5)},
    {"Tuesday, 13-apr-69 00:00:00", T(2069, 4, 13)},
    {"Tuesday, 13-Apr-70 01:02:03", T(1970, 4, 13, 1, 2, 3)},
    {"Tuesday, 13-Apr", T(2000, 4, 13)},
    {"Tuesday, 13-Ap", T(2000, 65535, 13)},
    {"Tuesday, 12-", T(2000, 65535, 12)},
    {"Tuesday, 1 -Apr-99", T(2000, 65535, 1)},
    {"Tuesday, 13-Apr-x9 14:23:05", T(2000, 4, 13, 14, 23, 5)},
    // time stamp
    {"Tue Apr 13 14:23:05 1999", T(1999, 4, 13, 14, 23, 5)},
    {"Tue Apr", T(0, 4, 0)},
    {"Tue Apr 13 14:23", T(0, 4, 13, 14, 23, 0)},
    // no day name: the first word is skipped all the same
    {"13 Apr 1999 14:23:05 -0700", T(64836, 4, 1999, 14, 23, 5)},
    {"Tue,\t13 Apr 1999 14:23:05", T(0, 4, 1999, 14, 23, 5)},
    // too short or nothing to read
    {"", T(0, 0, 0)},
    {"Tue,", T(0, 65535, 0)},
    {"Tue ", T(0, 65535, 0)},
    {"Tue    ", T(0, 65535, 0)},
    {"Tue 1", T(0, 65535, 1)},
    {"Tue 1-", T(0, 65535, 1)},
    {"Tue -", T(0, 65535, 0)},
    {"Tue \xC3\xA9\xC3\xA9", T(0, 65535, 0)},
    {" ", T(0, 65535, 0)},
};

TEST(ParseMailDate, ReadsTheThreeFormsAndTheirOddCases) {
    for (const ParseCase& c : kParseCases) {
        SYSTEMTIME d;
        // A field the parser forgot to set would show as 43947 (0xABAB) instead of passing by
        // chance.
        std::memset(&d, 0xAB, sizeof d);
        ParseMailDate(c.text, d);
        EXPECT_EQ(Show(d), Show(c.expected)) << "text: \"" << c.text << "\"";
    }
}

// A null text gives month 0, like the empty text, and not the 65535 of a text without a month.
TEST(ParseMailDate, MissingTextGivesTheZeroDate) {
    SYSTEMTIME d;
    std::memset(&d, 0xAB, sizeof d);
    ParseMailDate(nullptr, d);
    EXPECT_EQ(Show(d), Show(T(0, 0, 0)));
}

TEST(ParseMailDate, EndsAtTheTextsEndWhateverTheLength) {
    // Texts cut at every length: nothing is read past the end (run under
    // ASan this catches any overread).
    const std::string full = "Tuesday, 13-Apr-1999 14:23:05 GMT";
    // No result is checked here; each cut is its own string, so its end lies exactly at the cut.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        std::string cut = full.substr(0, n);
        SYSTEMTIME d;
        ParseMailDate(cut.c_str(), d);
    }
    // The day overflows any integer type; only the month is checked, 65535 because no month name
    // follows.
    std::string digits = "Tue, " + std::string(100000, '7');
    SYSTEMTIME d;
    ParseMailDate(digits.c_str(), d);
    EXPECT_EQ(d.wMonth, 65535);
}

class FormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A null locale only asks for the current one.
        const char* old = std::setlocale(LC_TIME, nullptr);
        // Copied, because the next setlocale call may overwrite the returned text.
        saved_ = old ? old : "C";
        std::setlocale(LC_TIME, "C");
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    void TearDown() override { std::setlocale(LC_TIME, saved_.c_str()); }
    std::string saved_;
};

TEST_F(FormatTest, UsesTheLocalesDateAndTimeFormats) {
    SYSTEMTIME d = T(1999, 4, 13, 14, 23, 5);
    EXPECT_EQ(FormatDate(d), "04/13/99");
    EXPECT_EQ(FormatTime(d), "14:23:05");
    char buffer[64];
    // The returned length leaves out the terminating null: "04/13/99" is 8.
    EXPECT_EQ(FormatDate(&d, buffer, sizeof buffer), 8u);
    EXPECT_STREQ(buffer, "04/13/99");
    // A wrong day of week does not matter; leap days are real dates.
    SYSTEMTIME leap = T(2000, 2, 29);
    leap.wDayOfWeek = 6;
    EXPECT_EQ(FormatDate(leap), "02/29/00");
    // The first and last years accepted, 1601 and 30827; the next test has 1600 and 30828 refused.
    EXPECT_EQ(FormatDate(T(30827, 12, 31, 23, 59, 59)), "12/31/27");
    EXPECT_EQ(FormatDate(T(1601, 1, 1)), "01/01/01");
}

TEST_F(FormatTest, DatesThatNameNoMomentGiveTheEmptyText) {
    const SYSTEMTIME bad[] = {
        T(0, 0, 0),
        T(1999, 65535, 13, 14, 23, 5),
        T(64836, 4, 1999, 14, 23, 5),
        T(1999, 0, 13),
        T(1999, 13, 13),
        T(1999, 4, 0),
        T(1999, 4, 31),
        T(1999, 2, 29),
        T(1900, 2, 29),
        T(1600, 12, 31),
        T(30828, 1, 1),
        T(1999, 4, 13, 24, 0, 0),
        T(1999, 4, 13, 0, 60, 0),
        T(1999, 4, 13, 0, 0, 60),
    };
    // Both functions check the whole moment: hour 24 also empties the date, and 31 April also
    // empties the time. 1900 is no leap year, being divisible by 100 but not by 400.
    for (const SYSTEMTIME& d : bad) {
        // Filled beforehand, so an empty result proves that the buffer was written.
        char date[32] = "old";
        char time[32] = "old";
        EXPECT_EQ(FormatDate(&d, date, sizeof date), 0u) << Show(d);
        EXPECT_EQ(FormatTime(&d, time, sizeof time), 0u) << Show(d);
        EXPECT_STREQ(date, "") << Show(d);
        EXPECT_STREQ(time, "") << Show(d);
    }
}

TEST_F(FormatTest, NullDateLeavesTheBufferAndSmallBufferGetsEmptyText) {
    char buffer[16] = "untouched";
    EXPECT_EQ(FormatDate(nullptr, buffer, sizeof buffer), 0u);
    EXPECT_EQ(FormatTime(nullptr, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "untouched");

    SYSTEMTIME d = T(1999, 4, 13, 14, 23, 5);
    // "14:23:05" needs 9 bytes with its null; in 4 the result must be empty, not a cut "14:".
    char small[4] = "abc";
    EXPECT_EQ(FormatTime(&d, small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
}

}  // namespace
