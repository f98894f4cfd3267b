#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The text fields of the program keep fixed widths (a 260-byte buffer holds
// at most 259 bytes). CutText keeps at most max_bytes of the text, backing off
// so that a UTF-8 sequence is never split.
std::string CutText(std::string_view text, std::size_t max_bytes);

// Letter case folded for A to Z only, as the mail and store formats expect;
// other bytes (UTF-8 included) compare as they are.
char AsciiLower(char c);
std::string AsciiLowered(std::string_view text);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Case-insensitive search that folds A to Z only; the position of the first
// match, or nothing when either text is empty or there is no match.
std::optional<std::size_t> FindNoCase(std::string_view text, std::string_view pattern);
