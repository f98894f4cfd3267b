// Sends on threads of their own: the menu commands, the count that Exit
// asks about, and the end of the program closing what is open.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/core/fax_list_entry.h"
#include "app/sending/send_cycle.h"
#include "app/tray/status_report.h"
#include "app/tray/tray_ids.h"
#include "tests/sending/send_fixture.h"

namespace {

using namespace std::chrono_literals;

// Waits while shown until the test answers for the user or the window is closed.
class WaitingWindow : public ComposeWindow {
public:
    // Runs on the send thread. It reports that the window is up, then blocks until an answer
    // exists; the wait gives up the mutex, so Answer can get in.
    int RunComposeWindow(MessageWithAttachments&, const std::string&) override {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        // The condition is tested before sleeping, so an answer given before the window was shown
        // is not lost and the call returns at once.
        changed_.wait(lock, [this] { return answer_.has_value(); });
        return *answer_;
    }
    // Closing counts as a cancel: 0 is also what the scripted window returns for one.
    void Close() override { Answer(0); }

    // The first answer stays. TearDown can therefore answer 0 to every window without changing
    // what a test already chose.
    void Answer(int value) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!answer_)
            answer_ = value;
        changed_.notify_all();
    }
    // Gives up after ten seconds instead of hanging the test. entered_ is never reset, so asking
    // again about the same window returns at once.
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [this] { return entered_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    std::optional<int> answer_;
};

// Every window made here stays open until it is answered or closed, so a test can hold several
// sends in progress and decide which one ends first.
class SendThreadsTest : public SendTest {
protected:
    void SetUp() override {
        SendTest::SetUp();
        StoreStation(ClosedPort());
    }
    // The order matters. A send thread still blocked in its window, say after a failed ASSERT, has
    // to be answered before the wait, or the wait would run out. The base class is torn down last
    // because the threads use its tray and this object.
    void TearDown() override {
        for (const auto& window : windows_)
            window->Answer(0);
        EXPECT_TRUE(WaitForSends(10s));
        SendTest::TearDown();
    }
    // The factory is called on the send threads, hence the lock. Request and window are added
    // under the same lock, so made_[i] belongs to windows_[i].
    ComposeWindowFactory Windows() {
        return [this](const SendRequest& request) {
            std::lock_guard<std::mutex> lock(mutex_);
            made_.push_back(request);
            windows_.push_back(std::make_shared<WaitingWindow>());
            made_window_.notify_all();
            return windows_.back();
        };
    }
    // Window i once its send thread has made it and waits in it.
    std::shared_ptr<WaitingWindow> Window(std::size_t i) {
        // The pointer is copied out so that the mutex is free again before WaitEntered; holding it
        // there would keep another send thread from making its window.
        std::shared_ptr<WaitingWindow> window;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Indexes follow the order in which windows were made, not the order of the StartSend
            // calls. For i = 1 two windows must exist.
            if (!made_window_.wait_for(lock, 10s, [&] { return windows_.size() > i; }))
                return nullptr;
            window = windows_[i];
        }
        return window->WaitEntered() ? window : nullptr;
    }

    std::mutex mutex_;
    std::condition_variable made_window_;
    std::vector<SendRequest> made_;
    std::vector<std::shared_ptr<WaitingWindow>> windows_;
};

// Made for one command and cancelled at once: its request is all we want.
ComposeWindowFactory Recording(std::vector<SendRequest>& requests, std::mutex& mutex) {
    // Both captures are references into the calling test, so the vector and the mutex must outlive
    // the send thread; tests that start a send wait for its end first.
    return [&](const SendRequest& request) -> std::shared_ptr<ComposeWindow> {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(request);
        return std::make_shared<ScriptedWindow>(request, std::vector<UserStep>{Cancel()});
    };
}

// Ending one of two sends must lower the count by one, not clear it.
TEST_F(SendThreadsTest, TheFirstSendToEndLeavesTheOtherCounted) {
    ASSERT_EQ(StartSend(&tray_, nullptr, nullptr, nullptr, Windows()), 1);
    ASSERT_EQ(StartSend(&tray_, "ann@example.org", "Report", nullptr, Windows()), 1);
    EXPECT_TRUE(SendInProgress());
    // Two windows open at once, each with its own request.
    ASSERT_TRUE(Window(0));
    ASSERT_TRUE(Window(1));

    Window(0)->Answer(0);
    // The second argument is the number of sends that may remain: this returns once a single one
    // is left, while the other window still waits.
    ASSERT_TRUE(WaitForSends(10s, 1));
    EXPECT_TRUE(SendInProgress());
    Window(1)->Answer(0);
    ASSERT_TRUE(WaitForSends(10s));
    EXPECT_FALSE(SendInProgress());
    std::vector<std::string> to;
    for (const SendRequest& r : made_)
        to.push_back(r.To);
    // The two threads may reach the factory in either order, so the addresses are sorted before
    // comparing. The null address of the first call arrives as an empty string.
    std::sort(to.begin(), to.end());
    EXPECT_EQ(to, (std::vector<std::string>{"", "ann@example.org"}));
}

// No one answers these windows; the sends can end only because StopSends closes them. Both are
// first known to be waiting, so closing acts on open windows.
TEST_F(SendThreadsTest, TheProgramsEndClosesTheWindows) {
    ASSERT_EQ(StartSend(&tray_, nullptr, nullptr, nullptr, Windows()), 1);
    ASSERT_EQ(StartSend(&tray_, nullptr, nullptr, nullptr, Windows()), 1);
    ASSERT_TRUE(Window(0));
    ASSERT_TRUE(Window(1));
    StopSends();
    ASSERT_TRUE(WaitForSends(10s));
    EXPECT_FALSE(SendInProgress());
}

