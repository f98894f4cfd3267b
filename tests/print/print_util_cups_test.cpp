// PrintUtil against the private print server of the test command.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "libs/print/print.h"
#include "libs/print/print_clock.h"
#include "tests/print/cups_fixture.h"

namespace {

// Every test runs against the same server and the same user settings, so a default chosen in one
// test would change what the next one reads. The settings are therefore cleared both before and
// after each test: the first clearing also covers what an interrupted run left behind.
class PrintUtilCupsTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_CUPS();
        ClearPrivatePrinterSettings();
    }
    void TearDown() override { ClearPrivatePrinterSettings(); }

    // Opens a queue by name and gives its handle to the caller, who must close it, usually through
    // Closer. The device context is not needed here and is released at once. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value, so a failed open is reported
    // and the test goes on.
    PrinterHandle Open(const char* name) {
        PrinterHandle printer = nullptr;
        PrinterDC dc = nullptr;
        EXPECT_EQ(util.GetPrinterInfo(name, &printer, &dc), 1) << name;
        PrintUtil::DeleteDC(dc);
        return printer;
    }

    // The pause after a change of the default must not wait for real.
    FakePrintSystem quiet;
    // Must stay below quiet: members are initialised in the order of their declaration, and this
    // one is built from quiet.System().
    PrintUtil util{quiet.System()};
};

// Closes a handle at the end of a scope.
struct Closer {
    PrinterHandle printer;
    // Runs on an early return from a failed ASSERT as well. Where a test has a PrivateQueue, the
    // Closer is declared after it, so the handle is closed before the queue object is destroyed.
    ~Closer() { PrintUtil::ClosePrinter(printer); }
};

// A job that stays in the queue until it is released or cancelled.
int HeldJob(const std::string& queue, const std::string& title) {
    // Uses a connection of its own, blocking and with a limit of 5000 ms. Without a connection the
    // result is 0, which is never a valid job id.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
    if (!http)
        return 0;
    cups_option_t* options = nullptr;
    // The indefinite hold keeps the job from printing, so its state stays the same while a test
    // looks at it. The option array is allocated by libcups and freed below.
    int count = cupsAddOption("job-hold-until", "indefinite", 0, &options);
    int job = cupsCreateJob(http, queue.c_str(), title.c_str(), count, options);
    // The final 1 marks this as the last document, so the server expects no more data for the job.
    // The job id is returned even if sending the document fails.
    if (job > 0 && cupsStartDocument(http, queue.c_str(), job, title.c_str(), CUPS_FORMAT_TEXT, 1) ==
                       HTTP_STATUS_CONTINUE) {
        // Five bytes: four letters and the newline, without the terminating null.
        cupsWriteRequestData(http, "held\n", 5);
        cupsFinishDocument(http, queue.c_str());
    }
    cupsFreeOptions(count, options);
    httpClose(http);
    return job;
}

}  // namespace

TEST_F(PrintUtilCupsTest, TheDefaultPrinterIsTheServersUntilTheUserChoosesOne) {
    std::string name;
    std::string driver;
    ASSERT_EQ(util.GetDefaultPrinter(name, &driver), 1);
    EXPECT_EQ(name, "capture");
    EXPECT_EQ(driver, "Local Raw Printer");
    EXPECT_EQ(util.GetDefaultPrinter(name, nullptr), 1);
    EXPECT_EQ(name, "capture");
}

TEST_F(PrintUtilCupsTest, SetDefaultPrinterChangesOnlyTheUsersDefault) {
    ASSERT_EQ(util.SetDefaultPrinter("raw"), 1);
    std::string name;
    ASSERT_EQ(util.GetDefaultPrinter(name, nullptr), 1);
    EXPECT_EQ(name, "raw");
    // A short pause, for the change to be seen by all.
    EXPECT_EQ(quiet.Sleeps(), (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(100)}));

    // Another process of the same user sees it too (lp reads lpoptions).
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    // A null name asks libcups for the default destination, with the user's own choice taken into
    // account. The result is a copy that has to be freed.
    ASSERT_NE(dest, nullptr);
    EXPECT_STREQ(dest->name, "raw");
    cupsFreeDests(1, dest);

    // The server's own default is untouched.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
    ASSERT_NE(http, nullptr);
    // Asks the server directly, which knows nothing of the user's lpoptions. cupsDoRequest frees
    // the request itself, so only the reply is deleted here.
    ipp_t* reply = cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
    ipp_attribute_t* attr = ippFindAttribute(reply, "printer-name", IPP_TAG_NAME);
    ASSERT_NE(attr, nullptr);
    EXPECT_STREQ(ippGetString(attr, 0, nullptr), "capture");
    ippDelete(reply);
    httpClose(http);
}

