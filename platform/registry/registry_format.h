#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/registry/registry_tree.h"

namespace platform {

// The text form of one store, one line each:
//   # comment                     (the first line is the check line below)
//   [SOFTWARE/Korvath/Vellumo]    a key, by its full path
//   s Name=text                   a string value of the key above
//   n Name=4294967295             a 32-bit number, decimal
//   b Name=00ff10                 bytes, in hex
// Names, paths and texts escape "\" as \\, newline, return and tab as \n \r
// \t, other control bytes as \xHH, "=" in names and a trailing space as \xHH;
// other bytes (UTF-8 included) stand as they are, so everything round-trips
// byte for byte. Every line ends with a newline.
//
// The first line names the format and checks the rest of the file:
//   # Vellumo registry store, format 2, <bytes> bytes, blake2b <64 hex>
// giving the length of the rest and its BLAKE2b-256 digest, so that a file
// cut anywhere, or changed by hand, shows as damaged. It is a comment to
// readers that do not know it.
std::string FormatRegistry(const RegistryTree& tree);

enum class RegistryCheck {
    Intact,   // the check line matches the rest
    Legacy,   // written before the check line (or by hand): nothing to check
    Damaged,  // cut, or changed after it was written
};
// Files from before the check line start with the line
// "# Vellumo registry store, format 1"; a file that starts with no comment
// at all is taken as hand-written. Any other start (an empty file, another
// comment, a broken check line) is damaged.
RegistryCheck CheckRegistryText(std::string_view text);

// Reads as much as it can: a line that is not well formed (unknown kind, bad
// escape, bad number or hex, no key above it, no newline at the end of the
// file) is skipped and counted in bad_lines, and so is a key line whose path
// does not fit (RegistryKeyPathFits) together with the values below it. A later value of the same name
// replaces an earlier one; a key listed twice is one key.
RegistryTree ParseRegistry(std::string_view text, std::size_t* bad_lines = nullptr);

}  // namespace platform
