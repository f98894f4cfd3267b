#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::ras {

struct ProcessResult {
    bool Started = false;   // false when the program could not be started
    bool TimedOut = false;  // killed at the time limit
    int ExitCode = -1;      // -1 when it did not exit normally
    std::string Output;     // standard output, at most the cap
    std::string Errors;     // standard error, at most the cap
};

// Starts argv[0] through PATH with exactly these arguments (no shell), with
// standard input from /dev/null and LC_ALL=C, reads both outputs through
// pipes and waits for it, killing it once limit_ms has passed.
ProcessResult RunProcess(const std::vector<std::string>& argv, int64_t limit_ms,
                         size_t output_cap = 1 << 20);

}  // namespace platform::ras
