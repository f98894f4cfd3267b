// The built program's command-line modes, run as a child process in a
// private home.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/message_list.h"
#include "app/headless.h"
#include "app/retrieval/check_cycle.h"
#include "app/settings/settings.h"
#include "tests/support/child_process.h"
#include "tests/support/fault_pop3_server.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Every file below the folder holding the text, by path.
std::vector<fs::path> FilesHolding(const fs::path& folder, const std::string& text) {
    // Each file is read whole and searched for the exact bytes, so an empty result means that no
    // regular file below the folder holds the text as it stands; a stored but transformed copy is
    // not found. The iterator throws when the folder does not exist.
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && ReadFileBytes(entry.path()).find(text) != std::string::npos)
            found.push_back(entry.path());
    return found;
}

// A fingerprint as tools print it: pairs with colons between.
const std::string kColonFingerprint =
    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";

// BadSetTest compares this file byte for byte around a refused command, and
// StoreThatCannotBeWrittenIsAnError blocks its parent folder with a plain file.
fs::path StoreFile(const TempHome& home) { return home.Config() / "vellumo" / "machine.reg"; }

// The child process writes the store and this process reads it back through its own Settings, so
// each expectation covers the parsing, the write and a fresh read. The home has to exist before
// the child starts and last until the values are read.
TEST(SetCommandTest, StoresValuesByTheirNames) {
    TempHome home;
    // Names match whatever their case, as popport shows, and the security mode is stored in lower
    // case: TLS comes back as tls. A filter is three fields parted by tabs: where to look, how to
    // compare and the value.
    const ProgramResult run = RunProgram({"--set", "POPServer=mail.example.com", "popport=995", "POPUserName=ann",
                                          "FaxList=/srv/vellumo/messages", "RealEMailAddress=printer@example.com",
                                          "SMTPServer=smtp.example.com", "SMTPPort=587", "DeleteOffServer=2",
                                          "DIALUPDirectConnection=0", "DIALUPPhonebookEntry=Office",
                                          "UseDefaultPrinter=0", "Printer=capture", "DefaultFilterPrint=0",
                                          "FilterDontPrint0=subject:\tincludes\tinvoice",
                                          "FilterPrint0=from:\tis\tspam@example.com",
                                          "ProgramRequestAddress=requests@example.com", "POPSecurity=TLS",
                                          "SMTPSecurity=starttls",
                                          "POPCertificate=" + std::string(31, 'a').append("b") + std::string(32, 'c'),
                                          "SMTPCertificate=" + kColonFingerprint});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const Settings settings;
    EXPECT_EQ(settings.GetPOPServer(), "mail.example.com");
    EXPECT_EQ(settings.GetPOPPort(), 995);
    EXPECT_EQ(settings.GetPOPUserName(), "ann");
    EXPECT_EQ(settings.GetFaxList(), "/srv/vellumo/messages");
    EXPECT_EQ(settings.GetRealEmailAddress(), "printer@example.com");
    EXPECT_EQ(settings.GetSMTPServer(), "smtp.example.com");
    EXPECT_EQ(settings.GetSMTPPort(), 587);
    EXPECT_EQ(settings.GetDeleteOffServer(), 2);
    EXPECT_EQ(settings.GetDIALUPDirectConnection(), 0);
    EXPECT_EQ(settings.GetDIALUPPhonebookEntry(), "Office");
    EXPECT_EQ(settings.GetUseDefaultPrinter(), 0);
    EXPECT_EQ(settings.GetPrinter(), "capture");
    EXPECT_EQ(settings.GetDefaultFilterPrint(), 0);
    EXPECT_EQ(settings.GetProgramRequestAddress(), "requests@example.com");
    EXPECT_EQ(settings.GetPOPSecurity(), "tls");
    EXPECT_EQ(settings.GetSMTPSecurity(), "starttls");
    // 31 + 1 + 32 characters make the 64 hex digits of a SHA-256 fingerprint. The form with
    // colons, 32 pairs and 31 colons, is accepted too and comes back with its colons.
    EXPECT_EQ(settings.GetPOPCertificate(), std::string(31, 'a') + "b" + std::string(32, 'c'));
    EXPECT_EQ(settings.GetSMTPCertificate(), kColonFingerprint);
    // Both lists are stored, not only the one in force.
    ASSERT_EQ(settings.GetFilterCount(DontPrintList), 1);
    // The count is asserted first because the entry is dereferenced without a check. Value holds
    // the third field alone, here "invoice" out of "subject:", "includes" and "invoice".
    EXPECT_EQ(settings.GetFilter(DontPrintList, 0)->Value, "invoice");
    ASSERT_EQ(settings.GetFilterCount(PrintList), 1);
    EXPECT_EQ(settings.GetFilter(PrintList, 0)->Value, "spam@example.com");
}