TEST_F(PrintUtilCupsTest, TheSameNameInAnotherCaseChangesNothing) {
    ASSERT_EQ(util.SetDefaultPrinter("raw"), 1);
    // Where libcups saves the user's default depends on whether the process runs as root, so both
    // places are emptied and checked. Both environment variables must be set, as a path cannot be
    // built from a null pointer.
    const std::filesystem::path lpoptions = std::filesystem::path(std::getenv("CUPS_SERVERROOT")) / "lpoptions";
    const std::filesystem::path userOptions = std::filesystem::path(std::getenv("HOME")) / ".cups" / "lpoptions";
    std::filesystem::remove(lpoptions);
    std::filesystem::remove(userOptions);
    // Now the default is the server's again.
    EXPECT_EQ(util.SetDefaultPrinter("CAPTURE"), 1);
    // Had the call saved anything, one of the removed files would be back. Their absence shows
    // that the name was compared without regard to case and nothing was written.
    EXPECT_FALSE(std::filesystem::exists(lpoptions));
    EXPECT_FALSE(std::filesystem::exists(userOptions));
    std::string name;
    util.GetDefaultPrinter(name, nullptr);
    EXPECT_EQ(name, "capture");
}

TEST_F(PrintUtilCupsTest, AnUnknownPrinterIsNeverMadeTheDefault) {
    EXPECT_EQ(util.SetDefaultPrinter("no-such-printer"), 0);
    EXPECT_EQ(util.SetDefaultPrinter(""), 0);
    EXPECT_EQ(util.SetDefaultPrinter(nullptr), 0);
    std::string name;
    util.GetDefaultPrinter(name, nullptr);
    EXPECT_EQ(name, "capture");
}

TEST_F(PrintUtilCupsTest, PrinterNamesListsEveryQueue) {
    std::string names;
    ASSERT_EQ(util.GetPrinterNames(names), 1);
    // Each name is searched with its newline, so "raw" is not found in a longer name that merely
    // starts with it. Other queues may be listed too, and no order is required.
    for (const char* q : {"capture\n", "raw\n", "tuned\n", "draft\n"})
        EXPECT_NE(names.find(q), std::string::npos) << q << " in " << names;
    EXPECT_EQ(names.back(), '\n');
}

TEST_F(PrintUtilCupsTest, TheQueuesDefaultsAndDeclarations) {
    // The quality follows the IPP print-quality values: 3 is draft, 4 normal and 5 high.
    struct Case {
        const char* queue;
        int32_t portrait;
        uint16_t quality;
    };
    for (const Case& c : std::vector<Case>{{"capture", 1, 4}, {"tuned", 0, 5}, {"draft", 1, 3}}) {
        PrinterHandle printer = Open(c.queue);
        Closer closer{printer};
        EXPECT_EQ(util.IsDefaultPortrait(printer, c.queue), c.portrait) << c.queue;
        EXPECT_EQ(util.GetDefaultPrintQuality(printer, c.queue), c.quality) << c.queue;
        // The name alone serves as well.
        EXPECT_EQ(util.GetDefaultPrintQuality(nullptr, c.queue), c.quality) << c.queue;
    }
    PrinterHandle raw = Open("raw");
    Closer closer{raw};
    EXPECT_EQ(util.IsAttributeSupported(raw, "raw", "copies"), 1);
    EXPECT_EQ(util.IsAttributeSupported(raw, "raw", "ORIENTATION"), 1);
    // A queue without a driver declares no paper sizes or qualities.
    EXPECT_EQ(util.IsAttributeSupported(raw, "raw", "media"), 0);
    EXPECT_EQ(util.IsAttributeSupported(raw, "raw", "print-quality"), 0);
    EXPECT_EQ(util.IsAttributeSupported(raw, "raw", "sides"), 0);
    // Job priority does not depend on the queue: it is also reported as supported for a printer
    // that does not exist.
    EXPECT_EQ(util.IsAttributeSupported(raw, "raw", "JOB-PRIORITY"), 1);
}

