/*
 * Translates IPP states in two steps: a state number and its reason keywords become a word of
 * flags, and a word becomes a short text with a state code. Printers and jobs each have their own
 * pair of functions, joined only by the word that the caller carries from one to the other. The
 * two lookups differ: a printer word must equal a table row, while a job word takes the first row
 * whose flag it contains. Nothing is kept between calls.
 */
#include "libs/print/printer_state.h"

#include <algorithm>
#include <string_view>

#include "libs/print/print_util.h"

namespace print_internal {
namespace {

// Several reasons may share a flag, as toner-low and marker-supply-low do. The reason is stored
// without its severity suffix, since that is the form it is compared in.
struct ReasonFlag {
    std::string_view reason;
    uint32_t flag;
};

// Reasons without an entry (none, connecting-to-device, media-low ...) set no
// flag.
constexpr ReasonFlag kReasonFlags[] = {
    {"paused", PrinterStatus::kPaused},
    {"moving-to-paused", PrinterStatus::kPaused},
    {"other", PrinterStatus::kError},
    {"media-jam", PrinterStatus::kPaperJam},
    {"media-empty", PrinterStatus::kPaperOut},
    {"media-needed", PrinterStatus::kManualFeed},
    {"input-tray-missing", PrinterStatus::kPaperProblem},
    {"offline", PrinterStatus::kOffline},
    {"output-area-full", PrinterStatus::kOutputBinFull},
    {"shutdown", PrinterStatus::kNotAvailable},
    {"deactivated", PrinterStatus::kNotAvailable},
    {"warming-up", PrinterStatus::kWarmingUp},
    {"toner-low", PrinterStatus::kTonerLow},
    {"marker-supply-low", PrinterStatus::kTonerLow},
    {"toner-empty", PrinterStatus::kNoToner},
    {"marker-supply-empty", PrinterStatus::kNoToner},
    {"spool-area-full", PrinterStatus::kOutOfMemory},
    {"interpreter-resource-unavailable", PrinterStatus::kOutOfMemory},
    {"door-open", PrinterStatus::kDoorOpen},
    {"cover-open", PrinterStatus::kDoorOpen},
};

// One row of a word-to-text table. The code is a printer state in kPrinterStates and a job state
// in kJobStates, so the same number means different things in the two.
struct WordText {
    uint32_t word;
    const char* text;
    uint32_t code;
};

// The words repeat the values of the PrinterStatus flags, so a flag changed there must be changed
// here too. Row order has no effect, because rows are matched by equality. "toner low" has code 0,
// so 0 alone does not show that a word was not found.
constexpr WordText kPrinterStates[] = {
    {0x1, "paused", 5},
    {0x2, "error", 5},
    {0x4, "pending deletion", 4},
    {0x8, "paper jam", 5},
    {0x10, "paper out", 5},
    {0x20, "manual feed", 5},
    {0x40, "paper problem", 5},
    {0x80, "offline", 5},
    {0x100, "io active", 4},
    {0x200, "processing", 4},
    {0x400, "printing", 4},
    {0x800, "output bin full", 5},
    {0x1000, "printer not available", 5},
    {0x2000, "waiting", 3},
    {0x4000, "processing", 4},
    {0x8000, "initializing", 4},
    {0x10000, "warming up", 4},
    {0x20000, "toner low", 0},
    {0x40000, "no toner", 5},
    {0x80000, "page punt", 4},
    {0x100000, "user intervention", 5},
    {0x200000, "printer out-of-memory", 5},
    {0x400000, "door open", 5},
};

// Row order is the priority here: the first flag found in a word decides its text. kDeleted and
// kBlocked have no row, so either one alone reads as "unknown".
constexpr WordText kJobStates[] = {
    {JobStatus::kPaused, "paused", 4},
    {JobStatus::kError, "job error", 6},
    {JobStatus::kDeleting, "deleting", 5},
    {JobStatus::kSpooling, "spooling", 5},
    {JobStatus::kPrinting, "printing", 5},
    {JobStatus::kOffline, "offline", 6},
    {JobStatus::kPaperOut, "out of paper", 6},
    {JobStatus::kPrinted, "printed", 9},
};

// Takes off one suffix at most: "media-empty-error" gives "media-empty". The size must be greater
// than the suffix's, so a bare "-error" is left whole and not made empty. The result points into
// the argument's characters and must not outlive them.
std::string_view WithoutSeverity(std::string_view reason) {
    for (std::string_view suffix : {"-report", "-warning", "-error"}) {
        if (reason.size() > suffix.size() && reason.substr(reason.size() - suffix.size()) == suffix)
            return reason.substr(0, reason.size() - suffix.size());
    }
    return reason;
}

bool HasReason(const std::vector<std::string>& reasons, std::string_view wanted) {
    return std::any_of(reasons.begin(), reasons.end(),
                       [&](const std::string& r) { return WithoutSeverity(r) == wanted; });
}

}  // namespace

// Flags add up. State 4 with "toner-low-warning" gives 0x20000 | 0x400 = 0x20400, which equals no
// row of kPrinterStates and so reads as "status unavailable".
uint32_t PrinterStatusWord(int ippState, const std::vector<std::string>& reasons) {
    uint32_t word = 0;
    for (const std::string& reason : reasons) {
        std::string_view base = WithoutSeverity(reason);
        for (const ReasonFlag& entry : kReasonFlags) {
            if (entry.reason == base)
                word |= entry.flag;
        }
    }
    if (ippState == 4)
        word |= PrinterStatus::kPrinting;
    // A stopped queue that names no cause of its own has been paused.
    if (ippState == 5 && word == 0)
        word |= PrinterStatus::kPaused;
    // State 5 with only "media-low" has become kPaused, as that reason sets no flag, while state 5
    // with "media-jam" stays 0x8. An idle printer without reasons gives 0.
    return word;
}

uint32_t PrinterStateFromWord(uint32_t word, std::string& text) {
    for (const WordText& entry : kPrinterStates) {
        if (entry.word == word) {
            text = entry.text;
            return entry.code;
        }
    }
    text = "status unavailable";
    return 0;
}

uint32_t JobStatusWord(int ippJobState, const std::vector<std::string>& reasons) {
    switch (ippJobState) {
    case 3:  // pending
        // An incoming job counts as spooling even when the printer is stopped as well, because
        // this test comes first.
        if (HasReason(reasons, "job-incoming"))
            return JobStatus::kSpooling;
        if (HasReason(reasons, "printer-stopped"))
            return JobStatus::kBlocked;
        return 0;
    case 4:  // held
        return JobStatus::kPaused;
    case 5:  // processing; a cancel in progress is still processing
        // Both flags are set, 0x4 | 0x10 = 0x14; JobStateFromWord meets the deleting row first and
        // gives "deleting" with 5.
        if (HasReason(reasons, "processing-to-stop-point"))
            return JobStatus::kDeleting | JobStatus::kPrinting;
        return JobStatus::kPrinting;
    case 6:  // stopped while printing
        // The word is 0x10 | 0x2 | 0x20 = 0x32, which reads as "job error" with 6, since error
        // stands before printing and offline in the table.
        if (HasReason(reasons, "printer-stopped"))
            return JobStatus::kPrinting | JobStatus::kError | JobStatus::kOffline;
        return JobStatus::kPrinting | JobStatus::kError;
    case 7:  // canceled
        return JobStatus::kDeleted;
    case 8:  // aborted
        return JobStatus::kError;
    case 9:  // completed
        return JobStatus::kPrinted;
    default:
        return 0;
    }
}

uint32_t JobStateFromWord(uint32_t word, std::string& text) {
    for (const WordText& entry : kJobStates) {
        if (word & entry.word) {
            text = entry.text;
            return entry.code;
        }
    }
    text = "unknown";
    return 0;
}

}  // namespace print_internal
