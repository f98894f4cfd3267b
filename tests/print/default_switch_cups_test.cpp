// The default-printer switch of the outside viewer gives the user back their
// own choice, not the default that was in effect.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "libs/print/default_printer_switch.h"
#include "libs/print/print_util.h"
#include "tests/print/cups_fixture.h"

namespace {

std::string DefaultPrinter() {
    std::string name;
    PrintUtil().GetDefaultPrinter(name, nullptr);
    return name;
}

bool SetServerDefault(const std::string& queue) {
    return RunProgram({"lpadmin", "-d", queue}) == 0;
}

}  // namespace

TEST(DefaultSwitchCupsTest, TheUsersOwnDefaultComesBackAndNothingElse) {
    REQUIRE_CUPS();
    FakePrintSystem quiet;
    OwnPrintServer server;
    ASSERT_TRUE(server.Started());
    EnvGuard cupsServer("CUPS_SERVER", server.Socket().c_str());
    struct Case {
        const char* what;
        std::function<void()> ownChoice;  // what the user chose before
        const char* lpdest;               // the environment's default, if any
        const char* wanted;               // the job's printer
        bool switched;
        std::string ownAfter;             // lpoptions' Default after the restore
        std::string afterServerChange;    // the default once the server's is "tuned"
    };
    const std::vector<Case> cases = {
        {"own default", [&] { ASSERT_EQ(PrintUtil(quiet.System()).SetDefaultPrinter("raw"), 1); }, nullptr,
         "draft", true, "raw", "raw"},
        {"own default, an instance",
         [] { WriteFileBytes(print_internal::UserOptionsFile(), "Dest raw/two copies=2\nDefault raw/two\n"); },
         nullptr, "draft", true, "raw/two", "raw"},
        {"none", [] {}, nullptr, "draft", true, "", "tuned"},
        {"none, LPDEST names one", [] {}, "raw", "draft", true, "", "raw"},
        {"the job's printer already is the default",
         [&] { ASSERT_EQ(PrintUtil(quiet.System()).SetDefaultPrinter("raw"), 1); },
         nullptr, "RAW", false, "raw", "raw"},
    };
    // libcups reads its server once per thread: ask from a fresh one.
    std::thread worker([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ClearPrivatePrinterSettings();
            ASSERT_TRUE(SetServerDefault("capture"));
            c.ownChoice();
            EnvGuard lpdest("LPDEST", c.lpdest);
            const std::size_t pausesBefore = quiet.Sleeps().size();
            {
                print_internal::DefaultPrinterSwitch hold(c.wanted, quiet.System());
                EXPECT_EQ(hold.Switched(), c.switched);
                if (c.switched) {
                    EXPECT_EQ(print_internal::UserOwnDefault(), c.wanted);
                }
            }
            // A pause after the switch and one after the restore.
            EXPECT_EQ(quiet.Sleeps().size() - pausesBefore, c.switched ? 2u : 0u);
            EXPECT_EQ(print_internal::UserOwnDefault(), c.ownAfter);
            std::string lpoptions = ReadFileBytes(print_internal::UserOptionsFile());
            EXPECT_EQ(lpoptions.find("Default draft"), std::string::npos) << lpoptions;
            // A user without a default of their own follows the server's.
            ASSERT_TRUE(SetServerDefault("tuned"));
            EXPECT_EQ(DefaultPrinter(), c.afterServerChange);
        }
        ClearPrivatePrinterSettings();
    });
    worker.join();
}

// The file named as the user's is the one libcups writes on this machine.
TEST(DefaultSwitchCupsTest, TheUsersOptionsFileIsTheOneLibcupsWrites) {
    REQUIRE_CUPS();
    FakePrintSystem quiet;
    ClearPrivatePrinterSettings();
    EXPECT_FALSE(std::filesystem::exists(print_internal::UserOptionsFile()));
    EXPECT_EQ(print_internal::UserOwnDefault(), "");
    ASSERT_EQ(PrintUtil(quiet.System()).SetDefaultPrinter("tuned"), 1);
    EXPECT_EQ(print_internal::UserOwnDefault(), "tuned");
    // Read as libcups reads it: the keyword in any case, the first one counts.
    WriteFileBytes(print_internal::UserOptionsFile(), "# mine\n  default draft copies=2\nDefault raw\n");
    EXPECT_EQ(print_internal::UserOwnDefault(), "draft");
    EXPECT_EQ(DefaultPrinter(), "draft");
    ClearPrivatePrinterSettings();
}
