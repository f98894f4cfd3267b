#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/registry/registry_tree.h"

namespace platform {

// The text form of one store, one line each:
//   # comment                     (the first line names the format)
//   [SOFTWARE/Korvath/Vellumo]    a key, by its full path
//   s Name=text                   a string value of the key above
//   n Name=4294967295             a 32-bit number, decimal
//   b Name=00ff10                 bytes, in hex
// Names, paths and texts escape "\" as \\, newline, return and tab as \n \r
// \t, other control bytes as \xHH, "=" in names and a trailing space as \xHH;
// other bytes (UTF-8 included) stand as they are, so everything round-trips
// byte for byte. Every line ends with a newline.
std::string FormatRegistry(const RegistryTree& tree);

// Reads as much as it can: a line that is not well formed (unknown kind, bad
// escape, bad number or hex, no key above it, no newline at the end of the
// file) is skipped and counted in bad_lines. A later value of the same name
// replaces an earlier one; a key listed twice is one key.
RegistryTree ParseRegistry(std::string_view text, std::size_t* bad_lines = nullptr);

}  // namespace platform
