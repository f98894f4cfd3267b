/*
 * Drives a MainWindow through its timer, tray click, command and exit calls, with recording fakes
 * in place of the tray, the menus and the platform. Messages are first written to a temporary
 * folder and saved in a list, which the window then loads when it is created. Hooks replace the
 * check, printing and the other windows, and note what was asked of them in counters and in one
 * ordered event list. Results are read from these records, from the window's own list and from a
 * fresh load of the saved one, so a change in memory can be told from one on disk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/core/fax_list_entry.h"
#include "app/core/message_list.h"
#include "app/core/window/main_window.h"
#include "app/retrieval/check_cycle.h"
#include "app/tray/tray_ids.h"
#include "app/tray/tray_menu.h"
#include "libs/internet/multipart_message.h"
#include "platform/instance/instance.h"
#include "tests/support/recording_tray_host.h"
#include "tests/support/window_fakes.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using Call = RecordingTrayHost::Call;

namespace {

// Holds the fakes, the folder and the window for one test. The constructor only fills the hooks; a
// test replaces those it needs and then calls Create, which hands them to the window.
class MainWindowTest : public ::testing::Test {
protected:
    // home_ is declared before folder_, so it already exists when the path is taken from it.
    MainWindowTest() : folder_(home_.Data() / "messages") {
        fs::create_directories(folder_);
        hooks_.startCheck = [this](MessageList&, TrayMenu&) {
            ++checks_;
            return 1;
        };
        // Goes into the shared event list rather than a counter, so tests can check its order
        // against the other hooks.
        hooks_.stopCheck = [this] { events_.push_back("stop check"); };
        hooks_.isOnlineOrDirect = [this] {
            ++onlineAsked_;
            return online_;
        };
        hooks_.print = [this](FaxListEntry& entry, MultipartMessage& message, TrayMenu&) {
            events_.push_back(std::string("print ") + entry.GetSubject() + " / " + message.Subject());
        };
        hooks_.openWindow = [this](uint32_t command, FaxListEntry* entry, TrayMenu&) {
            events_.push_back("open " + std::to_string(command) + (entry ? std::string(" ") + entry->GetSubject() : ""));
        };
    }

    // The window's end still reports to the recorders below.
    ~MainWindowTest() override { window_.reset(); }

    // Makes the window with messages "m0" (oldest) .. "m<n-1>" (newest)
    // stored in the folder and saved in its list, and creates it.
    void Create(int messages = 2, int saveCount = 350) {
        {
            // Lives in a block of its own, so this list is saved and gone before the window loads
            // the same folder.
            MessageList list([this] { return folder_.string(); }, saveCount);
            for (int i = 0; i < messages; ++i) {
                const fs::path file = folder_ / (std::to_string(i) + ".txt");
                // The subject in the file, "stored 1", differs on purpose from "m1" in the list,
                // so a test can tell which of the two a result came from.
                WriteFileBytes(file, "From: a@example.org\r\nSubject: stored " + std::to_string(i) + "\r\n\r\nHello\r\n");
                FaxListEntry* e = list.Add();
                e->SetSubject("m" + std::to_string(i));
                e->SetFilePath(file.string());
                // Printed messages are the ones the exit test expects pruning to take.
                e->SetPrinted(1);
            }
            list.Save();
            // Keeps a small save count from costing messages during the setup: with Create(3, 1)
            // the window still has to find all three.
            list.SkipPruning();
        }
        // The window makes its list through this factory. saveCount is captured by value because
        // the factory may be called after Create has returned.
        window_ = std::make_unique<MainWindow>(host_, menus_, platform_, hooks_, [this, saveCount] {
            return std::make_unique<MessageList>([this] { return folder_.string(); }, saveCount);
        });
        window_->OnCreate();
    }
    // Opens the menu with a left click and chooses the command.
    void Choose(uint32_t command) {
        // Set before the click, because the menu is shown and answered while OnTrayNotify runs;
        // the command has been carried out when Choose returns. The choice stays in place for
        // later clicks.
        menus_.choice = command;
        window_->OnTrayNotify(tray_event::kLeftButtonDown);
    }
    // Needs a window that has not ended: after Exit its List() is null.
    int Count() const {
        int n = 0;
        for (FaxListEntry* e = window_->List()->Head(); e; e = e->GetNext())
            ++n;
        return n;
    }
    // The list as a fresh load of its file sees it.
    std::vector<std::string> Stored() const {
        // A separate list, so this shows what was really saved, oldest first, and not what the
        // window holds in memory.
        MessageList list([this] { return folder_.string(); }, 350);
        list.Load();
        std::vector<std::string> out;
        for (FaxListEntry* e = list.Head(); e; e = e->GetNext())
            out.push_back(std::string(e->GetSubject()) + (e->GetArchived() ? " archived" : ""));
        // Looking at the list must not change it, so this copy is kept from pruning.
        list.SkipPruning();
        return out;
    }

    TempHome home_;
    fs::path folder_;
    RecordingTrayHost host_;
    ScriptedMenus menus_;
    RecordingPlatform platform_;
    WindowHooks hooks_;
    // Declared before events_ and the counters, which would therefore be destroyed first; the
    // fixture's destructor ends the window by hand while the hooks can still write to them.
    std::unique_ptr<MainWindow> window_;
    std::vector<std::string> events_;
    int checks_ = 0;
    int onlineAsked_ = 0;
    int online_ = 0;
};

}  // namespace

TEST_F(MainWindowTest, CreationShowsTheIconLoadsTheListAndStartsBothTimersWithoutACheck) {
    Create(3);
    // Compares the whole record, so a second add or an extra icon change during creation would
    // fail as well.
    EXPECT_EQ(host_.Calls(), (std::vector<Call>{{Call::kAdd, icon_id::kIdle, "Vellumo"}}));
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(platform_.timers[window_timer::kOffline], std::chrono::minutes(5));
    EXPECT_EQ(platform_.timers[window_timer::kOnline], std::chrono::minutes(1));
    EXPECT_EQ(checks_, 0);
    EXPECT_EQ(onlineAsked_, 0);
}

TEST_F(MainWindowTest, TimerOneChecksOnlyWhenOnlineOrDirectTimerZeroAlways) {
    Create();
    window_->OnTimer(window_timer::kOnline);
    EXPECT_EQ(onlineAsked_, 1);
    EXPECT_EQ(checks_, 0);
    online_ = 1;
    window_->OnTimer(window_timer::kOnline);
    EXPECT_EQ(checks_, 1);
    online_ = 0;
    window_->OnTimer(window_timer::kOffline);
    EXPECT_EQ(onlineAsked_, 2);  // timer 0 does not ask
    EXPECT_EQ(checks_, 2);
    window_->OnCommand(menu_id::kCheck);
    window_->OnTimer(7);  // no such timer
    // The menu command accounts for the third check, without any need to be online; timer 7 adds
    // none.
    EXPECT_EQ(checks_, 3);
}

// The real starter: while a cycle runs, a tick or the menu's check starts
// nothing and the tray does not move.
TEST_F(MainWindowTest, ATickOrAMenuCheckWhileACycleRunsChangesNothing) {
    // With no hook set the window uses its own starter, which is what this test is about.
    hooks_.startCheck = nullptr;
    Create();
    host_.Clear();
    // Set by hand to stand for a running cycle. The flag is shared by the whole process, so it is
    // read and put back before the expectations, and later tests do not inherit it.
    CheckRunning.store(true);
    window_->OnTimer(window_timer::kOffline);
    window_->OnCommand(menu_id::kCheck);
    online_ = 1;
    window_->OnTimer(window_timer::kOnline);
    const bool stillRunning = CheckRunning.load();
    CheckRunning.store(false);
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(host_.Calls().empty());
}

// Another process (a --check-once) holds the check lock: the tick's cycle
// finds it taken and ends without touching the tray.
TEST_F(MainWindowTest, ATickWhileAnotherProcessChecksIsSkipped) {
    hooks_.startCheck = nullptr;
    hooks_.stopCheck = nullptr;
    Create();
    host_.Clear();
    // A lock object of its own plays the other process. It is released at the end of the test
    // body, before the fixture ends the window.
    platform::CheckLock other;
    ASSERT_TRUE(other.TryAcquire());
    window_->OnTimer(window_timer::kOffline);
    // The cycle may outlast OnTimer, so the tray record is read only once the cycle has ended.
    WaitForCheckCycle();
    EXPECT_FALSE(CheckRunning.load());
    EXPECT_TRUE(host_.Calls().empty());
}

TEST_F(MainWindowTest, OnlyALeftOrRightPressOpensTheMenu) {
    Create();
    host_.Clear();
    for (uint32_t event : {tray_event::kMouseMove, tray_event::kLeftButtonDoubleClick, tray_event::kMiddleButtonDown,
                           0x0202u /* left button up */})
        window_->OnTrayNotify(event);
    EXPECT_EQ(menus_.shown, 0);
    EXPECT_TRUE(host_.Calls().empty());

    std::vector<Call> whileOpen;
    // The open-menu icon is visible only while the menu is up, so the calls are copied at that
    // moment; the copy checked below is from the right click.
    menus_.whileOpen = [&] { whileOpen = host_.Calls(); };
    window_->OnTrayNotify(tray_event::kLeftButtonDown);
    window_->OnTrayNotify(tray_event::kRightButtonDown);
    EXPECT_EQ(menus_.shown, 2);
    EXPECT_EQ(whileOpen.back(), (Call{Call::kChange, icon_id::kMenuOpen, "Vellumo"}));
    EXPECT_EQ(host_.Last(), (Call{Call::kChange, icon_id::kIdle, "Vellumo"}));
    EXPECT_EQ(window_->Tray()->Menu(), nullptr);  // cleared after use
}

