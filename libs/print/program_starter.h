#pragma once
// Starting the outside programs that print an attachment: through PATH with
// an argv, never a shell line. Quick View Plus is started and left to run;
// LibreOffice is run to its end, so that its failure is known. Both are
// replaceable, so that a test records instead of starting.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace print_starter {

// 0 when the program started, else an errno value.
using Starter = std::function<int(const std::vector<std::string>& argv)>;

int Start(const std::vector<std::string>& argv);

// An empty function puts back the real one; gives the one in place.
Starter SetStarter(Starter starter);

// What Run gives besides an exit status (0..255); all below zero.
inline constexpr int kRunNotStarted = -1;
inline constexpr int kRunTimedOut = -2;   // ended by us at the limit
inline constexpr int kRunSignalled = -3;  // ended by a signal of someone else

// Runs the program until it exits, or until the limit passes (then it and
// its children are ended and reaped). Gives its exit status or a code above.
using Runner = std::function<int(const std::vector<std::string>& argv, std::chrono::milliseconds limit)>;

int Run(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// An empty function puts back the real one; gives the one in place.
Runner SetRunner(Runner runner);

// True when name is an executable file in a folder of PATH.
bool FoundOnPath(const std::string& name);

// A path as one argument that no program reads as an option.
std::string PathArgument(const std::string& path);

}  // namespace print_starter
