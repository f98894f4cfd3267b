/*
 * Turns the text of a mail date header into broken-down date fields, and such fields back into
 * locale text. ParseMailDate skips the first word, picks one of three readers by the look of what
 * follows, and has a Scanner fill the fields one after another. A failed match leaves the fields
 * stored before it in place and the rest at zero. Parsing checks no ranges, so the formatters put
 * a date through IsFormattableDate before strftime sees it.
 */
#include "app/core/dates.h"

#include <cstdint>
#include <ctime>
#include <string_view>

#include "platform/text/text.h"

namespace {

// Spelled out because std::isspace depends on the locale and must not be given a negative char.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A decimal number as formatted input reads it: the value modulo 65536 and
// whether it lies below a small bound (for the two-digit year rule).
struct Number {
    bool negative = false;
    uint32_t low16 = 0;       // magnitude modulo 65536
    uint64_t magnitude = 0;   // capped, enough to compare with 70
    uint16_t Value() const {
        // A negative number wraps as it would in 16 bits: "-1" has low16 1 and gives 65535, while
        // "-0" is masked back to 0.
        return static_cast<uint16_t>(negative ? (0x10000u - low16) & 0xFFFFu : low16);
    }
};

// Reads optional sign and digits from the start of text; false when there
// are no digits. used gets the count of characters taken.
bool ReadNumber(std::string_view text, Number& n, std::size_t& used) {
    std::size_t i = 0;
    // Reset even when no digits follow, so a caller that ignores the result still finds the value
    // 0; used is left untouched in that case.
    n = Number{};
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        n.negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || !IsDigit(text[i]))
        return false;
    while (i < text.size() && IsDigit(text[i])) {
        unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Reducing at every digit gives the same remainder as reducing the whole number, without
        // overflow: "65537" goes 6, 65, 655, 6553, then 65537, which is kept as 1.
        n.low16 = (n.low16 * 10 + digit) & 0xFFFFu;
        // Growth stops once a million is reached, so a long run of digits cannot wrap round to a
        // value below 70.
        if (n.magnitude < 1000000)
            n.magnitude = n.magnitude * 10 + digit;
        ++i;
    }
    used = i;
    return true;
}

// Formatted input over a NUL-terminated text; never reads past the NUL.
class Scanner {
public:
    explicit Scanner(const char* text) : p_(text) {}

    // "%d"
    bool Int(uint16_t& out) {
        SkipSpace();
        std::size_t avail = 0;
        // Measures the run of digits, with a sign allowed in first place, so that ReadNumber gets
        // a view that ends before the NUL.
        while (p_[avail] != '\0' && (IsDigit(p_[avail]) || (avail == 0 && (p_[0] == '+' || p_[0] == '-'))))
            ++avail;
        Number n;
        std::size_t used = 0;
        if (!ReadNumber(std::string_view(p_, avail), n, used))
            return false;
        p_ += used;
        out = n.Value();
        return true;
    }
    // "%s"
    bool Word(std::string_view& out) {
        SkipSpace();
        if (*p_ == '\0')
            return false;
        const char* start = p_;
        while (*p_ != '\0' && !IsSpace(*p_))
            ++p_;
        // The view points into the scanned text, which must outlive it.
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        return true;
    }
    // A character of the pattern other than a blank.
    bool Literal(char c) {
        // Blanks are not skipped here, so "14 :23" fails at the colon. c must not be NUL, or the
        // step forward would leave the text.
        if (*p_ != c)
            return false;
        ++p_;
        return true;
    }

private:
    void SkipSpace() {
        while (IsSpace(*p_))
            ++p_;
    }
    const char* p_;
};

uint16_t MonthOf(std::string_view word) {
    static const char* const kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
    // Full names such as "April" are refused, and so is the empty view left when a reader stopped
    // before the month.
    if (word.size() != 3)
        return 65535;
    for (int m = 0; m < 12; ++m) {
        if (AsciiLower(word[0]) == kMonths[m][0] && AsciiLower(word[1]) == kMonths[m][1] && AsciiLower(word[2]) == kMonths[m][2])
            return static_cast<uint16_t>(m + 1);
    }
    return 65535;
}

// "Tue Apr 13 14:23:05 1999": "%s %d %d:%d:%d %d"
void ReadTimeStamp(Scanner& in, SYSTEMTIME& date, std::string_view& month) {
    // The && chain fixes the reading order and stops at the first part that does not fit.
    if (in.Word(month) && in.Int(date.wDay) && in.Int(date.wHour) && in.Literal(':') &&
        in.Int(date.wMinute) && in.Literal(':') && in.Int(date.wSecond))
        in.Int(date.wYear);
}

// "13 Apr 1999 14:23:05 -0700": "%d %s %d %d:%d:%d"
void Read822(Scanner& in, SYSTEMTIME& date, std::string_view& month) {
    // The year is stored as written, without the two-digit rule of Read850. Whatever follows the
    // seconds, such as the zone, stays unread.
    if (in.Int(date.wDay) && in.Word(month) && in.Int(date.wYear) && in.Int(date.wHour) &&
        in.Literal(':') && in.Int(date.wMinute) && in.Literal(':'))
        in.Int(date.wSecond);
}