TEST_F(MainWindowTest, AClickWhileTheMenuOrItsCommandIsOpenOpensNoSecondMenu) {
    Create();
    // Calls back into the window from inside its own open menu, as a click handled by the menu's
    // event loop would.
    menus_.whileOpen = [&] { window_->OnTrayNotify(tray_event::kRightButtonDown); };
    window_->OnTrayNotify(tray_event::kLeftButtonDown);
    EXPECT_EQ(menus_.shown, 1);

    // The delete question is open when the click comes.
    menus_.whileOpen = nullptr;
    // The question comes after the menu has closed but still inside the first click, so the guard
    // has to last until the command has finished.
    platform_.duringQuestion = [&] { window_->OnTrayNotify(tray_event::kLeftButtonDown); };
    platform_.answer = true;
    Choose(menu_id::MessageCommand(0, menu_id::kDelete));
    EXPECT_EQ(menus_.shown, 2);
    EXPECT_EQ(Count(), 1);

    // Once the menu has closed, a click opens it again.
    platform_.duringQuestion = nullptr;
    // Command 0 stands for a menu closed without a choice; the third menu shows that the guard was
    // lifted.
    Choose(0);
    EXPECT_EQ(menus_.shown, 3);
}

TEST_F(MainWindowTest, ViewArchiveAndDeleteActOnTheChosenMessage) {
    Create(3);  // menu positions: 0 = m2 (newest), 2 = m0
    const std::string m1 = (folder_ / "1.txt").string();

    Choose(menu_id::MessageCommand(1, menu_id::kView));
    EXPECT_EQ(platform_.viewed, std::vector<std::string>{m1});

    // Archive is a switch: the second choice takes the mark off again. Menu positions run against
    // the stored order, so position 2 of three messages is m0.
    Choose(menu_id::MessageCommand(2, menu_id::kArchive));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"m0 archived", "m1", "m2"}));
    Choose(menu_id::MessageCommand(2, menu_id::kArchive));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"m0", "m1", "m2"}));

    // A refused question has to leave both the file and the list entry; the accepted one below
    // removes both.
    platform_.answer = false;
    Choose(menu_id::MessageCommand(1, menu_id::kDelete));
    EXPECT_EQ(platform_.questions,
              std::vector<std::string>{"Delete Message: Are you sure you want to delete this message?"});
    EXPECT_TRUE(fs::exists(m1));
    EXPECT_EQ(Stored().size(), 3u);

    platform_.answer = true;
    Choose(menu_id::MessageCommand(1, menu_id::kDelete));
    EXPECT_FALSE(fs::exists(m1));
    EXPECT_EQ(Stored(), (std::vector<std::string>{"m0", "m2"}));

    // Commands of no message, detail lines and ids past the list do nothing.
    platform_.questions.clear();
    for (uint32_t command : {menu_id::MessageCommand(0, menu_id::kDetail), menu_id::MessageCommand(0, menu_id::kStatus),
                             menu_id::MessageCommand(9, menu_id::kDelete), menu_id::MessageCommand(0, 8)})
        Choose(command);
    // The delete past the end of the list is dropped before the question, not after it.
    EXPECT_TRUE(platform_.questions.empty());
    EXPECT_EQ(platform_.viewed.size(), 1u);
    EXPECT_EQ(Count(), 2);
}

