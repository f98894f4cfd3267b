#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The text fields of the program keep fixed widths (a 260-byte buffer holds
// at most 259 bytes). CutText keeps at most max_bytes of the text, backing off
// so that a UTF-8 sequence is never split.
std::string CutText(std::string_view text, std::size_t max_bytes);

// Case-insensitive search that folds A to Z only; the position of the first
// match, or nothing when either text is empty or there is no match.
std::optional<std::size_t> FindNoCase(std::string_view text, std::string_view pattern);