// "13-Apr-99 14:23:05 GMT": "%s %d:%d:%d", then the word is taken apart by
// position; characters it does not have count as absent.
void Read850(Scanner& in, SYSTEMTIME& date, std::string_view& month) {
    std::string_view word;
    if (!in.Word(word))
        return;
    // The time is read before the word is taken apart, but a bad time does not keep the day, month
    // and year from being set.
    if (in.Int(date.wHour) && in.Literal(':') && in.Int(date.wMinute) && in.Literal(':'))
        in.Int(date.wSecond);

    Number n;
    std::size_t used = 0;
    // In "13-Apr-99" the day is at positions 0 and 1, the month at 3 to 5 and the year from 7 on.
    if (ReadNumber(word.substr(0, 2), n, used))
        date.wDay = n.Value();
    // substr throws when its start lies beyond the end, hence the length checks here and for the
    // year.
    month = word.size() > 3 ? word.substr(3, 3) : std::string_view();
    // Clears the day out of n; a word too short to hold a year then counts as year 0 and gives
    // 2000.
    n = Number{};
    if (word.size() > 7)
        ReadNumber(word.substr(7), n, used);
    // "99" becomes 1999 and "05" becomes 2005. A negative year counts as below 70.
    bool below70 = n.negative ? true : n.magnitude < 70;
    date.wYear = static_cast<uint16_t>(n.Value() + (below70 ? 2000 : 1900));
}

bool IsLeap(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12, since it indexes the table; callers check that first.
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// 0 = Sunday, Gregorian calendar.
int DayOfWeek(int y, int m, int d) {
    static const int kOffsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February count with the year before, which puts the leap day at the end of the
    // counted year.
    if (m < 3)
        y -= 1;
    // For 13 Apr 1999: 1999 + 499 - 19 + 4 + 5 + 13 = 2501, and 2501 % 7 = 2, a Tuesday.
    return (y + y / 4 - y / 100 + y / 400 + kOffsets[m - 1] + d) % 7;
}

std::size_t Format(const SYSTEMTIME* date, char* buffer, std::size_t size, const char* format) {
    if (date == nullptr || buffer == nullptr || size == 0)
        return 0;
    // Emptied before the date is checked, so a refused date leaves an empty text rather than old
    // contents.
    buffer[0] = '\0';
    if (!IsFormattableDate(*date))
        return 0;
    std::tm tm{};
    tm.tm_year = date->wYear - 1900;
    tm.tm_mon = date->wMonth - 1;
    tm.tm_mday = date->wDay;
    tm.tm_hour = date->wHour;
    tm.tm_min = date->wMinute;
    tm.tm_sec = date->wSecond;
    // strftime takes the weekday and the day of the year as given and does not derive them from
    // the date, so both are worked out here.
    tm.tm_wday = DayOfWeek(date->wYear, date->wMonth, date->wDay);
    // Counted from 0: 13 Apr 1999 gives 12 + 31 + 28 + 31 = 102.
    int yday = date->wDay - 1;
    for (unsigned m = 1; m < date->wMonth; ++m)
        yday += static_cast<int>(DaysInMonth(date->wYear, m));
    tm.tm_yday = yday;
    // A negative value tells strftime that it is not known whether summer time applies.
    tm.tm_isdst = -1;
    std::size_t n = std::strftime(buffer, size, format, &tm);
    // When the text does not fit, strftime returns 0 and leaves the buffer's contents unspecified.
    if (n == 0)
        buffer[0] = '\0';
    return n;
}

}  // namespace

void ParseMailDate(const char* text, SYSTEMTIME& date) {
    date = SYSTEMTIME{};
    if (text == nullptr || *text == '\0')
        return;
    const char* p = text;
    while (*p != '\0' && *p != ' ')
        ++p;
    // A text of a single word holds no date; the impossible month makes the formatters refuse it.
    if (*p == '\0') {
        date.wMonth = 65535;
        return;
    }
    ++p;
    while (IsSpace(*p))
        ++p;

    std::string_view month;
    Scanner in(p);
    // After the first word, "Apr 13 ..." starts with a letter, "13-Apr-99 ..." has a dash in third
    // place, and anything else is read as "13 Apr 1999 ...". Testing p[0] and p[1] first keeps
    // p[2] within the text.
    if (IsLetter(p[0]))
        ReadTimeStamp(in, date, month);
    else if (p[0] != '\0' && p[1] != '\0' && p[2] == '-')
        Read850(in, date, month);
    else
        Read822(in, date, month);
    date.wMonth = MonthOf(month);
}

bool IsFormattableDate(const SYSTEMTIME& date) {
    if (date.wYear < 1601 || date.wYear > 30827)
        return false;
    if (date.wMonth < 1 || date.wMonth > 12)
        return false;
    // Must follow the month check, because DaysInMonth indexes its table by the month. 29 February
    // passes in 2000 but not in 1999.
    if (date.wDay < 1 || date.wDay > DaysInMonth(date.wYear, date.wMonth))
        return false;
    return date.wHour <= 23 && date.wMinute <= 59 && date.wSecond <= 59;
}

std::size_t FormatDate(const SYSTEMTIME* date, char* buffer, std::size_t size) {
    return Format(date, buffer, size, "%x");
}

std::size_t FormatTime(const SYSTEMTIME* date, char* buffer, std::size_t size) {
    return Format(date, buffer, size, "%X");
}

std::string FormatDate(const SYSTEMTIME& date) {
    char buffer[256];
    std::size_t n = FormatDate(&date, buffer, sizeof buffer);
    // n is 0 for a refused date or a text that does not fit, which gives an empty string.
    return std::string(buffer, n);
}

std::string FormatTime(const SYSTEMTIME& date) {
    char buffer[256];
    std::size_t n = FormatTime(&date, buffer, sizeof buffer);
    return std::string(buffer, n);
}