TEST_F(MainWindowTest, PrintParsesTheStoredFileAndPrintsItWhateverTheFilters) {
    Create(2);
    Choose(menu_id::MessageCommand(0, menu_id::kPrint));
    // m1 comes from the list entry and "stored 1" from the parsed file, so both parts reach the
    // hook.
    EXPECT_EQ(events_, std::vector<std::string>{"print m1 / stored 1"});

    // A file that is gone or empty prints nothing.
    events_.clear();
    fs::remove(folder_ / "1.txt");
    WriteFileBytes(folder_ / "0.txt", "");
    // Position 0 is the message whose file was removed, position 1 the one whose file is now
    // empty.
    Choose(menu_id::MessageCommand(0, menu_id::kPrint));
    Choose(menu_id::MessageCommand(1, menu_id::kPrint));
    EXPECT_TRUE(events_.empty());
}

TEST_F(MainWindowTest, WindowCommandsGoToOnePlaceWithTheirMessage) {
    Create(2);
    for (uint32_t command : {menu_id::kSend, menu_id::kOptions, menu_id::kBanner,
                             menu_id::MessageCommand(0, menu_id::kReply), menu_id::MessageCommand(1, menu_id::kForward)})
        Choose(command);
    // The first three commands belong to no message and arrive with a null entry, hence no
    // subject. Position 0 is m1, the newest, and position 1 is m0.
    EXPECT_EQ(events_, (std::vector<std::string>{"open 1026", "open 1027", "open 1028", "open 1129 m1", "open 1140 m0"}));
}

