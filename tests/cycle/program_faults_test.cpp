// Failures of `vellumo --check-once` as a user meets them: each ends with the
// error icon, a line naming its cause and a non-zero exit status.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/core/message_list.h"
#include "app/settings/settings.h"
#include "platform/instance/instance.h"
#include "tests/support/child_process.h"
#include "tests/support/fault_pop3_server.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

// One way to make a check fail: `spoil` changes the home or the settings before they are saved,
// `afterSave` damages the files after that, and `said` is what the program must print about it.
struct FailureCase {
    const char* name;
    // Spoils something in the home; the message folder is home/messages.
    std::function<void(const TempHome& home, Settings& settings)> spoil;
    const char* said;  // a piece of the stderr line naming the cause
    // The defaults here and below let a case leave out the parts it does not use.
    bool refuseRetr = false;
    // Spoils the stored files once the settings are saved.
    std::function<void(const TempHome& home)> afterSave = {};
};

// GoogleTest calls this overload to show a parameter; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class CheckOnceFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(CheckOnceFailureTest, EndsOnTheErrorIconNamingTheCause) {
    // Must come before the settings are saved, because Save() writes into this home and the
    // program started later reads from it.
    TempHome home;
    FaultPop3Server server("user", "pass", {FaultPop3Server::MakeMessage("p1@example.com", "One")});
    Settings settings;
    settings.SetPOPServer("127.0.0.1");
    settings.SetPOPPort(server.Port());
    settings.SetPOPUserName("user");
    settings.SetPOPPassword("pass");
    // The settings are complete and usable up to this point, so the failure comes from the one
    // thing the case spoils.
    settings.SetFaxList((home.Root() / "messages").c_str());
    settings.SetPrinter("");
    settings.SetUseDefaultPrinter(0);
    if (GetParam().refuseRetr)
        server.RefuseRetr(1);
    // Runs before Save(), so changes to the settings reach the program; afterSave has to wait, as
    // Save() would write over its damage.
    GetParam().spoil(home, settings);
    settings.Save();
    if (GetParam().afterSave)
        GetParam().afterSave(home);

    const ProgramResult run = RunProgram({"--check-once"});
    ::umount2((home.Root() / "readonly").c_str(), MNT_DETACH);

    // The program's error output is attached to each check, since it is the best clue to what went
    // wrong in the other process.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("tray: icon 200"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::string("vellumo: ")), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().said), std::string::npos) << run.err;
    // Nothing was taken from the server that could not be kept.
    EXPECT_EQ(server.Remaining().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, CheckOnceFailureTest,
    testing::Values(
        FailureCase{"FolderIsAFile",
                    [](const TempHome& home, Settings&) { WriteFileBytes(home.Root() / "messages", "x"); },
                    "is not a folder"},
        FailureCase{"NoFolder", [](const TempHome&, Settings& s) { s.SetFaxList(""); }, "No message folder is set"},
        FailureCase{"RelativeFolder", [](const TempHome&, Settings& s) { s.SetFaxList("messages"); },
                    "is not an absolute path"},
        FailureCase{"ReadOnlyFolder",
                    [](const TempHome& home, Settings& s) {
                        // The name must stay "readonly": the test unmounts that path after the
                        // run, before the home is cleaned up.
                        const fs::path folder = home.Root() / "readonly";
                        fs::create_directories(folder);
                        s.SetFaxList(folder.c_str());
                        // As root only a read-only mount refuses writes.
                        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
                            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                    },
                    "Cannot write in the message folder"},
        FailureCase{"EveryRetrRefused", [](const TempHome&, Settings& s) { s.SetDeleteOffServer(2); },
                    "Could not fetch the message", true},
        // Read half, the store would say DeleteOffServer 0 and go on.
        FailureCase{"StoreCutInHalf", [](const TempHome&, Settings&) {}, "is damaged", false,
                    [](const TempHome& home) {
                        const fs::path store = home.Config() / "vellumo" / "machine.reg";
                        // Leaves a file that exists and can be read but breaks off midway, unlike
                        // the directory in the next case.
                        fs::resize_file(store, fs::file_size(store) / 2);
                    }},
        FailureCase{"StoreIsADirectory", [](const TempHome&, Settings&) {}, "is a directory", false,
                    [](const TempHome& home) {
                        const fs::path store = home.Config() / "vellumo" / "machine.reg";
                        // The file Save() wrote has to go first, because a directory cannot be
                        // created under a name a file still holds.
                        fs::remove(store);
                        fs::create_directories(store);
                    }},
        FailureCase{"KeyFileDamaged", [](const TempHome&, Settings&) {}, "password key file", false,
                    [](const TempHome& home) { WriteFileBytes(home.Data() / "vellumo" / "key", "short"); }}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(CheckOnceLockTest, ASecondCheckEndsAtOnceWithItsOwnStatus) {
    TempHome home;
    // The test itself holds the lock, so the program started below meets it as a second process
    // would.
    platform::CheckLock running;
    ASSERT_TRUE(running.TryAcquire());

    const ProgramResult run = RunProgram({"--check-once"});

    // A status of its own, unlike the 1 of a failed check, so a caller can tell "already running"
    // from "went wrong".
    EXPECT_EQ(run.exitCode, 75) << run.err;
    EXPECT_NE(run.err.find("another check of this mailbox is running"), std::string::npos) << run.err;
    // Without a tray line the program ended before it showed an icon.
    EXPECT_EQ(run.err.find("tray: icon"), std::string::npos) << run.err;
}

TEST(CheckOnceLockTest, ASecondLongRunningInstanceEndsAtOnce) {
    TempHome home;
    // This lock stands for a long-running instance, where the test above takes the one for a
    // single check.
    platform::InstanceLock running;
    ASSERT_TRUE(running.TryAcquire());

    const ProgramResult run = RunProgram({"--headless"});

    EXPECT_EQ(run.exitCode, 75) << run.err;
    EXPECT_NE(run.err.find("another Vellumo"), std::string::npos) << run.err;
}

TEST(CheckOnceSignalTest, SigtermEndsTheCycleCleanly) {
    TempHome home;
    std::vector<std::string> texts;
    for (int i = 1; i <= 40; ++i)
        texts.push_back(FaultPop3Server::MakeMessage("s" + std::to_string(i) + "@example.com", "Signal"));
    FaultPop3Server server("user", "pass", texts);
    // Holds the cycle on its third message long enough for the signal.
    server.TrickleRetr(3, 1, std::chrono::milliseconds(5));
    const fs::path folder = home.Root() / "messages";
    Settings settings;
    settings.SetPOPServer("127.0.0.1");
    settings.SetPOPPort(server.Port());
    settings.SetPOPUserName("user");
    settings.SetPOPPassword("pass");
    settings.SetFaxList(folder.c_str());
    // With deletion of everything stored, each message ends up in exactly one place, which the
    // count at the end relies on.
    settings.SetDeleteOffServer(2);
    settings.SetUseDefaultPrinter(0);
    settings.SetPrinter("");
    settings.Save();

    ChildProcess child({"--check-once"});
    // Waits until the cycle is retrieving; a signal sent right after the start could arrive before
    // the program is ready to handle it.
    ASSERT_TRUE(child.WaitForErrText("Retrieving...", std::chrono::seconds(30)));
    child.Signal(SIGTERM);
    const ProgramResult run = child.Wait();

    // The interrupted check still reports failure through its status, although it stopped in an
    // orderly way.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("stopping after the message at hand"), std::string::npos) << run.err;
    // Reads the saved list from disk as a new start of the program would, independent of the
    // process that has ended.
    MessageList list([folder] { return folder.string(); }, 350);
    list.Load();
    int listed = 0;
    for (FaxListEntry* e = list.Head(); e; e = list.Next(e))
        ++listed;
    list.SkipPruning();
    // The signal may come before the first message is done.
    EXPECT_LT(listed, 40);
    // Saved whole: the list names what left the server, no journal is left.
    EXPECT_EQ(static_cast<int>(server.Remaining().size()), 40 - listed);
    EXPECT_FALSE(fs::exists(folder / "MessageList.journal"));
}

}  // namespace
