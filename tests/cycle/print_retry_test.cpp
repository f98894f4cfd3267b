// A message that failed to print: kept on the server under "only messages
// not printed", printed again by the next checks from its stored copy,
// deleted once it printed, and given up after three failed checks. The
// file of messages to print again is read and written safely.
#include <filesystem>

#include "app/retrieval/print_retries.h"
#include "tests/cycle/cycle_fixture.h"
#include "tests/support/fault_pop3_server.h"

namespace {

namespace fs = std::filesystem;

// Runs successive checks on one list, with printing replaced by a counter that fails a set number
// of times, so a test can follow a message from its failed print to the retry.
class PrintRetryTest : public CycleTest {
protected:
    // Print dispatch as a script: the first `failures` calls fail.
    CycleActions Actions() {
        CycleActions actions;
        actions.respondToCommand = [](FaxListEntry&, TrayMenu&) { return 0; };
        actions.shouldPrint = [](const FaxListEntry&) { return 1; };
        actions.printMessage = [this](void*, FaxListEntry& entry, MultipartMessage&, TrayMenu&) {
            // Counts attempts across checks, since the lambda works on the fixture's own fields.
            // With failures = 1 the first call reports a problem and the second marks the entry as
            // printed.
            ++calls;
            PrintOutcome outcome;
            if (calls <= failures)
                outcome.problems.push_back("Cannot print \"" + std::string(entry.GetSubject()) +
                                           "\": the printer \"office\" is stopped");
            else
                entry.SetPrinted(1);
            return outcome;
        };
        return actions;
    }
    // Uses the same list, tray and folder each time, so calling it again acts as the next check of
    // the same mailbox.
    CycleResult Check() { return RunCheckCycle(nullptr, list_, tray_, Actions(), limits_); }
    fs::path RetryFile() const { return Folder() / PrintRetries::kFileName; }