TEST(SetCommandTest, PasswordsComeFromStandardInputAndAreStoredProtected) {
    TempHome home;
    // Every "=-" takes the next input line in the order of the arguments, while POPServer in
    // between takes none. The three lines end in a line feed, in a carriage return with line feed,
    // and at the end of the input; no line ending may become part of a password.
    const ProgramResult run =
        RunProgram({"--set", "POPPassword=-", "POPServer=pop.example.com", "SMTPPassword=-", "DIALUPPassword=-"},
                   "Pop-Secret-1\nSmtp-Secret-2\r\nDial-Secret-3");
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const Settings settings;
    EXPECT_EQ(settings.GetPOPPassword(), "Pop-Secret-1");
    EXPECT_EQ(settings.GetSMTPPassword(), "Smtp-Secret-2");
    EXPECT_EQ(settings.GetDIALUPPassword(), "Dial-Secret-3");
    EXPECT_EQ(settings.GetPOPServer(), "pop.example.com");
    // The search covers the whole home, not just the store, so a copy left in some other file
    // below it would fail the test as well.
    for (const char* secret : {"Pop-Secret", "Smtp-Secret", "Dial-Secret"})
        EXPECT_TRUE(FilesHolding(home.Root(), secret).empty()) << secret;
    EXPECT_EQ(run.err.find("standard input"), std::string::npos) << run.err;
    // Reads the raw value beneath Settings. With the search above it shows that the password did
    // reach the store, but not in its readable form.
    std::string stored;
    EXPECT_TRUE(ReadRegistryString(platform::HKEY_LOCAL_MACHINE, kSettingsKey, "POPPassword", stored));
}

