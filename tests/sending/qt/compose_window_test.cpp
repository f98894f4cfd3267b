// The desktop's compose windows for real send threads: the window shows on
// the GUI thread while the thread waits, several at once, and a failed send
// brings the window back as the user left it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/sending/qt/qt_compose_window.h"
#include "app/sending/send_cycle.h"
#include "app/sending/send_tray.h"
#include "tests/dispatch/dispatch_fixture.h"
#include "tests/support/test_output.h"

namespace {

using namespace std::chrono_literals;

// Tests compose windows that belong to sends running on other threads. The test body is the GUI
// thread: it must run the event loop for windows to appear, change or go away, so it waits with
// qWaitFor rather than by blocking. A send stays pending until its window is sent or cancelled or
// the sends are stopped. Windows are found among all top-level widgets of the process, so one left
// over from an earlier test would upset the counts.
std::vector<ComposeDialog*> VisibleWindows() {
    std::vector<ComposeDialog*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = dynamic_cast<ComposeDialog*>(widget); dialog && dialog->isVisible())
            windows.push_back(dialog);
    return windows;
}

// Pumps the GUI thread until n compose windows show (or the bound passes).
std::vector<ComposeDialog*> WaitForWindows(std::size_t n) {
    // The count must match exactly, so an extra window fails as a missing one does. On a timeout
    // the result is empty, and callers check its size before indexing.
    return QTest::qWaitFor([n] { return VisibleWindows().size() == n; }, 10000) ? VisibleWindows()
                                                                               : std::vector<ComposeDialog*>{};
}

class ComposeWindowTest : public DispatchTest {
protected:
    ComposeWindowTest() {
        desktop_.openHelp = [] {};
        desktop_.fromAddress = [] { return std::string(kStationAddress); };
    }
    void TearDown() override {
        // A test that stopped early may leave a window open with its send waiting for an answer.
        // Stopping comes first so that the wait can end, then pending events run, and the base
        // fixture is taken down last.
        StopSends();
        EXPECT_TRUE(WaitForSends(10s));
        QTest::qWait(0);
        DispatchTest::TearDown();
    }
    ComposeDesktop desktop_;
};

TEST_F(ComposeWindowTest, AFailedSendBringsTheWindowBackWithItsFields) {
    // Two presses of Send reach this server: one that it refuses for bob and the corrected one.
    FakeMailServer server(2);
    FakeMailServer::SmtpOptions options;
    options.refuse_rcpt = {"bob@example.org"};
    server.ServeSmtp(options);
    server.Start();
    StoreStation(server.Port());

    // Written by the sender thread and read by the GUI thread, hence atomic. The starting value -1
    // is neither of the outcomes 0 and 1, so it marks a send still running.
    std::atomic<int> result{-1};
    std::thread sender([&] {
        SendTray link(&tray_);
        SendRequest request;
        request.tray = &tray_;
        // This call lasts through the refused attempt and the corrected one, so both use the same
        // thread and the same window.
        result = RunSend(request, link, QtComposeWindows(desktop_));
    });
    std::vector<ComposeDialog*> windows = WaitForWindows(1);
    ASSERT_EQ(windows.size(), 1u);
    ComposeDialog* window = windows[0];
    // Turns null when the window is destroyed, which the last check of the test waits for.
    QPointer<ComposeDialog> alive(window);
    window->ToField()->setText("ann@example.org, bob@example.org");
    window->SubjectField()->setText("Figures");
    QTest::keyClicks(window->TextBox(), "Here they are.");
    const ComposeFields typed = window->Fields();
    window->SendButton()->click();

    // The server refuses bob: the same window again, the reply in a box.
    QMessageBox* box = nullptr;
    // The box comes after an exchange with the server on the other thread, so the event loop has
    // to run until it shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = window->OpenBox()) != nullptr; }, 10000));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(box->windowTitle(), "Message Not Sent");
    EXPECT_NE(box->text().toStdString().find("550 no such user"), std::string::npos) << box->text().toStdString();
    EXPECT_EQ(window->Fields(), typed);
    box->grab().save(QString::fromStdString((TestOutputFolder() / "compose-not-sent.png").string()), "PNG");
    box->button(QMessageBox::Ok)->click();

    // Corrected and sent again.
    window->ToField()->setText("ann@example.org");
    window->SendButton()->click();
    // The result is awaited with the event loop running. Joining first would block the GUI thread
    // while the sender may still need it, and neither could go on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.load() != -1; }, 10000));
    sender.join();
    server.Finish();
    EXPECT_EQ(result.load(), 1);
    // One message in spite of two attempts: the refused one delivered nothing, not even to ann.
    ASSERT_EQ(server.Messages().size(), 1u) << server.Connections();
    EXPECT_EQ(server.Messages()[0].recipients, std::vector<std::string>{"ann@example.org"});
    EXPECT_EQ(ReadMail(server.Messages()[0].data).text, "Here they are.\n");
    // Sent: the window is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
}

TEST_F(ComposeWindowTest, TwoWindowsAreOpenAtOnceAndTheGuiThreadStaysFree) {
    StoreStation(ClosedPort());
    ASSERT_EQ(StartSend(&tray_, nullptr, nullptr, nullptr, QtComposeWindows(desktop_)), 1);
    // The second send starts while the first is still pending, so both windows have to exist
    // together.
    ASSERT_EQ(StartSend(&tray_, "ann@example.org", "Report", nullptr, QtComposeWindows(desktop_)), 1);
    std::vector<ComposeDialog*> windows = WaitForWindows(2);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_TRUE(SendInProgress());
    // Each cancelled by its user.
    for (ComposeDialog* window : windows) {
        // Closing asks for confirmation, so each window's own box must be waited for and answered
        // with Yes.
        window->close();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = window->OpenBox()) != nullptr; }, 5000));
        box->button(QMessageBox::Yes)->click();
    }
    ASSERT_TRUE(QTest::qWaitFor([] { return !SendInProgress(); }, 10000));
    EXPECT_TRUE(WaitForSends(10s));
    // A send cancelled in its window leaves the tray icon untouched.
    EXPECT_TRUE(TrayChanges().empty());
}

TEST_F(ComposeWindowTest, TheProgramsEndClosesOpenWindowsWithoutAsking) {
    StoreStation(ClosedPort());
    ASSERT_EQ(StartSend(&tray_, nullptr, nullptr, nullptr, QtComposeWindows(desktop_)), 1);
    std::vector<ComposeDialog*> windows = WaitForWindows(1);
    ASSERT_EQ(windows.size(), 1u);
    // The window is destroyed when its send ends, so a guarded pointer is needed to look at it
    // afterwards.
    QPointer<ComposeDialog> window(windows[0]);
    StopSends();
    // Checked straight after the stop: the cancel question must not appear, since nobody may be
    // there to answer it.
    EXPECT_EQ(window->OpenBox(), nullptr);
    EXPECT_TRUE(WaitForSends(10s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isNull(); }, 5000));
}

}  // namespace