    int calls = 0;
    // Must be set before the first Check(); at 0 every print succeeds.
    int failures = 0;
};

TEST_F(PrintRetryTest, AFailedPrintStaysOnTheServerAndPrintsAtTheNextCheck) {
    FaultPop3Server server("user", "pass", {FaultPop3Server::MakeMessage("r1", "Report")});
    // The second argument is the deletion rule: under 1 the message stays on the server until it
    // has printed.
    Account(server.Port(), 1);
    failures = 1;

    const CycleResult first = Check();
    EXPECT_TRUE(first.error);
    EXPECT_EQ(first.unprinted, 1);
    ASSERT_FALSE(first.problems.empty());
    // The end of the scripted problem text has to be joined directly to the promise of a retry.
    EXPECT_NE(first.problems.back().find("is stopped; it is printed again at the next check"), std::string::npos)
        << first.problems.back();
    EXPECT_EQ(server.Remaining().size(), 1u);
    EXPECT_TRUE(fs::exists(RetryFile()));
    ASSERT_EQ(Entries().size(), 1u);
    EXPECT_EQ(Entries()[0]->GetPrinted(), 0);

    // Mended: printed from the stored copy, then deleted as the rule says.
    const CycleResult second = Check();
    EXPECT_FALSE(second.error) << testing::PrintToString(second.problems);
    EXPECT_EQ(calls, 2);
    // Nothing new is stored: the message still on the server is recognised, and the retry uses the
    // copy on disk.
    EXPECT_EQ(second.stored, 0);
    EXPECT_EQ(Entries()[0]->GetPrinted(), 1);
    EXPECT_EQ(second.deleted, 1);
    EXPECT_TRUE(server.Remaining().empty());
    // The file goes away with its last entry instead of staying behind empty.
    EXPECT_FALSE(fs::exists(RetryFile()));

    // Nothing more to do.
    const CycleResult third = Check();
    EXPECT_FALSE(third.error);
    // The count stays at 2, so a message that has printed is not sent to the printer again.
    EXPECT_EQ(calls, 2);
}

TEST_F(PrintRetryTest, AfterThreeFailedChecksTheMessageIsGivenUpAndNamed) {
    FaultPop3Server server("user", "pass", {FaultPop3Server::MakeMessage("r2", "Minutes")});
    Account(server.Port(), 1);
    // More than the test can reach, so no attempt succeeds.
    failures = 100;
    for (int check = 1; check <= 3; ++check) {
        const CycleResult result = Check();
        EXPECT_TRUE(result.error) << check;
        // One attempt per check: the failed message is not tried twice within the same one.
        EXPECT_EQ(calls, check);
        ASSERT_FALSE(result.problems.empty());
        const bool gaveUp = result.problems.back().find("gave up after 3 checks") != std::string::npos;
        // Checks 1 and 2 must not speak of giving up, and check 3 must.
        EXPECT_EQ(gaveUp, check == 3) << result.problems.back();
    }
    // Left to the user: the message stays listed, unprinted and on the server.
    const CycleResult fourth = Check();
    EXPECT_FALSE(fourth.error) << testing::PrintToString(fourth.problems);
    // The fourth check leaves the printer alone, although the message is still on the server and
    // still unprinted.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(Entries().size(), 1u);
    EXPECT_EQ(Entries()[0]->GetPrinted(), 0);
    EXPECT_EQ(server.Remaining().size(), 1u);
    EXPECT_FALSE(fs::exists(RetryFile()));
}

TEST_F(PrintRetryTest, UnderDeleteEverythingTheStoredCopyIsPrintedAfterTheMailIsGone) {
    FaultPop3Server server("user", "pass", {FaultPop3Server::MakeMessage("r3", "Invoice")});
    // Rule 2 deletes the mail even though its print failed, which leaves the stored copy as the
    // sole source for the retry.
    Account(server.Port(), 2);
    failures = 1;
    EXPECT_TRUE(Check().error);
    EXPECT_TRUE(server.Remaining().empty());
    const CycleResult second = Check();
    EXPECT_FALSE(second.error) << testing::PrintToString(second.problems);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(Entries()[0]->GetPrinted(), 1);
}

TEST_F(PrintRetryTest, AMessageDeletedFromTheListMeanwhileIsForgotten) {
    FaultPop3Server server("user", "pass", {FaultPop3Server::MakeMessage("r4", "Gone")});
    Account(server.Port(), 0);
    failures = 1;
    EXPECT_TRUE(Check().error);
    ASSERT_EQ(Entries().size(), 1u);
    // Takes the entry out of the list between two checks, while the retry file still names it.
    list_.Remove(Entries()[0]);
    // A retry entry without its message is dropped quietly and does not count as an error.
    EXPECT_FALSE(Check().error);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(fs::exists(RetryFile()));
}

// The file itself: what it keeps, and what a hostile one cannot do.
TEST(PrintRetriesFile, KeepsCountsAndKeysAndReadsOnlyNamesOfTheFolder) {
    TempHome home;
    const std::string folder = (home.Root() / "messages").string();
    fs::create_directories(folder);
    {
        PrintRetries retries(folder);
        std::string error;
        // No file exists yet, and that counts as a successful load.
        ASSERT_TRUE(retries.Load(error)) << error;
        EXPECT_EQ(retries.NoteFailure(folder + "/007.txt", "a@example.org"), 1);
        // The count belongs to the file's name, so a second failure of 007.txt gives 2 while
        // 009.txt starts at 1.
        EXPECT_EQ(retries.NoteFailure(folder + "/007.txt", "a@example.org"), 2);
        EXPECT_EQ(retries.NoteFailure(folder + "/009.txt", ""), 1);
        ASSERT_TRUE(retries.Save(error)) << error;
    }
    {
        // A fresh object, so what it lists can only have come from the saved file.
        PrintRetries retries(folder);
        std::string error;
        ASSERT_TRUE(retries.Load(error)) << error;
        ASSERT_EQ(retries.Items().size(), 2u);
        // The folder part is removed: the entry holds the bare name.
        EXPECT_EQ(retries.Items()[0].file, "007.txt");
        EXPECT_EQ(retries.Items()[0].failures, 2);
        EXPECT_EQ(retries.Items()[0].key, "a@example.org");
        // An entry without a key must survive the round trip too.
        EXPECT_EQ(retries.Items()[1].key, "");
        retries.Forget(folder + "/007.txt");
        retries.Forget(folder + "/009.txt");
        ASSERT_TRUE(retries.Save(error)) << error;
    }
    EXPECT_FALSE(fs::exists(fs::path(folder) / PrintRetries::kFileName));

    // One of these lines may count, 003.txt. The others sit in a foreign section, lead out of the
    // folder or into a subfolder, name a hidden file, or lack the equals sign or the name.
    WriteFileBytes(fs::path(folder) / PrintRetries::kFileName,
                   "[Other]\r\n001.txt=1\r\n[PrintRetry]\r\n../../etc/passwd=1\r\n.hidden=1\r\n"
                   "sub/002.txt=1\r\n003.txt=2 k@x\r\nno equals sign\r\n=1\r\n");
    PrintRetries retries(folder);
    std::string error;
    ASSERT_TRUE(retries.Load(error)) << error;
    ASSERT_EQ(retries.Items().size(), 1u);
    EXPECT_EQ(retries.Items()[0].file, "003.txt");
    EXPECT_EQ(retries.Items()[0].failures, 2);
}

}  // namespace