TEST_F(MainWindowTest, ExitFromTheMenuStopsTheCheckThenSavesPrunedThenRemovesTheIcon) {
    // Three printed messages against a save count of 1, so the exit has two to prune.
    Create(3, /*saveCount=*/1);
    Choose(menu_id::kExit);
    EXPECT_TRUE(window_->Ended());
    EXPECT_EQ(platform_.quitCode, 0);
    EXPECT_TRUE(platform_.timers.empty());
    EXPECT_EQ(events_, std::vector<std::string>{"stop check"});
    // Pruned to the save count: the two oldest printed messages went.
    EXPECT_EQ(Stored(), std::vector<std::string>{"m2"});
    EXPECT_FALSE(fs::exists(folder_ / "0.txt"));
    EXPECT_EQ(host_.Last(), (Call{Call::kRemove, 0, ""}));
    // Nothing after the end.
    const std::size_t calls = host_.Calls().size();
    window_->OnTrayNotify(tray_event::kLeftButtonDown);
    window_->OnTimer(window_timer::kOffline);
    EXPECT_EQ(host_.Calls().size(), calls);
    EXPECT_EQ(checks_, 0);
}

// A cycle on a worker still holds the list when Exit comes: the list goes
// only after the worker has ended.
TEST_F(MainWindowTest, ExitWaitsForARunningCycleBeforeTheListGoes) {
    std::promise<void> release;
    std::thread worker;
    std::atomic<bool> workerDone{false};
    hooks_.startCheck = [&](MessageList& list, TrayMenu&) {
        // The guard marks the list as in use by a worker. It is held through a shared pointer so
        // that the thread can own it and give it up at a chosen moment.
        auto guard = std::make_shared<MessageList::WorkerGuard>(list);
        std::shared_future<void> go = release.get_future().share();
        worker = std::thread([guard, go, &workerDone]() mutable {
            go.wait();
            // Set before the guard is dropped, so whoever waits for the guard is sure to see the
            // flag as true.
            workerDone.store(true);
            guard.reset();
        });
        return 1;
    };
    hooks_.stopCheck = [&] {
        events_.push_back("stop check");
        // The worker waits for this value, so it has to be set before the join or both would wait
        // forever. A promise can be set only once, so this hook may run only once.
        release.set_value();
        worker.join();
    };
    Create(2);
    window_->OnCommand(menu_id::kCheck);
    // The window has to end inside the test body, because the hooks refer to local variables that
    // are gone when the fixture is destroyed.
    EXPECT_TRUE(window_->Exit());
    EXPECT_TRUE(workerDone.load());
    EXPECT_EQ(window_->List(), nullptr);
    EXPECT_EQ(Stored().size(), 2u);
}

