#pragma once
// How the queue's IPP state reads as the printer status word, and how the
// status word reads as a text and a code.
#include <cstdint>
#include <string>
#include <vector>

namespace print_internal {

// printer-state (3 idle, 4 processing, 5 stopped) and printer-state-reasons
// (severity suffixes -report, -warning, -error ignored) as status flags.
uint32_t PrinterStatusWord(int ippState, const std::vector<std::string>& reasons);

// The text and code of a status word; it must equal one flag exactly, else
// "status unavailable" and 0.
uint32_t PrinterStateFromWord(uint32_t word, std::string& text);

// IPP job-state (3 pending ... 9 completed) and job-state-reasons as job
// status flags.
uint32_t JobStatusWord(int ippJobState, const std::vector<std::string>& reasons);

// The text and code of a job status word: the first flag set in the order
// paused, error, deleting, spooling, printing, offline, paper out, printed;
// "unknown" and 0 with none.
uint32_t JobStateFromWord(uint32_t word, std::string& text);

}  // namespace print_internal