TEST(SetCommandTest, PasswordOnTheCommandLineIsStoredWithAWarning) {
    TempHome home;
    const ProgramResult run = RunProgram({"--set", "POPPassword=Visible-Secret"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The value is accepted and the exit code stays 0; the only difference from reading it on
    // standard input is the warning, which names the form POPPassword=- to use instead.
    EXPECT_EQ(Settings().GetPOPPassword(), "Visible-Secret");
    EXPECT_NE(run.err.find("POPPassword=-"), std::string::npos) << run.err;
    EXPECT_TRUE(FilesHolding(home.Root(), "Visible-Secret").empty());
}

// One refused command line. The test puts a valid POPServer in front of args, so a case lists only
// what makes the command fail.
struct BadSet {
    // Becomes the end of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    Args args;
    // All that the child gets on standard input; empty means that not even one line can be read.
    const char* input;
    const char* reason;  // part of the error text
};

// Shown by name in test lists.
void PrintTo(const BadSet& c, std::ostream* out) { *out << c.name; }

class BadSetTest : public testing::TestWithParam<BadSet> {};

TEST_P(BadSetTest, StoresNothingAndExitsWithTwo) {
    const BadSet& c = GetParam();
    TempHome home;
    {
        // Puts an older value in the store, so that there is something a refused command could
        // overwrite.
        Settings before;
        before.SetPOPServer("old.example.com");
        before.Save();
    }
    const std::string storeBefore = ReadFileBytes(StoreFile(home));
    // Two empty strings would compare equal further down and the test would pass without having
    // checked a store at all.
    ASSERT_FALSE(storeBefore.empty());

    // The valid assignment comes first on purpose of the check: a program that stored values while
    // reading them would have replaced old.example.com before it met the bad argument.
    Args args{"--set", "POPServer=new.example.com"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult run = RunProgram(args, c.input);

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was stored"), std::string::npos) << run.err;
    // Comparing bytes also catches a rewrite that Settings would read back as the same values.
    EXPECT_EQ(ReadFileBytes(StoreFile(home)), storeBefore);
    EXPECT_EQ(Settings().GetPOPServer(), "old.example.com");
}

// Some cases sit close to valid input: 11O ends in the letter O, 70000 is above the highest port,
// 65535, and DeleteOffServer=3 is one past the 2 accepted earlier. FilterPrint1 without a
// FilterPrint0 would leave a gap in the list. In SecondInputLineMissing the only line goes to
// POPPassword, so the error has to name SMTPPassword. The folder path is 1 + 244 = 245 characters
// long. The insert at 2 turns "AB:CD" into "AB::CD", which shows that colons are not simply
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Errors, BadSetTest,
    testing::Values(BadSet{"UnknownName", {"POPServr=x"}, "", "unknown setting \"POPServr\""},
                    BadSet{"FixedCount", {"SaveCount=10"}, "", "SaveCount is fixed"},
                    BadSet{"FixedInterval", {"checkintervaloffline=30"}, "", "checkintervaloffline is fixed"},
                    BadSet{"NotANumber", {"POPPort=11O"}, "", "POPPort"},
                    BadSet{"PortOutOfRange", {"SMTPPort=70000"}, "", "SMTPPort"},
                    BadSet{"PortZero", {"POPPort=0"}, "", "POPPort"},
                    BadSet{"RuleOutOfRange", {"DeleteOffServer=3"}, "", "DeleteOffServer"},
                    BadSet{"NoEquals", {"POPServer"}, "", "NAME=VALUE"},
                    BadSet{"NoInputLine", {"POPPassword=-"}, "", "standard input"},
                    BadSet{"SecondInputLineMissing", {"POPPassword=-", "SMTPPassword=-"}, "one\n", "SMTPPassword"},
                    BadSet{"FilterGap", {"FilterPrint1=from:\tis\tx"}, "", "FilterPrint1"},
                    BadSet{"TooLong", {"RealName=" + std::string(300, 'n')}, "", "RealName"},
                    BadSet{"MessageFolderTooLong", {"FaxList=/" + std::string(244, 'f')}, "", "message files"},
                    BadSet{"ControlCharacter", {"RealName=a\nb"}, "", "control character"},
                    BadSet{"UnknownSecurity", {"POPSecurity=ssl"}, "", "none of none, starttls and tls"},
                    BadSet{"FingerprintTooShort", {"SMTPCertificate=AB:CD"}, "", "not a SHA-256 fingerprint"},
                    BadSet{"FingerprintDoubleColon", {"POPCertificate=" + std::string(kColonFingerprint).insert(2, ":")},
                           "", "not a SHA-256 fingerprint"}),
    [](const testing::TestParamInfo<BadSet>& info) { return std::string(info.param.name); });

TEST(SetCommandTest, StoreThatCannotBeWrittenIsAnError) {
    TempHome home;
    // A plain file where a folder is needed makes the write fail whatever rights the user running
    // the tests has. The arguments themselves are valid, hence exit code 1 and not the 2 of a
    // refused command line.
    WriteFileBytes(home.Config() / "vellumo", "a file where the store's folder belongs");
    const ProgramResult run = RunProgram({"--set", "POPServer=mail.example.com"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("could not be written"), std::string::npos) << run.err;
}

// Desktop sessions start the entries in this autostart folder at login.
fs::path LoginEntry(const TempHome& home) { return home.Config() / "autostart" / "vellumo.desktop"; }

TEST(SetCommandTest, LoadAtStartupWritesAndRemovesTheLoginEntry) {
    TempHome home;
    const ProgramResult on = RunProgram({"--set", "LoadAtStartup=1"});
    ASSERT_EQ(on.exitCode, 0) << on.err;
    EXPECT_EQ(on.err, "");
    EXPECT_EQ(Settings().GetLoadAtStartup(), 1);
    const std::string entry = ReadFileBytes(LoginEntry(home));
    // The line breaks on both sides pin the whole line, so the entry must hold the program's
    // absolute path with links resolved and no arguments after it.
    EXPECT_NE(entry.find("\nExec=" + fs::canonical(ProgramPath()).string() + "\n"), std::string::npos) << entry;

    // Other values leave the entry to the user.
    fs::remove(LoginEntry(home));
    // LoadAtStartup is still 1 in the store here, yet a command that does not name it must not
    // bring back an entry the user has removed.
    ASSERT_EQ(RunProgram({"--set", "POPServer=mail.example.com"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(LoginEntry(home)));
    // Naming the value again writes the entry anew although the stored value does not change, and
    // the result is the same to the byte.
    ASSERT_EQ(RunProgram({"--set", "loadatstartup=1"}).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(LoginEntry(home)), entry);

    const ProgramResult off = RunProgram({"--set", "LoadAtStartup=0"});
    ASSERT_EQ(off.exitCode, 0) << off.err;
    EXPECT_EQ(Settings().GetLoadAtStartup(), 0);
    EXPECT_FALSE(fs::exists(LoginEntry(home)));
    // Only the entry goes; the autostart folder is shared with other programs and has to stay.
    EXPECT_TRUE(fs::is_directory(LoginEntry(home).parent_path()));
}

// The store is written first; an entry that cannot follow it is an error
// all the same.
TEST(SetCommandTest, ALoginEntryThatCannotFollowIsAnError) {
    struct Case {
        const char* name;
        const char* value;
        bool folderAtEntry;  // else a file where the autostart folder goes
        const char* reason;
    };
    const Case cases[] = {
        {"on without an autostart folder", "1", false, "is not a folder"},
        {"off with a folder in the way", "0", true, "is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a home of its own, or the obstacle and the stored values of the first
        // would still be there for the second.
        TempHome home;
        // A folder at the entry's own path cannot be removed like a file, and a file in place of
        // the autostart folder leaves nowhere to create the entry.
        if (c.folderAtEntry)
            fs::create_directories(LoginEntry(home));
        else
            WriteFileBytes(LoginEntry(home).parent_path(), "a file");
        const ProgramResult run =
            RunProgram({"--set", "POPServer=mail.example.com", std::string("LoadAtStartup=") + c.value});
        // Exit code 1 here does not mean that nothing was stored: the message has to say so, and
        // both values are read back below.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("the settings were stored"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        const Settings settings;
        EXPECT_EQ(settings.GetPOPServer(), "mail.example.com");
        // Turns the digit into its number, '1' - '0' being 1. The stored value is the requested
        // one even though the login entry does not match it.
        EXPECT_EQ(settings.GetLoadAtStartup(), c.value[0] - '0');
    }
}

TEST(SetCommandTest, EmptyFilterValueEndsTheList) {
    TempHome home;
    ASSERT_EQ(RunProgram({"--set", "FilterPrint0=from:\tis\ta", "FilterPrint1=from:\tis\tb", "FilterPrint2=from:\tis\tc"})
                  .exitCode,
              0);
    // Emptying number 1 cuts the list at that point: of a, b and c only a is left, and c does not
    // move up into the gap.
    ASSERT_EQ(RunProgram({"--set", "FilterPrint1="}).exitCode, 0);
    const Settings settings;
    ASSERT_EQ(settings.GetFilterCount(PrintList), 1);
    EXPECT_EQ(settings.GetFilter(PrintList, 0)->Value, "a");
}

TEST(ProgramTest, HelpNamesEveryMode) {
    TempHome home;
    const ProgramResult run = RunProgram({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // Help that was asked for goes to standard output with exit code 0, whereas the usage text
    // after an unknown mode goes to the error stream with 2.
    for (const char* word : {"--check-once", "--headless", "--set", "POPPassword", "ProgramRequestAddress",
                             "DeleteOffServer", "FilterPrint", "NAME=-", "POPSecurity", "SMTPCertificate"})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
}

TEST(ProgramTest, UnknownModeIsAnError) {
    TempHome home;
    const ProgramResult run = RunProgram({"--bogus"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("Usage"), std::string::npos);
}

TEST(ProgramTest, CheckOnceWithoutAServerEndsOnTheErrorIcon) {
    TempHome home;
    // Sets the message folder and no server, so the check can begin but has nothing to connect to.
    ASSERT_EQ(RunProgram({"--set", "FaxList=" + (home.Root() / "messages").string()}).exitCode, 0);
    const ProgramResult run = RunProgram({"--check-once"});
    EXPECT_EQ(run.exitCode, 1);
    // Without a display the tray's states appear as lines on the error stream. Both are expected,
    // since the check shows that it is connecting before it fails.
    EXPECT_NE(run.err.find("tray: icon 198 \"Connecting...\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("tray: icon 200 \"Connection Error\""), std::string::npos) << run.err;
    // The leading line break makes sure that the outcome starts a line of its own. The cause after
    // the colon is left open.
    EXPECT_NE(run.err.find("\nvellumo: check failed (0 on the server, 0 taken in, 0 deleted): "), std::string::npos)
        << run.err;
}

// A message that cannot be printed: the check ends in 1 naming the cause,
// the mail stays on the server under "only messages not printed", and once
// the printer is there the next check prints it and deletes it.
TEST(ProgramTest, APrintThatFailsEndsInOneAndPrintsAtTheNextCheck) {
    TempHome home;
    FaultPop3Server server("user", "pass", {FaultPop3Server::MakeMessage("p1", "Minutes")});
    // The settings stay in the home's store for both checks, so the later --set needs to change
    // nothing but the printer.
    ASSERT_EQ(RunProgram({"--set", "POPServer=127.0.0.1", "POPPort=" + std::to_string(server.Port()),
                          "POPUserName=user", "POPPassword=-", "FaxList=" + (home.Root() / "messages").string(),
                          "UseDefaultPrinter=0", "Printer=no-such-queue-here", "DeleteOffServer=1"},
                         "pass\n")
                  .exitCode,
              0);
    const ProgramResult failed = RunProgram({"--check-once"});
    EXPECT_EQ(failed.exitCode, 1);
    // The text starts inside the brackets that hold the counts, so it ties the number of unprinted
    // messages to the cause that follows.
    EXPECT_NE(failed.err.find("1 could not be printed): Cannot print \"Minutes\""), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("no-such-queue-here"), std::string::npos) << failed.err;
    EXPECT_EQ(server.Remaining().size(), 1u);

    // The skip comes after the first half, so the failing print is tested even where no print
    // server is at hand.
    if (!std::getenv("VELLUMO_TEST_CUPS_DIR"))
        GTEST_SKIP() << "no private cupsd to print on once mended";
    ASSERT_EQ(RunProgram({"--set", "Printer=raw"}).exitCode, 0);
    const ProgramResult mended = RunProgram({"--check-once"});
    EXPECT_EQ(mended.exitCode, 0) << mended.err;
    // Nothing is taken in this time because the message was already stored by the failed check.
    // Once printed it may be deleted, which gives the count of 1.
    EXPECT_NE(mended.err.find("vellumo: check done: 1 on the server, 0 taken in, 1 deleted"), std::string::npos)
        << mended.err;
    EXPECT_TRUE(server.Remaining().empty());
}

// Each check's outcome is one line (the journal's unit when run as a
// service), whatever the server said.
TEST(ProgramTest, TheOutcomeOfACheckIsOneLine) {
    struct Case {
        const char* name;
        CycleResult result;
        const char* line;
    };
    // The four flags come in the order ran, busy, error, stopped, followed by the four counts. The
    // unprinted count is not among them, so the case that needs it sets it afterwards.
    auto result = [](bool ran, bool busy, bool error, bool stopped, int count, int stored, int deleted, int failed,
                     std::vector<std::string> problems) {
        CycleResult r;
        r.ran = ran;
        r.busy = busy;
        r.error = error;
        r.stopped = stopped;
        r.messageCount = count;
        r.stored = stored;
        r.deleted = deleted;
        r.failed = failed;
        r.problems = std::move(problems);
        return r;
    };
    // In the "failed" case the last problem is the one shown, and each run of line breaks and tabs
    // shrinks to one space: "said:\r\n\r\n-ERR\tno" becomes "said: -ERR no". Failed and unprinted
    // counts appear only when they are not 0, and a failure without any problem text points to the
    // lines above it.
    const Case cases[] = {
        {"done", result(true, false, false, false, 5, 2, 1, 0, {}),
         "vellumo: check done: 5 on the server, 2 taken in, 1 deleted"},
        {"done with failures", result(true, false, false, false, 5, 2, 0, 3, {}),
         "vellumo: check done: 5 on the server, 2 taken in, 0 deleted, 3 could not be fetched"},
        {"failed", result(true, false, true, false, 0, 0, 0, 0, {"first", "The server said:\r\n\r\n-ERR\tno"}),
         "vellumo: check failed (0 on the server, 0 taken in, 0 deleted): The server said: -ERR no"},
        {"failed to print", [&] {
             CycleResult r = result(true, false, true, false, 2, 2, 1, 0, {"Cannot print \"A\": stopped"});
             r.unprinted = 1;
             return r;
         }(),
         "vellumo: check failed (2 on the server, 2 taken in, 1 deleted, 1 could not be printed): Cannot print "
         "\"A\": stopped"},
        {"failed without a word", result(true, false, true, false, 0, 0, 0, 0, {}),
         "vellumo: check failed (0 on the server, 0 taken in, 0 deleted): see above"},
        {"stopped", result(true, false, false, true, 9, 4, 0, 0, {}),
         "vellumo: check stopped before every message was looked at (9 on the server, 4 taken in, 0 deleted)"},
        {"busy", result(false, true, false, false, 0, 0, 0, 0, {}),
         "vellumo: check skipped: another check of this mailbox is running"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckOutcomeLine(c.result), c.line) << c.name;
}

// The parameter is the number of the signal sent to the child.
class HeadlessStopTest : public testing::TestWithParam<int> {};

// A stop signal ends the timers; the list goes through the destruction that
// Exit uses and survives it.
TEST_P(HeadlessStopTest, StopsAndKeepsTheList) {
    TempHome home;
    const fs::path folder = home.Root() / "messages";
    ASSERT_EQ(RunProgram({"--set", "FaxList=" + folder.string()}).exitCode, 0);
    {
        MessageList list([&] { return folder.string(); }, 0);
        // Entries 0 and 1 are printed and entry 2 is not, so the list that has to survive holds
        // both kinds.
        for (int i = 0; i < 3; ++i) {
            FaxListEntry* entry = list.Add();
            entry->SetSubject("Old");
            entry->SetPrinted(i < 2 ? 1 : 0);
        }
        ASSERT_EQ(list.Save(), 1);
        list.SkipPruning();
    }
    // The file is nothing but records of a fixed size, so its length gives their number. Checked
    // here, it proves that three were on disk before the child started.
    ASSERT_EQ(ReadFileBytes(folder / "MessageList.fl").size(), 3 * MessageList::kRecordSize);

    ChildProcess child({"--headless"});
    // The signal may go only once the program reports that it is up; before its handler is in
    // place, the default action would kill the process. The 30 seconds are a limit, not a pause.
    ASSERT_TRUE(child.WaitForErrText("headless", std::chrono::seconds(30)));
    child.Signal(GetParam());
    const ProgramResult run = child.Wait();

    // Code 0 shows that the program ended by itself after the signal and was not killed by it.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("tray: remove"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("stopping"), std::string::npos) << run.err;
    // SaveCount is fixed at 350, so all three stay.
    EXPECT_EQ(ReadFileBytes(folder / "MessageList.fl").size(), 3 * MessageList::kRecordSize);
}

// SIGTERM is what service managers send to stop a program, and SIGINT is what Ctrl+C sends in a
// terminal.
INSTANTIATE_TEST_SUITE_P(Signals, HeadlessStopTest, testing::Values(SIGTERM, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Sigterm" : "Sigint");
                         });

}  // namespace
