#pragma once
#include <filesystem>

// The folder where tests leave what a person should look at (screenshots of
// windows and menus): $VELLUMO_TEST_OUTPUT, else test-output in the build
// folder. Made when missing.
std::filesystem::path TestOutputFolder();
