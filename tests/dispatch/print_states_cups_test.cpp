// A check whose printer cannot print: the cause is named, nothing counts as
// printed, no receipt goes out, the mail stays on the server under "only
// messages not printed", and the next check prints it once the printer is
// mended, deletes it and sends the receipt that lists what printed.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/core/message_list.h"
#include "app/retrieval/check_cycle.h"
#include "tests/dispatch/cups_dispatch_fixture.h"
#include "tests/support/memory_transport.h"

namespace {

namespace fs = std::filesystem;

// Reads the port on which the capture printer listens, as text, because it is only put into a
// device address. A file that cannot be read gives an empty string.
std::string CapturePort() {
    std::ifstream in(CupsStateDir() / "capture.port");
    std::string port;
    in >> port;
    return port;
}

// One state of the printer, how to bring it about and how to mend it.
struct PrinterState {
    const char* name;
    const char* cause;  // what the problem must say
    // Each function gets both the queue and the settings, since some states lie in the print
    // server and others in the station. What it changes in the settings is saved by the test
    // afterwards.
    std::function<void(const std::string& queue, Settings& settings)> breakIt;
    std::function<void(const std::string& queue, Settings& settings)> mendIt;
};

void PrintTo(const PrinterState& c, std::ostream* os) { *os << c.name; }

// Gives the tool's exit status, 0 for success. The queue's name is the sole argument.
int Cups(const char* tool, const std::string& queue) { return RunProgram({tool, queue}); }

// Global so that it lives from breakIt to mendIt, two separate functions that share no other
// state. While it is set, CUPS_SERVER points to a socket that does not exist.
std::unique_ptr<EnvGuard> g_deadServer;

const PrinterState kStates[] = {
    {"MissingPrinter", "no printer \"no-such-queue-anywhere\"",
     [](const std::string&, Settings& s) { s.SetPrinter("no-such-queue-anywhere"); },
     [](const std::string& q, Settings& s) { s.SetPrinter(q.c_str()); }},
    {"StoppedQueue", "stopped",
     [](const std::string& q, Settings&) { ASSERT_EQ(Cups("cupsdisable", q), 0); },
     [](const std::string& q, Settings&) { ASSERT_EQ(Cups("cupsenable", q), 0); }},
    {"RejectingQueue", "accept",
     [](const std::string& q, Settings&) { ASSERT_EQ(Cups("cupsreject", q), 0); },
     [](const std::string& q, Settings&) { ASSERT_EQ(Cups("cupsaccept", q), 0); }},
    {"PrintServerDown", "print server",
     // libcups keeps the server of each thread once read: for this thread,
     // and for the threads that print.
     [](const std::string&, Settings&) {
         g_deadServer = std::make_unique<EnvGuard>("CUPS_SERVER", "/nonexistent/vellumo/cups.sock");
         // Null makes libcups go back to its default server, which it takes from the environment.
         // The variable must be changed before this call, or the old server would be found again.
         cupsSetServer(nullptr);
     },
     [](const std::string&, Settings&) {
         // The same order as in breaking: first the variable returns to its old value, then the
         // server is read anew.
         g_deadServer.reset();
         cupsSetServer(nullptr);
     }},
    {"NoPrinterAtAll", "no printer is chosen",
     [](const std::string&, Settings& s) {
         // Both are needed: with the default printer still in use, an empty name would not leave
         // the station without a printer.
         s.SetUseDefaultPrinter(0);
         s.SetPrinter("");
     },
     [](const std::string& q, Settings& s) { s.SetPrinter(q.c_str()); }},
};

class PrinterStateTest : public CupsDispatchTest, public ::testing::WithParamInterface<PrinterState> {
protected:
    void TearDown() override {
        // A test that ends before mendIt would leave the dead server in the environment; it has to
        // go before the base class cleans up.
        g_deadServer.reset();
        CupsDispatchTest::TearDown();
    }
};

TEST_P(PrinterStateTest, FailsTrulyAndPrintsOnceMended) {
    const PrinterState& state = GetParam();
    // A queue of its own, so that stopping it or refusing jobs does not touch the shared "capture"
    // queue, though its jobs go to the same port.
    PrivateQueue queue("states", "socket://127.0.0.1:" + CapturePort());
    const std::string token = UniqueToken("state");
    auto box = std::make_shared<MemoryPop3Transport::Mailbox>();
    box->messages = {"From: Ann <ann@example.org>\r\nTo: print@example.org\r\nSubject: " + token +
                     "\r\nMessage-ID: <" + token + "@example.org>\r\nDate: Tue, 2 Jun 2026 09:30:00 +0000\r\n\r\n"
                     "The minutes " + token + ".\r\n"};
    const fs::path folder = home_->Root() / "messages";
    // The receipt goes out once, after the mended check.
    FakeMailServer smtp(1);
    smtp.ServeSmtp().Start();
    // Deletion on the server is switched on, so the mail that stays after the first check stays
    // because it was not printed.
    StoreStation(smtp.Port(), [&](Settings& s) {
        s.SetPOPServer("127.0.0.1");
        s.SetPOPUserName("user");
        s.SetPOPPassword("pass");
        s.SetFaxList(folder.c_str());
        s.SetDeleteOffServer(1);
        s.SetPrinter(queue.Name().c_str());
    });
    {
        Settings settings;
        // Applied over the complete station, so that one thing alone is wrong in each state.
        state.breakIt(queue.Name(), settings);
        settings.Save();
    }
    MessageList list([folder] { return folder.string(); }, 350);
    CycleActions actions;
    actions.respondToCommand = [](FaxListEntry&, TrayMenu&) { return 0; };
    actions.shouldPrint = [](const FaxListEntry&) { return 1; };
    actions.transport = [box] { return std::make_unique<MemoryPop3Transport>(box); };

    const CycleResult broken = RunCheckCycle(nullptr, list, tray_, actions);
    EXPECT_TRUE(broken.error);
    EXPECT_EQ(broken.stored, 1);
    EXPECT_EQ(broken.deleted, 0);
    ASSERT_FALSE(broken.problems.empty());
    // Cause and token are sought in the same problem, the last one: the user must learn which mail
    // failed and why.
    EXPECT_NE(broken.problems.back().find(state.cause), std::string::npos) << broken.problems.back();
    EXPECT_NE(broken.problems.back().find(token), std::string::npos) << broken.problems.back();
    ASSERT_NE(list.Head(), nullptr);
    EXPECT_EQ(list.Head()->GetPrinted(), 0);
    EXPECT_EQ(list.Head()->GetReplied(), 0);
    EXPECT_TRUE(box->deleted.empty());
    // No job may be left waiting: in a stopped queue it would come out once the queue is enabled,
    // on top of the one from the second check.
    EXPECT_TRUE(ServerJobs(queue.Name()).empty());

    {
        Settings settings;
        state.mendIt(queue.Name(), settings);
        settings.Save();
    }
    // The same list and mailbox as before. The message is already stored, so stored is 0 here, and
    // the print must come from its unprinted mark.
    const CycleResult mended = RunCheckCycle(nullptr, list, tray_, actions);
    smtp.Finish();
    EXPECT_FALSE(mended.error) << ::testing::PrintToString(mended.problems);
    EXPECT_EQ(mended.stored, 0);
    EXPECT_EQ(list.Head()->GetPrinted(), 1);
    EXPECT_EQ(mended.deleted, 1);
    // The mailbox counts from 1, so this is its single message, removed only now that it has
    // printed.
    EXPECT_EQ(box->deleted, std::set<int>{1});
    EXPECT_EQ(ServerJobs(queue.Name()).size(), 1u);
    ASSERT_EQ(smtp.Messages().size(), 1u);
    const ReceivedMail receipt = ReadMail(smtp.Messages()[0].data);
    EXPECT_NE(receipt.text.find("The minutes " + token), std::string::npos) << receipt.text;
    // The short text fits the cover sheet, so the receipt lists one page and no separate text
    // pages.
    EXPECT_NE(receipt.text.find("Cover sheet: 1 page"), std::string::npos) << receipt.text;
}

INSTANTIATE_TEST_SUITE_P(States, PrinterStateTest, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<PrinterState>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
