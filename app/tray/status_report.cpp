#include "app/tray/status_report.h"

namespace {
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

const char* StatusTipText(uint32_t kind) {
    switch (kind) {
    case kStatusIdleTime:
        return "IDLE Time Error";
    case kStatusError:
        return "Error";
    case kStatusConnection:
        return "Connection Error";
    case kStatusSmtp:
        return "SMTP Error";
    case kStatusPop:
        return "POP Error";
    case kStatusPrint:
        return "Print Error";
    default:
        return "Unknown Error";
    }
}

bool ResponseIsGood(std::string_view response, std::string_view expected) {
    if (response.empty() || expected.empty() || response.size() < expected.size())
        return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (Fold(response[i]) != Fold(expected[i]))
            return false;
    return true;
}
