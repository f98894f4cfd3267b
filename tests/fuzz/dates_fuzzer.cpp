// The text of a Date field read into a date, and shown as the list shows it.
#include <string>

#include "app/core/dates.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // The field as the mail library gives it: text up to its first NUL.
    const std::string text(fuzz::Bytes(data, size));
    SYSTEMTIME date{};
    ParseMailDate(text.c_str(), date);
    if (text.empty() || text[0] == '\0')
        FUZZ_CHECK(date.wYear == 0 && date.wMonth == 0 && date.wDay == 0);
    FUZZ_CHECK((date.wMonth >= 1 && date.wMonth <= 12) || date.wMonth == 65535 || date.wMonth == 0);

    const std::string shown = FormatDate(date);
    const std::string time = FormatTime(date);
    FUZZ_CHECK(shown.empty() != IsFormattableDate(date));
    FUZZ_CHECK(time.empty() != IsFormattableDate(date));

    char small[4] = {'x', 'x', 'x', 'x'};
    const std::size_t n = FormatDate(&date, small, sizeof small);
    FUZZ_CHECK(n < sizeof small && small[n] == '\0');
    (void)FormatTime(nullptr, small, sizeof small);
    return 0;
}
