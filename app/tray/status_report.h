#pragma once
#include <cstdint>
#include <string_view>

// Kinds of error a mail session reports on the tray.
enum StatusKind : uint32_t {
    kStatusIdleTime = 0,
    kStatusError = 1,
    kStatusConnection = 2,
    kStatusSmtp = 3,
    kStatusPop = 4,
    kStatusPrint = 5,
};

// The tip shown for a kind: "IDLE Time Error", "Error", "Connection Error",
// "SMTP Error", "POP Error", "Print Error", else "Unknown Error".
const char* StatusTipText(uint32_t kind);

// True when the response is not empty, expected is not empty, and the
// response begins with expected, letters A to Z compared without case. An
// empty expected text never matches.
bool ResponseIsGood(std::string_view response, std::string_view expected);
