// How a queue's IPP state reads as a status text and code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/print/print_util.h"
#include "libs/print/printer_state.h"

using namespace print_internal;

// Checks the two steps that turn an IPP state into what the user reads. A state number and its
// reason keywords are first folded into one word of flags, and that word is then looked up for a
// text and a numeric code. Printers and jobs have separate pairs of functions with different
// lookups: a printer word must equal a table entry exactly, while a job word may hold several
// flags and the first one in a fixed order decides. The tests are tables of inputs and expected
// results and need no print server.
struct StateCase {
    int ippState;
    std::vector<std::string> reasons;
    const char* text;
    uint32_t code;
};

TEST(PrinterStateTest, IppStatesAndReasonsReadAsTextAndCode) {
    // In IPP, 3 is idle, 4 processing and 5 stopped. A stopped printer reads as paused only if no
    // reason names another cause, so {5, media-jam-error} stays the single flag 0x8. With an
    // explicit "paused" the flags add up: 0x1 | 0x10 is 0x11, which no entry equals, and the
    // result is "status unavailable". The severity suffix makes no difference for media-empty:
    // -error and -warning both read as paper out.
    const std::vector<StateCase> cases = {
        {3, {"none"}, "status unavailable", 0},  // ready
        {3, {}, "status unavailable", 0},
        {4, {"none"}, "printing", 4},
        {5, {"paused"}, "paused", 5},              // cupsdisable
        {5, {}, "paused", 5},                      // stopped, no cause named
        {3, {"media-jam-error"}, "paper jam", 5},
        {5, {"media-jam-error"}, "paper jam", 5},  // the cause, not a second flag
        {3, {"media-empty-error"}, "paper out", 5},
        {3, {"media-empty-warning"}, "paper out", 5},
        {3, {"media-needed"}, "manual feed", 5},
        {3, {"offline-report"}, "offline", 5},
        {3, {"door-open-error"}, "door open", 5},
        {3, {"cover-open"}, "door open", 5},
        {3, {"toner-low-report"}, "toner low", 0},
        {3, {"toner-empty-error"}, "no toner", 5},
        {3, {"output-area-full-warning"}, "output bin full", 5},
        {3, {"other-error"}, "error", 5},
        {3, {"spool-area-full"}, "printer out-of-memory", 5},
        {3, {"shutdown"}, "printer not available", 5},
        {3, {"connecting-to-device"}, "status unavailable", 0},
        // Several flags match no entry.
        {3, {"offline-report", "media-jam-error"}, "status unavailable", 0},
        {5, {"paused", "media-empty-error"}, "status unavailable", 0},
        {4, {"toner-low-report"}, "status unavailable", 0},
    };
    for (const StateCase& c : cases) {
        std::string text;
        uint32_t code = PrinterStateFromWord(PrinterStatusWord(c.ippState, c.reasons), text);
        // Joined only for the failure message, which would otherwise not tell rows with the same
        // state apart.
        std::string reasons;
        for (const std::string& r : c.reasons)
            reasons += r + " ";
        EXPECT_EQ(text, c.text) << "state " << c.ippState << " reasons " << reasons;
        EXPECT_EQ(code, c.code) << "state " << c.ippState << " reasons " << reasons;
    }
}

TEST(PrinterStateTest, EveryStatusWordOfTheTable) {
    struct Row {
        uint32_t word;
        const char* text;
        uint32_t code;
    };
    // Each single bit from 0x1 to 0x400000 has an entry. The last three rows match none: no flag,
    // two flags (0x80 | 0x8) and the next free bit. Texts are not unique, since 0x200 and 0x4000
    // both read as processing.
    const std::vector<Row> rows = {
        {0x1, "paused", 5},        {0x2, "error", 5},
        {0x4, "pending deletion", 4}, {0x8, "paper jam", 5},
        {0x10, "paper out", 5},    {0x20, "manual feed", 5},
        {0x40, "paper problem", 5}, {0x80, "offline", 5},
        {0x100, "io active", 4},   {0x200, "processing", 4},
        {0x400, "printing", 4},    {0x800, "output bin full", 5},
        {0x1000, "printer not available", 5}, {0x2000, "waiting", 3},
        {0x4000, "processing", 4}, {0x8000, "initializing", 4},
        {0x10000, "warming up", 4}, {0x20000, "toner low", 0},
        {0x40000, "no toner", 5},  {0x80000, "page punt", 4},
        {0x100000, "user intervention", 5}, {0x200000, "printer out-of-memory", 5},
        {0x400000, "door open", 5}, {0x0, "status unavailable", 0},
        {0x88, "status unavailable", 0}, {0x800000, "status unavailable", 0},
    };
    for (const Row& r : rows) {
        // Filled beforehand so that a word without an entry is seen to overwrite the text as well.
        std::string text = "left over";
        EXPECT_EQ(PrinterStateFromWord(r.word, text), r.code) << std::hex << r.word;
        EXPECT_EQ(text, r.text) << std::hex << r.word;
    }
}

TEST(JobStateTest, JobStatesReadAsTextAndCode) {
    struct Case {
        int ippState;
        std::vector<std::string> reasons;
        const char* text;
        uint32_t code;
    };
    // A reason can outrank the state: state 5 reads as deleting once processing-to-stop-point is
    // given. Stopped (6) and aborted (8) share one text and the code 6. The codes are a numbering
    // of their own, as held jobs (4) give 4 but a spooling one (3) gives 5.
    const std::vector<Case> cases = {
        {3, {"none"}, "unknown", 0},
        {3, {"job-incoming"}, "spooling", 5},
        {4, {"job-hold-until-specified"}, "paused", 4},
        {5, {"job-printing"}, "printing", 5},
        {5, {"processing-to-stop-point"}, "deleting", 5},
        {6, {"printer-stopped"}, "job error", 6},
        {8, {"aborted-by-system"}, "job error", 6},
        {9, {"job-completed-successfully"}, "printed", 9},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(JobStateFromWord(JobStatusWord(c.ippState, c.reasons), text), c.code) << c.ippState;
        EXPECT_EQ(text, c.text) << c.ippState;
    }
}

TEST(JobStateTest, TheFirstFlagInOrderWins) {
    std::string text;
    // Paused and printing at once reads as paused.
    EXPECT_EQ(JobStateFromWord(JobStatus::kPaused | JobStatus::kPrinting, text), 4u);
    EXPECT_EQ(text, "paused");
    // The same pair of conditions on a printer would match nothing; here printing comes before
    // paper out.
    EXPECT_EQ(JobStateFromWord(JobStatus::kPrinting | JobStatus::kPaperOut, text), 5u);
    EXPECT_EQ(text, "printing");
    // Trouble flags are not all behind the finished state: offline comes before printed.
    EXPECT_EQ(JobStateFromWord(JobStatus::kOffline | JobStatus::kPrinted, text), 6u);
    EXPECT_EQ(text, "offline");
    // This flag has no text of its own, and the "offline" left from the call above must still be
    // replaced.
    EXPECT_EQ(JobStateFromWord(JobStatus::kBlocked, text), 0u);
    EXPECT_EQ(text, "unknown");
}
