#pragma once
// Starting the outside programs that print an attachment (Quick View Plus,
// LibreOffice): through PATH with an argv, never a shell line, without
// waiting for them. Replaceable, so that a test records instead of starting.
#include <functional>
#include <string>
#include <vector>

namespace print_starter {

// 0 when the program started, else an errno value.
using Starter = std::function<int(const std::vector<std::string>& argv)>;

int Start(const std::vector<std::string>& argv);

// An empty function puts back the real one; gives the one in place.
Starter SetStarter(Starter starter);

// True when name is an executable file in a folder of PATH.
bool FoundOnPath(const std::string& name);

// A path as one argument that no program reads as an option.
std::string PathArgument(const std::string& path);

}  // namespace print_starter
