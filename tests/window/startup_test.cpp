/*
 * Checks the order of the startup steps, the exit code of each way they can end, and when
 * first-run setup launches its wizard. The first test hands RunStartup fake steps that log their
 * calls into one shared list, then compares that list and the returned code with a table. The
 * other two call the real socket check and the real setup decision, the latter against saved
 * settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/window/startup.h"
#include "app/settings/settings.h"
#include "tests/support/temp_home.h"

namespace {

struct Recorder {
    std::vector<std::string> steps;
    // The callbacks capture this, so the Recorder must outlive the returned steps and must not be
    // moved or copied while they are in use.
    StartupSteps Steps(bool another, bool sockets) {
        StartupSteps s;
        s.anotherInstance = [this, another] {
            steps.push_back("instance");
            return another;
        };
        s.socketsPresent = [this, sockets] {
            steps.push_back("sockets");
            return sockets;
        };
        s.stopBox = [this](const std::string& caption, const std::string& text) {
            steps.push_back("box " + caption + ": " + text);
        };
        s.firstRunSetup = [this] { steps.push_back("setup"); };
        s.runMainWindow = [this] {
            steps.push_back("window");
            // Nonzero, to tell the window's own result from the 0 expected when startup stops
            // early.
            return 7;
        };
        return s;
    }
};

}  // namespace

TEST(Startup, StepsAndTheirEnds) {
    const std::string box =
        "box Installation Terminated: This program requires Winsock 2, which is available free of charge from the "
        "Microsoft Web Site at https://www.microsoft.com. Search for Winsock 2 on their site.";
    struct Case {
        bool another;
        bool sockets;
        int code;
        std::vector<std::string> steps;
    };
    const std::vector<Case> cases = {
        {true, true, 0, {"instance"}},  // a second start shows nothing
        {false, false, 0, {"instance", "sockets", box}},
        {false, true, 7, {"instance", "sockets", "setup", "window"}},
    };
    for (const Case& c : cases) {
        Recorder run;
        EXPECT_EQ(RunStartup(run.Steps(c.another, c.sockets)), c.code);
        // Comparing whole lists also proves what did not run: with another instance, "instance"
        // alone means sockets were never probed.
        EXPECT_EQ(run.steps, c.steps);
    }
}

TEST(Startup, ThisMachineHasSockets) { EXPECT_TRUE(SocketsLibraryPresent()); }

// The wizard comes only while no POP3 password is stored; an empty one
// counts as none.
TEST(Startup, FirstRunSetupOnlyWhileNoPasswordIsStored) {
    struct Case {
        const char* password;  // null: no settings saved at all
        bool wizard;
    };
    for (const Case& c : {Case{nullptr, true}, Case{"", true}, Case{"secret", false}}) {
        TempHome home;
        if (c.password != nullptr) {
            Settings settings;
            settings.SetPOPPassword(c.password);
            // A failed save ends the whole test here, since the wizard count would then say
            // nothing about the stored password.
            ASSERT_TRUE(settings.Save());
        }
        int runs = 0;
        RunFirstRunSetup([&] { ++runs; });
        EXPECT_EQ(runs, c.wizard ? 1 : 0) << (c.password ? c.password : "(no store)");
    }
}
