#pragma once
// Helpers for the outside programs that print an attachment; they are
// started through PrintSystem, by PATH with an argv, never a shell line.
#include <string>

namespace print_starter {

// What PrintSystem::Run gives besides an exit status (0..255); all below zero.
inline constexpr int kRunNotStarted = -1;
inline constexpr int kRunTimedOut = -2;   // ended by us at the limit
inline constexpr int kRunSignalled = -3;  // ended by a signal of someone else

// True when name is an executable file in a folder of PATH.
bool FoundOnPath(const std::string& name);

// A path as one argument that no program reads as an option.
std::string PathArgument(const std::string& path);

}  // namespace print_starter
