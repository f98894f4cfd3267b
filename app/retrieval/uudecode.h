#pragma once
#include <string>
#include <string_view>

// One uuencoded block found in a body: its bytes and the name from its
// begin line. `found` is false (bytes and name empty) when the body holds no
// begin line.
struct UudecodedBlock {
    bool found = false;
    std::string bytes;
    std::string name;
};

// Finds the first "begin <octal mode> <name>" line and decodes the data lines
// after it up to a zero-count line or the end of the body. The name is the
// begin line's word as written (at most 259 bytes); callers make it safe.
UudecodedBlock DecodeUuencodedBlock(std::string_view body);
