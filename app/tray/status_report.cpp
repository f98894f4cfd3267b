/*
 * Turns an error kind into its fixed tip and judges a reply by how it begins; neither function
 * keeps state.
 */
#include "app/tray/status_report.h"

#include "platform/text/text.h"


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

// An empty text is a prefix of everything, so expected is tested before the comparison.
bool ResponseIsGood(std::string_view response, std::string_view expected) {
    return !response.empty() && !expected.empty() && StartsWithNoCase(response, expected);
}