TEST_F(PrintUtilCupsTest, APrinterThatDoesNotExist) {
    // The outputs start with values that are not null, so the checks below can tell a call that
    // resets them from one that leaves them alone. The pointers are never followed.
    PrinterHandle printer = reinterpret_cast<PrinterHandle>(1);
    PrinterDC dc = reinterpret_cast<PrinterDC>(1);
    EXPECT_EQ(util.GetPrinterInfo("no-such-printer", &printer, &dc), 0);
    EXPECT_EQ(printer, nullptr);
    EXPECT_EQ(dc, nullptr);
    EXPECT_EQ(util.GetPrinterInfo("", &printer, &dc), 0);
    EXPECT_EQ(util.GetPrinterInfo(nullptr, &printer, &dc), 0);

    std::string text = "left over";
    // The number 0 is also what an idle printer gives; only the text differs, empty here and
    // "status unavailable" there.
    EXPECT_EQ(util.GetPrinterState(nullptr, text), 0u);
    EXPECT_EQ(text, "");
    EXPECT_EQ(util.IsPrinterError(nullptr), 0);
    // Two stale entries and the sevens must all be gone after the failed call.
    std::vector<PrintJobInfo> jobs(2);
    uint32_t count = 7;
    uint32_t status = 7;
    EXPECT_EQ(util.GetJobs(nullptr, jobs, count, status), 0);
    EXPECT_TRUE(jobs.empty());
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(status, 0u);
    // A failed job query gives 1 and an error text, unlike the printer query above, which gives 0
    // and no text.
    EXPECT_EQ(util.GetJobState(nullptr, nullptr, 1, text), 1u);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(util.CancelJob(nullptr, nullptr, 1, text), 0);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(util.FindJobIdOnPrinter(nullptr, 0), 0u);
    EXPECT_EQ(util.IsAttributeSupported(nullptr, "no-such-printer", "copies"), 0);
    EXPECT_EQ(util.IsAttributeSupported(nullptr, "no-such-printer", "job-priority"), 1);
    // With no printer to ask, the fallbacks are portrait and quality 4.
    EXPECT_EQ(util.IsDefaultPortrait(nullptr, "no-such-printer"), 1);
    EXPECT_EQ(util.GetDefaultPrintQuality(nullptr, "no-such-printer"), 4);
}

TEST_F(PrintUtilCupsTest, AStoppedQueueReadsPaused) {
    PrivateQueue queue("stopped");
    PrinterHandle printer = Open(queue.Name().c_str());
    Closer closer{printer};
    std::string text;
    EXPECT_EQ(util.GetPrinterState(printer, text), 0u);
    EXPECT_EQ(text, "status unavailable");  // idle and ready
    EXPECT_EQ(util.IsPrinterError(printer), 0);

    ASSERT_TRUE(queue.Pause("out for repair"));
    // The handle opened before the pause is used throughout, so each call has to fetch the current
    // state. A paused printer counts as an error.
    EXPECT_EQ(util.GetPrinterState(printer, text), 5u);
    EXPECT_EQ(text, "paused");
    EXPECT_EQ(util.IsPrinterError(printer), 1);

    ASSERT_TRUE(queue.Resume());
    EXPECT_EQ(util.GetPrinterState(printer, text), 0u);
    EXPECT_EQ(util.IsPrinterError(printer), 0);
}

TEST_F(PrintUtilCupsTest, HeldJobsAreListedReadAndCancelled) {
    PrivateQueue queue("jobs");
    PrinterHandle printer = Open(queue.Name().c_str());
    Closer closer{printer};
    int first = HeldJob(queue.Name(), "first document");
    int second = HeldJob(queue.Name(), "second document");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);

    std::vector<PrintJobInfo> jobs;
    uint32_t count = 0;
    // Starts at 1 so that the 0 expected below must come from the call.
    uint32_t status = 1;
    ASSERT_EQ(util.GetJobs(printer, jobs, count, status), 1);
    ASSERT_EQ(count, 2u);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(jobs[0].JobId, static_cast<uint32_t>(first));
    EXPECT_EQ(jobs[0].Document, "first document");
    EXPECT_EQ(jobs[0].Position, 1u);
    EXPECT_EQ(jobs[0].StatusWord, JobStatus::kPaused);
    EXPECT_EQ(jobs[1].Document, "second document");
    EXPECT_GT(jobs[1].Submitted, 0u);

    std::string text;
    // A held job reads as paused with code 4, while a paused printer gives 5: the two calls number
    // their states differently.
    EXPECT_EQ(util.GetJobState(printer, nullptr, static_cast<uint32_t>(first), text), 4u);
    EXPECT_EQ(text, "paused");

    std::string error = "left over";
    EXPECT_EQ(util.CancelJob(printer, nullptr, static_cast<uint32_t>(first), error), 1);
    EXPECT_EQ(error, "");
    // The vector still holds two entries from the first call; the new list replaces them, leaving
    // the second job at the front.
    ASSERT_EQ(util.GetJobs(printer, jobs, count, status), 1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(jobs[0].JobId, static_cast<uint32_t>(second));

    // A job that is gone: the server's error text, cut to 60 characters.
    EXPECT_EQ(util.GetJobState(printer, nullptr, 999999, text), 1u);
    EXPECT_FALSE(text.empty());
    EXPECT_LE(text.size(), 60u);
    EXPECT_EQ(util.CancelJob(printer, nullptr, 999999, error), 0);
    EXPECT_FALSE(error.empty());
    EXPECT_LE(error.size(), 60u);
    util.CancelJob(printer, nullptr, static_cast<uint32_t>(second), error);
}