TEST_F(MainWindowTest, ExitAsksWhileAComposeWindowIsOpen) {
    hooks_.sendInProgress = [] { return true; };
    Create(1);
    platform_.answer = false;
    EXPECT_FALSE(window_->Exit());
    EXPECT_FALSE(window_->Ended());
    EXPECT_EQ(platform_.questions,
              std::vector<std::string>{"Are you sure....: The Send Message or Reply window is currently open. Exiting "
                                       "will cause you to lose any changes you have made.\n\nAre you sure you want to "
                                       "exit?"});
    // A refused exit leaves everything running: both timers are still there and the check was not
    // stopped.
    EXPECT_EQ(platform_.timers.size(), 2u);
    EXPECT_TRUE(events_.empty());
    platform_.answer = true;
    EXPECT_TRUE(window_->Exit());
    EXPECT_TRUE(window_->Ended());
}

// Sends still running report to the tray: they are stopped while it is there.
TEST_F(MainWindowTest, EitherEndStopsTheSendsBeforeTheTrayGoes) {
    for (const bool fromOutside : {false, true}) {
        bool trayThere = false;
        hooks_.stopSends = [&] {
            events_.push_back("stop sends");
            // Looks at the tray at the moment the sends are stopped; if the icon had gone by then,
            // the last call would be a removal.
            trayThere = host_.Last().kind != Call::kRemove;
        };
        // In the second round Create also destroys the window that Exit ended in the first.
        // Clearing the events before that means the exact comparison would catch an ended window
        // that stops things twice.
        events_.clear();
        Create(1);
        if (fromOutside)
            window_.reset();
        else
            EXPECT_TRUE(window_->Exit());
        EXPECT_EQ(events_, (std::vector<std::string>{"stop check", "stop sends"})) << fromOutside;
        EXPECT_TRUE(trayThere) << fromOutside;
        EXPECT_EQ(host_.Last().kind, Call::kRemove) << fromOutside;
    }
}

// Closed from outside (the session ends): the running check is stopped and
// waited for, but the list is not pruned.
TEST_F(MainWindowTest, ACloseFromOutsideNeitherPrunesNorSaves) {
    Create(3, /*saveCount=*/1);
    // Destroying the window without calling Exit stands for the close from outside. With the same
    // save count of 1 the menu's Exit keeps only m2; here all three messages stay.
    window_.reset();
    EXPECT_EQ(events_, std::vector<std::string>{"stop check"});
    EXPECT_EQ(Stored().size(), 3u);
    EXPECT_TRUE(fs::exists(folder_ / "0.txt"));
}
