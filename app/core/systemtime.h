#pragma once
#include <cstdint>

// The program's one date type: eight unsigned 16-bit fields, stored as they
// are in every record of MessageList.fl.
struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;      // 1 to 12
    uint16_t wDayOfWeek;  // 0 = Sunday
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is 16 bytes");