TEST_F(PrintUtilCupsTest, FindJobIdWaitsOnTheInjectedClock) {
    PrivateQueue queue("find");
    PrinterHandle printer = Open(queue.Name().c_str());
    Closer closer{printer};

    // Taken before the job is sent, since the search accepts only jobs submitted from the given
    // time on.
    FileTime before = 0;
    ASSERT_EQ(util.GetCurrentFileTime(before), 1);
    // Seconds later than any job yet to come.
    const FileTime later = before + 3600ULL * 10000000ULL;

    int job = HeldJob(queue.Name(), "to be found");
    ASSERT_GT(job, 0);
    EXPECT_EQ(util.FindJobIdOnPrinter(printer, before), static_cast<uint32_t>(job));
    // The later time is one hour ahead: 3600 seconds of 10,000,000 ticks each, or 36,000,000,000
    // ticks, so the job just found is now too old.
    EXPECT_EQ(util.FindJobIdOnPrinter(printer, later), 0u);

    EXPECT_EQ(util.FindJobID(printer, before, nullptr), static_cast<uint32_t>(job));
    // The job was already in the queue, yet one pause is recorded: FindJobID waits before its
    // first look.
    ASSERT_EQ(quiet.Sleeps().size(), 1u);
    EXPECT_EQ(quiet.Sleeps()[0], std::chrono::milliseconds(2000));

    // Nothing comes: 30 polls, two seconds apart, and then 0.
    EXPECT_EQ(util.FindJobID(printer, later, nullptr), 0u);
    // One pause from the search that succeeded plus 30 from this one. On a real clock the second
    // search would take a minute.
    EXPECT_EQ(quiet.Sleeps().size(), 31u);

    // Without a printer every queue is searched.
    EXPECT_EQ(util.FindJobID(nullptr, before, nullptr) != 0, true);

    std::string error;
    util.CancelJob(printer, nullptr, static_cast<uint32_t>(job), error);
}

TEST_F(PrintUtilCupsTest, GetCurrentFileTimeFollowsTheClock) {
    PrintSystem fixed;
    // Only the clock is replaced; the other members keep their defaults.
    fixed.now = [] { return FileTime(133000000000000000ULL); };
    FileTime now = 0;
    EXPECT_EQ(PrintUtil(fixed).GetCurrentFileTime(now), 1);
    EXPECT_EQ(now, 133000000000000000ULL);
    // By default the real clock: after 2020-01-01.
    PrintUtil().GetCurrentFileTime(now);
    EXPECT_GT(now, print_clock::FromUnixSeconds(1577836800));
}

// With no print server every operation fails at once instead of blocking.
TEST_F(PrintUtilCupsTest, NoPrintServer) {
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string saved = std::getenv("CUPS_SERVER") ? std::getenv("CUPS_SERVER") : "";
    const std::string gone = (CupsStateDir() / "no-such.sock").string();
    setenv("CUPS_SERVER", gone.c_str(), 1);
    // libcups reads the server once per thread: ask from a fresh one.
    std::thread worker([&] {
        // Hides the fixture's util, so that all the calls below are made by an object created in
        // this thread.
        PrintUtil util(quiet.System());
        std::string name = "left over";
        EXPECT_EQ(util.GetDefaultPrinter(name, nullptr), 0);
        EXPECT_EQ(name, "");
        EXPECT_EQ(util.SetDefaultPrinter("capture"), 0);
        std::string names;
        EXPECT_EQ(util.GetPrinterNames(names), 0);
        PrinterHandle printer = nullptr;
        EXPECT_EQ(util.GetPrinterInfo("capture", &printer, nullptr), 0);
        EXPECT_EQ(util.IsDefaultPortrait(nullptr, "capture"), 1);
        EXPECT_EQ(util.GetDefaultPrintQuality(nullptr, "capture"), 4);

        Print print(nullptr, "capture", nullptr, "today", "ann@example.org", nullptr, nullptr, nullptr, "Hello",
                    "body\n", nullptr, 0);
        EXPECT_EQ(print.GetCoverSheet(), nullptr);
        // For the same missing server this call gives 0 and PrintTextBody gives 1, so the two
        // results cannot be read by one rule.
        EXPECT_EQ(print.PrintCoverSheet(), 0);
        EXPECT_EQ(print.PrintTextBody(), 1);
    });
    // The worker uses locals of this function by reference and needs the changed variable, so it
    // must end before the old value is put back.
    worker.join();
    setenv("CUPS_SERVER", saved.c_str(), 1);
}
