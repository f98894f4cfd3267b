/*
 * Turns Security values into their stored words and back; ParseSecurity compares against
 * SecurityWord, so each spelling is kept in one place.
 */
#include "libs/internet/security.h"

namespace {

// Only the first argument is folded, ASCII letters alone, so the second must already be lower
// case.
bool SameNoCase(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<Security> ParseSecurity(std::string_view word) {
    // A new enumerator must be listed here too, or its word is not recognised.
    for (Security security : {Security::kNone, Security::kStartTls, Security::kTls})
        if (SameNoCase(word, SecurityWord(security))) return security;
    return std::nullopt;
}

const char* SecurityWord(Security security) {
    switch (security) {
        case Security::kNone: return "none";
        case Security::kStartTls: return "starttls";
        case Security::kTls: return "tls";
    }
    return "";  // no value of ours: nothing that would read back as one
}
