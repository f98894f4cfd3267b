/*
 * Picks the folder for test output, an empty variable counting as unset, and tries to create it.
 */
#include "tests/support/test_output.h"

#include <cstdlib>

std::filesystem::path TestOutputFolder() {
    const char* chosen = std::getenv("VELLUMO_TEST_OUTPUT");
    std::filesystem::path folder = chosen && *chosen ? chosen : VELLUMO_TEST_OUTPUT_DEFAULT;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}