// Once cut, a send still under way reaches the tray no more, and still
// judges its replies.
TEST_F(SendTest, ACutLinkLeavesTheTrayAlone) {
    // Two tray changes come before the cut, one from SetTrayIcon and one from the reply 550 where
    // 250 was expected. Afterwards the count stays at 2, while 550 still gives 1 and 250 gives 0.
    SendTray link(&tray_);
    link.SetTrayIcon(kTrayChange, icon_id::kSend, "Sending...");
    EXPECT_EQ(link.ReportStatus(kStatusSmtp, "550 no", "250"), 1);
    EXPECT_EQ(TrayChanges().size(), 2u);
    link.Cut();
    link.SetTrayIcon(kTrayChange, icon_id::kSend, "Sending...");
    EXPECT_EQ(link.ReportStatus(kStatusSmtp, "550 no", "250"), 1);
    EXPECT_EQ(link.ReportStatus(kStatusSmtp, "250 ok", "250"), 0);
    EXPECT_EQ(TrayChanges().size(), 2u);
}

// A missing tray and an empty factory are each refused with 0, and no send is left counted.
TEST_F(SendThreadsTest, NothingStartsWithoutATrayOrWindows) {
    EXPECT_EQ(StartSend(nullptr, nullptr, nullptr, nullptr, Windows()), 0);
    EXPECT_EQ(StartSend(&tray_, nullptr, nullptr, nullptr, {}), 0);
    EXPECT_FALSE(SendInProgress());
}

struct CommandCase {
    const char* name;
    uint32_t command;
    SendRequest expected;  // tray left out
};

// Lets GoogleTest name the case in messages instead of dumping its bytes; it is found because it
// shares the namespace of CommandCase.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class SendCommandTest : public SendTest, public testing::WithParamInterface<CommandCase> {};

// The entry is blanked right after the command starts. A send that read it later, from its own
// thread, would record empty fields.
TEST_P(SendCommandTest, CopiesWhatTheCommandNeedsOfTheMessage) {
    StoreStation(ClosedPort());
    FaxListEntry entry;
    entry.SetFrom("Ann Example <ann@example.org>");
    entry.SetSubject("Quarterly report");
    entry.SetFilePath("/var/mail/017.txt");
    std::vector<SendRequest> requests;
    std::mutex mutex;
    StartSendCommand(GetParam().command, &entry, tray_, Recording(requests, mutex));
    // The entry may go with the menu at once.
    entry.SetFrom("");
    entry.SetSubject("");
    ASSERT_TRUE(WaitForSends(10s));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].tray, &tray_);
    EXPECT_EQ(requests[0].To, GetParam().expected.To);
    EXPECT_EQ(requests[0].Subject, GetParam().expected.Subject);
    EXPECT_EQ(requests[0].Attachment, GetParam().expected.Attachment);
}

// The same filled entry is passed for every command. A new message takes nothing from it, a reply
// takes sender and subject, and a forward takes subject and file but no recipient.
INSTANTIATE_TEST_SUITE_P(
    Commands, SendCommandTest,
    testing::Values(CommandCase{"SendMessage", menu_id::kSend, {}},
                    CommandCase{"Reply",
                                menu_id::MessageCommand(3, menu_id::kReply),
                                {nullptr, "Ann Example <ann@example.org>", "Quarterly report", ""}},
                    CommandCase{"Forward",
                                menu_id::MessageCommand(12, menu_id::kForward),
                                {nullptr, "", "Quarterly report", "/var/mail/017.txt"}}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// The record keeps 99 bytes of a sender; a reply goes to the whole address,
// which the stored message still has.
TEST_F(SendTest, AReplyToASenderTooLongForTheRecordTakesTheStoredMessagesFrom) {
    StoreStation(ClosedPort());
    // 80 letters plus 26 characters of address make 106, more than the record keeps. The ASSERT_LT
    // below proves the cut, without which the test would show nothing.
    const std::string from = std::string(80, 'N') + " <ann.example@example.org>";
    const std::filesystem::path file = home_->Root() / "017.txt";
    WriteFileBytes(file, "From: " + from + "\r\nSubject: Hi\r\n\r\nText\r\n");
    FaxListEntry entry;
    entry.SetFrom(from.c_str());
    entry.SetSubject("Hi");
    entry.SetFilePath(file.string());
    ASSERT_LT(std::string(entry.GetFrom()).size(), from.size());
    std::vector<SendRequest> requests;
    std::mutex mutex;
    StartSendCommand(menu_id::MessageCommand(0, menu_id::kReply), &entry, tray_, Recording(requests, mutex));
    ASSERT_TRUE(WaitForSends(10s));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].To, from);
    EXPECT_EQ(requests[0].Subject, "Hi");
}

TEST_F(SendTest, OtherCommandsStartNothing) {
    std::vector<SendRequest> requests;
    std::mutex mutex;
    FaxListEntry entry;
    for (uint32_t command : {menu_id::kOptions, menu_id::kBanner, menu_id::MessageCommand(0, menu_id::kView)})
        StartSendCommand(command, &entry, tray_, Recording(requests, mutex));
    // A reply without an entry has nobody to answer and starts nothing either.
    StartSendCommand(menu_id::MessageCommand(0, menu_id::kReply), nullptr, tray_, Recording(requests, mutex));
    EXPECT_FALSE(SendInProgress());
    EXPECT_TRUE(requests.empty());
}

}  // namespace
