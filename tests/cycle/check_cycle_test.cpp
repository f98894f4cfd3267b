/*
 * Runs complete mail checks against scripted POP3 servers on this machine and compares the outcome
 * from several sides: the commands the server got, the tray calls, the stored files and the
 * ledger. A typical test starts a server, stores an account with its port, may plant a ledger,
 * runs one cycle and finishes the server before reading what it recorded. In the ledger "id=1"
 * marks a message as seen for good and "id=0" one that was met but not stored. Reply and session
 * limits keep a silent server from holding a cycle up.
 */
#include <csignal>
#include <future>
#include <vector>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "tests/cycle/cycle_fixture.h"
#include "tests/support/fault_pop3_server.h"

namespace {

using Lines = std::vector<std::string>;

TEST_F(CycleTest, EmptyMailboxResetsTheLedgerAndEndsIdle) {
    FakeMailServer server;
    server.ServePop3(Box({}));
    server.Start();
    Account(server.Port());
    // An older line is planted so that the file exists and its removal can be seen.
    WriteLedger({"old@example.com=1"});

    const CycleResult result = Run();
    server.Finish();

    EXPECT_TRUE(result.ran);
    EXPECT_FALSE(result.error);
    // Commands shows PASS without its argument, although the client sends one, as the scripts that
    // expect "PASS pass" show.
    EXPECT_EQ(Commands(server), (Lines{"USER user", "PASS", "STAT", "QUIT"}));
    // A count of zero removes the ledger file itself; it is not left behind empty.
    EXPECT_FALSE(std::filesystem::exists(LedgerFile()));
    const std::vector<Call> calls = host_.Calls();
    // The size is asserted first because the lines below index into the vector; the first call is
    // counted but not compared.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1], Icon(198, "Connecting..."));
    EXPECT_EQ(calls[2], Icon(188, "Retrieving..."));
    EXPECT_EQ(calls[3], Icon(175, "Vellumo"));
    EXPECT_FALSE(CheckRunning.load());
}

TEST_F(CycleTest, WrongPasswordShowsPopErrorSendsQuitAndKeepsTheLedger) {
    FakeMailServer server;
    // The mailbox holds a message, so a cycle that carried on after the refusal would show further
    // commands.
    server.ServePop3(Box({Mail("a@x", "One")}));
    server.Start();
    Account(server.Port(), 2, "wrong");
    WriteLedger({"old@example.com=1"});

    const CycleResult result = Run();
    server.Finish();

    EXPECT_TRUE(result.error);
    // The refusal ends the session before STAT, yet QUIT is still sent.
    EXPECT_EQ(Commands(server), (Lines{"USER user", "PASS", "QUIT"}));
    EXPECT_EQ(host_.Last(), Icon(200, "POP Error"));
    // The mailbox was never counted, so nothing allows the ledger to be dropped.
    EXPECT_TRUE(std::filesystem::exists(LedgerFile()));
}

TEST_F(CycleTest, UnreachableServerShowsConnectionErrorThenPopError) {
    // A bound socket that never listens refuses every connection.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets bind choose a free one; getsockname then reads it back in
    // network byte order, hence the ntohs below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    Account(ntohs(address.sin_port));
    WriteLedger({"old@example.com=1"});

    const CycleResult result = Run();
    // The socket stays open until the cycle has ended, so that no other process can take the port
    // and answer on it.
    close(fd);

    EXPECT_TRUE(result.error);
    const std::vector<Call> calls = host_.Calls();
    // Earlier calls are left open; only the last two and their order matter, and this guards the
    // index.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], Icon(200, "Connection Error"));
    EXPECT_EQ(calls.back(), Icon(200, "POP Error"));
    EXPECT_TRUE(std::filesystem::exists(LedgerFile()));
    EXPECT_FALSE(CheckRunning.load());
}

TEST_F(CycleTest, KnownMessageIsLookedAtButNotRetrieved) {
    FakeMailServer server;
    server.ServePop3(Box({Mail("m1@example.com", "First"), Mail("m2@example.com", "Second"),
                                   Mail("m3@example.com", "Third")}));
    server.Start();
    Account(server.Port(), 2);
    // Only the second of the three messages is known beforehand.
    WriteLedger({"m2@example.com=1"});

    const CycleResult result = Run();
    server.Finish();

    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.messageCount, 3);
    // TOP n 0 asks for the headers and no body lines, enough to identify a message. Message 2 is
    // found in the ledger and gets neither RETR nor DELE. The third keeps its number after DELE 1,
    // since POP3 does not renumber within a session.
    EXPECT_EQ(Commands(server), (Lines{"USER user", "PASS", "STAT", "TOP 1 0", "RETR 1", "DELE 1", "TOP 2 0",
                                       "TOP 3 0", "RETR 3", "DELE 3", "QUIT"}));
    EXPECT_EQ(server.Deleted(), (std::vector<int>{1, 3}));
    EXPECT_EQ(recorder_.Printed(), (Lines{"First", "Third"}));

    const std::vector<FaxListEntry*> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(entries[0]->GetSubject(), "First");
    // The stored file must match the message byte for byte, not just its subject.
    EXPECT_EQ(ReadFileBytes(entries[0]->GetFilePath()), Mail("m1@example.com", "First"));
    EXPECT_EQ(ReadFileBytes(entries[1]->GetFilePath()), Mail("m3@example.com", "Third"));
    // Stored messages are seen for good; the list file holds both records.
    const std::string ledger = ReadFileBytes(LedgerFile());
    EXPECT_NE(ledger.find("m1@example.com=1\r\n"), std::string::npos);
    EXPECT_NE(ledger.find("m3@example.com=1\r\n"), std::string::npos);
    // One record of fixed size per stored message; the known one adds none.
    EXPECT_EQ(ReadFileBytes(Folder() / "MessageList.fl").size(), 2 * MessageList::kRecordSize);
    EXPECT_EQ(host_.Last(), Icon(175, "Vellumo"));
}

// One row pairs a delete rule with a subject and says whether the message is deleted from the
// server and whether it is printed.
struct DeleteCase {
    const char* name;
    int rule;
    const char* subject;
    bool deleted;
    bool printed;
};

// Shown by name in test lists.
void PrintTo(const DeleteCase& c, std::ostream* out) { *out << c.name; }

class DeleteRuleTest : public CycleTest, public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteRuleTest, DeletesAsTheRuleSays) {
    const DeleteCase& c = GetParam();
    FakeMailServer server;
    server.ServePop3(Box({Mail("d1@example.com", c.subject)}));
    server.Start();
    Account(server.Port(), c.rule);

    const CycleResult result = Run();
    server.Finish();

    EXPECT_EQ(result.stored, 1);
    // The command sent and the server's own record are checked separately.
    EXPECT_EQ(Sent(server, "DELE 1"), c.deleted);
    EXPECT_EQ(server.Deleted().size(), c.deleted ? 1u : 0u);
    EXPECT_EQ(recorder_.Printed().size(), c.printed ? 1u : 0u);
    // A subject with this mark is answered as a command, so it must show up among the answered
    // ones and, by the table below, not among the printed.
    const bool command = std::string(c.subject).find("VELLUMO:") != std::string::npos;
    EXPECT_EQ(recorder_.Answered().size(), command ? 1u : 0u);
}

// Rule 1 deletes a message that was printed, so a command stays on the server; rule 2 deletes the
// command as well. The values 0, 3 and -1 delete nothing, so a number outside the known rules
// leaves the mail alone.
INSTANTIATE_TEST_SUITE_P(
    Rules, DeleteRuleTest,
    testing::Values(DeleteCase{"NeverWithZero", 0, "Printed", false, true},
                    DeleteCase{"PrintedWithOne", 1, "Printed", true, true},
                    DeleteCase{"CommandNotPrintedNotDeletedWithOne", 1, "VELLUMO:SENDSTATUS", false, false},
                    DeleteCase{"CommandDeletedWithTwo", 2, "VELLUMO:SENDSTATUS", true, false},
                    DeleteCase{"NeverWithThree", 3, "Printed", false, true},
                    DeleteCase{"NeverWithMinusOne", -1, "Printed", false, true}),
    [](const testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

TEST_F(CycleTest, DeclinedMessageIsNeitherRetrievedNorDeleted) {
    FakeMailServer server;
    server.ServePop3(Box({Mail("n1@example.com", "please decline")}));
    server.Start();
    // Rule 2 would delete a stored message, so a missing DELE can only come from the decline.
    Account(server.Port(), 2);

    const CycleResult result = Run();
    server.Finish();

    EXPECT_EQ(Commands(server), (Lines{"USER user", "PASS", "STAT", "TOP 1 0", "QUIT"}));
    EXPECT_EQ(result.stored, 0);
    // The message is noted with 0: its headers were read but nothing was stored.
    EXPECT_NE(ReadFileBytes(LedgerFile()).find("n1@example.com=0\r\n"), std::string::npos);
}

TEST_F(CycleTest, LowerCaseRepliesCountAsGood) {
    // The dialogue is scripted line by line so that the replies can be written in lower case.
    FakeMailServer server;
    server.Send("+ok ready\r\n")
        .Reply("USER user", "+ok")
        .Reply("PASS pass", "+ok logged in")
        .Reply("STAT", "+ok 0 0")
        .Reply("QUIT", "+ok bye");
    server.Start();
    Account(server.Port());
    WriteLedger({"old@example.com=1"});

    const CycleResult result = Run();
    server.Finish();

    EXPECT_FALSE(result.error);
    EXPECT_EQ(host_.Last(), Icon(175, "Vellumo"));
    // The count was read in spite of the letter case.
    EXPECT_FALSE(std::filesystem::exists(LedgerFile()));
}

// A STAT reply that passes but gives no count is no empty mailbox: the
// ledger of messages already printed must stay.
TEST_F(CycleTest, StatWithoutCountKeepsTheLedger) {
    FakeMailServer server;
    server.Send("+OK ready\r\n")
        .Reply("USER user", "+OK")
        .Reply("PASS pass", "+OK")
        .Reply("STAT", "+OK mailbox busy")
        .Reply("QUIT", "+OK");
    server.Start();
    Account(server.Port());
    WriteLedger({"old@example.com=1"});

    const CycleResult result = Run();
    server.Finish();

    // The odd reply is not treated as an error either; the cycle just ends without touching the
    // ledger.
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(std::filesystem::exists(LedgerFile()));
}

// Two faults come from the server, a refused RETR and one broken off midway; the third is local, a
// file that cannot be written in full.
enum class Fault { RetrRefused, RetrBrokenOff, FileTooLarge };

struct StoreFailure {
    const char* name;
    Fault fault;
};

// Shown by name in test lists.
void PrintTo(const StoreFailure& c, std::ostream* out) { *out << c.name; }

class StoreFailureTest : public CycleTest, public testing::WithParamInterface<StoreFailure> {};

// A message whose text is not safely on disk is not seen, not listed and not
// deleted; the next cycle retrieves it again.
TEST_P(StoreFailureTest, MessageIsRetrievedAgainNextCycle) {
    const Fault fault = GetParam().fault;
    // The body of 4000 letters puts the message well above the 2048-byte limit set below, while a
    // ledger line takes a few dozen bytes.
    const std::string text = Mail("f1@example.com", "Fragile", std::string(4000, 'x') + "\r\n");
    FakeMailServer::Pop3Mailbox mailbox = Box({text});
    if (fault == Fault::RetrRefused)
        mailbox.refuse_retr = {1};
    if (fault == Fault::RetrBrokenOff)
        mailbox.break_retr = {1};
    FakeMailServer failing;
    failing.ServePop3(mailbox);
    failing.Start();
    Account(failing.Port(), 2);
    // Files of this process may not grow past 2 KiB for a while: the
    // message cannot be written, the small ledger can.
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. While it is
    // ignored, the write fails with an error that the cycle can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (fault == Fault::FileTooLarge) {
        rlimit small = before;
        // Only the soft limit is lowered; the hard one stays, so the old value can be restored
        // without privileges.
        small.rlim_cur = 2048;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    const CycleResult first = Run();
    // The limit and the handler hold for the whole process, so both are put back before anything
    // else writes. For the two server faults this changes nothing.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    failing.Finish();

    EXPECT_EQ(first.stored, 0);
    EXPECT_FALSE(Sent(failing, "DELE"));
    EXPECT_TRUE(failing.Deleted().empty());
    EXPECT_TRUE(Entries().empty());
    EXPECT_TRUE(recorder_.Printed().empty());
    // The 0 is what lets the next cycle fetch the message again.
    EXPECT_NE(ReadFileBytes(LedgerFile()).find("f1@example.com=0\r\n"), std::string::npos);
    // The second server has a port of its own, so the account is stored again before the next run.
    FakeMailServer healthy;
    healthy.ServePop3(Box({text}));
    healthy.Start();
    Account(healthy.Port(), 2);
    const CycleResult second = Run();
    healthy.Finish();

    EXPECT_EQ(second.stored, 1);
    EXPECT_EQ(healthy.Deleted(), (std::vector<int>{1}));
    ASSERT_EQ(Entries().size(), 1u);
    // The full text must be there, with nothing left over from the failed attempt.
    EXPECT_EQ(ReadFileBytes(Entries()[0]->GetFilePath()), text);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StoreFailureTest,
    testing::Values(StoreFailure{"RetrRefused", Fault::RetrRefused}, StoreFailure{"RetrBrokenOff", Fault::RetrBrokenOff},
                    StoreFailure{"FileNotWritable", Fault::FileTooLarge}),
    [](const testing::TestParamInfo<StoreFailure>& info) { return std::string(info.param.name); });

TEST_F(CycleTest, RefusedRetrLeavesTheOtherMessagesAlone) {
    FakeMailServer server;
    FakeMailServer::Pop3Mailbox box = Box({Mail("r1@example.com", "One"), Mail("r2@example.com", "Two")});
    box.refuse_retr = {1};
    server.ServePop3(box);
    server.Start();
    Account(server.Port(), 2);

    const CycleResult result = Run();
    server.Finish();

    EXPECT_EQ(result.stored, 1);
    // The refusal of message 1 neither ends the session nor stops the deletion of message 2.
    EXPECT_EQ(server.Deleted(), (std::vector<int>{2}));
    const std::string ledger = ReadFileBytes(LedgerFile());
    EXPECT_NE(ledger.find("r1@example.com=0\r\n"), std::string::npos);
    EXPECT_NE(ledger.find("r2@example.com=1\r\n"), std::string::npos);
}

TEST_F(CycleTest, MessageWithNulByteIsStoredWhole) {
    // The length is given because the text holds a NUL: 14 bytes up to the first line end and 11
    // for the second line make 25. Without it the string would stop after "before". The line
    // starting with a dot also checks that POP3's dot doubling is undone.
    const std::string text = Mail("z1@example.com", "Binary", std::string("before\0after\r\n.dot line\r\n", 25));
    FakeMailServer server;
    server.ServePop3(Box({text}));
    server.Start();
    Account(server.Port());

    const CycleResult result = Run();
    server.Finish();

    ASSERT_EQ(result.stored, 1);
    const std::string stored = ReadFileBytes(Entries()[0]->GetFilePath());
    EXPECT_EQ(stored.size(), text.size());
    EXPECT_EQ(stored, text);
}

// Each case carries a function that scripts its server, since the silence sets in at a different
// step each time.
struct SilentCase {
    const char* name;
    std::function<void(FakeMailServer&)> script;
};

// Shown by name in test lists.
void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.name; }

class SilentServerTest : public CycleTest, public testing::WithParamInterface<SilentCase> {};

TEST_P(SilentServerTest, CycleEndsWithinTheLimit) {
    FakeMailServer server;
    GetParam().script(server);
    server.Start();
    Account(server.Port(), 2);
    // The short limits keep the test quick: 300 ms of waiting for a reply, 1500 ms for the session
    // as a whole.
    limits_.reply = std::chrono::milliseconds(300);
    limits_.session = std::chrono::milliseconds(1500);

    const CycleResult result = Run();
    server.Finish();

    EXPECT_TRUE(result.error);
    EXPECT_EQ(result.stored, 0);
    // Only the icon is compared, not the text shown with it.
    EXPECT_EQ(host_.Last().icon, 200u);
    EXPECT_FALSE(CheckRunning.load());
}

INSTANTIATE_TEST_SUITE_P(
    Silence, SilentServerTest,
    testing::Values(SilentCase{"NoGreeting", [](FakeMailServer& s) { s.Silence(); }},
                    SilentCase{"NoAnswerToPass",
                               [](FakeMailServer& s) {
                                   // Expect takes the command without answering, so the client is
                                   // left waiting after its password.
                                   s.Send("+OK\r\n").Reply("USER user", "+OK").Expect("PASS pass").Silence();
                               }},
                    SilentCase{"NoRetrData",
                               [](FakeMailServer& s) {
                                   FakeMailServer::Pop3Mailbox box = Box({Mail("s1@example.com", "Quiet")});
                                   box.silent_retr = {1};
                                   s.ServePop3(box);
                               }},
                    // Every byte comes within the reply limit, without end:
                    // only the session's budget ends it.
                    SilentCase{"Trickle",
                               [](FakeMailServer& s) {
                                   // A million bytes at 50 ms each would take about 14 hours, yet
                                   // no single gap reaches the 300 ms reply limit.
                                   s.Send("+OK\r\n")
                                       .Reply("USER user", "+OK")
                                       .Reply("PASS pass", "+OK")
                                       .Reply("STAT", "+OK 1 100")
                                       .Expect("TOP 1 0")
                                       .SendSlowly("+OK\r\n" + std::string(1000000, 'x'), std::chrono::milliseconds(50));
                               }}),
    [](const testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

TEST_F(CycleTest, SecondStartWhileOneRunsDoesNothing) {
    FakeMailServer server;
    server.ServePop3(Box({Mail("h1@example.com", "Held")}));
    server.Start();
    Account(server.Port());

    // The first promise tells the test that the worker is inside the callback, the second keeps it
    // there. The shared future can be copied, so the callback holding it can be too.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    recorder_.onRespond = [&entered, released] {
        entered.set_value();
        released.wait();
    };
    CycleActions actions = recorder_.Actions();
    std::vector<CycleResult> outcomes;
    actions.onDone = [&outcomes](const CycleResult& result) { outcomes.push_back(result); };
    ASSERT_EQ(StartCheckCycle(nullptr, list_, tray_, actions, limits_), 1);
    // From here the cycle is surely in progress, so the checks below do not depend on timing.
    entered.get_future().wait();

    EXPECT_TRUE(CheckRunning.load());
    // Both ways in are refused while a cycle runs: the start returns 0, and the direct run returns
    // a result with ran false.
    EXPECT_EQ(StartCheckCycle(nullptr, list_, tray_, recorder_.Actions(), limits_), 0);
    EXPECT_FALSE(RunCheckCycle(nullptr, list_, tray_, recorder_.Actions(), limits_).ran);

    release.set_value();
    // The outcomes are read only after the worker has ended.
    WaitForCheckCycle();
    server.Finish();

    EXPECT_FALSE(CheckRunning.load());
    // A single connection shows that the refused cycles never reached the server.
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(Entries().size(), 1u);
    // The started cycle told its outcome once; the refused ones told none.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].ran);
    EXPECT_EQ(outcomes[0].stored, 1);
}

// Destroying the list waits for a running worker, as Exit relies on.
TEST_F(CycleTest, ListOutlivesItsWorker) {
    FakeMailServer server;
    server.ServePop3(Box({Mail("w1@example.com", "Worker")}));
    server.Start();
    Account(server.Port());

    // This list has an owner of its own, so the test can destroy it while the worker still uses
    // it.
    auto list = std::make_unique<MessageList>([this] { return Folder().string(); }, 350);
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    recorder_.onRespond = [&entered, released] {
        entered.set_value();
        released.wait();
    };
    std::promise<void> waiting;
    // The observer reports that the destructor has begun to wait, so the test needs no sleep to
    // catch that moment.
    list->SetWaitObserver([&waiting] { waiting.set_value(); });
    ASSERT_EQ(StartCheckCycle(nullptr, *list, tray_, recorder_.Actions(), limits_), 1);
    entered.get_future().wait();

    // The reset blocks until the worker is through, so it runs on a thread of its own while this
    // one releases the worker.
    std::thread exiting([&list] { list.reset(); });
    // Releasing before this point could let the worker finish first, and the destructor would have
    // nothing to wait for.
    waiting.get_future().wait();
    release.set_value();
    exiting.join();
    WaitForCheckCycle();
    server.Finish();

    // The worker saved its message before the list went.
    EXPECT_EQ(ReadFileBytes(Folder() / "MessageList.fl").size(), MessageList::kRecordSize);
}

struct StatCase {
    const char* reply;
    bool read;
    int count;
};

// Any letter case of "+OK" passes and extra spaces are skipped, so "+Ok  12 5" gives 12. A number
// too large for int, such as 99999999999, or a negative one counts as unread.
TEST(ReadStatCountTest, ReadsTheFirstNumber) {
    const StatCase cases[] = {
        {"+OK 3 1200", true, 3},   {"+ok 0 0", true, 0},      {"+Ok  12 5", true, 12}, {"+OK 7", true, 7},
        {"+OK", false, 0},         {"+OK none", false, 0},    {"-ERR 3 4", false, 0},  {"", false, 0},
        {"+OK 99999999999 1", false, 0}, {"+OK -2 5", false, 0},
    };
    for (const StatCase& c : cases) {
        // Starting from -1 shows that a failed read sets the count to 0 instead of leaving it.
        int count = -1;
        EXPECT_EQ(ReadStatCount(c.reply, count), c.read) << c.reply;
        EXPECT_EQ(count, c.count) << c.reply;
    }
    int count = -1;
    EXPECT_FALSE(ReadStatCount(nullptr, count));
}

}  // namespace

namespace {

// Stored mail is for the user alone, whatever the umask.
TEST_F(CycleTest, TheMessageFolderAndEverythingInItArePrivate) {
    FaultPop3Server server("user", "pass", {FaultPop3Server::MakeMessage("p1", "Private")});
    Account(server.Port(), 0);
    // With a umask of 0 nothing is masked out, so the modes found below are those the cycle itself
    // asked for.
    const mode_t saved = ::umask(0);
    const CycleResult result = Run();
    ::umask(saved);
    ASSERT_FALSE(result.error) << testing::PrintToString(result.problems);
    ASSERT_EQ(result.stored, 1);

    // The mask drops the file type from st_mode and keeps the permission and special bits, so a
    // regular file with 0100600 gives 0600.
    auto mode = [](const std::filesystem::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(Folder()), 0700u);
    int files = 0;
    for (const auto& item : std::filesystem::directory_iterator(Folder())) {
        EXPECT_EQ(mode(item.path()), 0600u) << item.path();
        ++files;
    }
    // The message, the list and the ledger.
    EXPECT_EQ(files, 3);
}

}  // namespace

namespace {

// A path cut to the list's width would name another file.
TEST_F(CycleTest, AFolderWhoseMessagePathsCannotFitTakesNothing) {
    FaultPop3Server server("user", "pass", {FaultPop3Server::MakeMessage("long1", "Long")});
    Account(server.Port(), 2);
    std::string folder = home_.Root().string();
    // Adds levels of up to 50 letters until the path has 250 or 251 bytes. An entry's path holds
    // 259, which leaves at most 9 for the separator and the file name.
    while (folder.size() < 250)
        folder += "/" + std::string(std::min<std::size_t>(50, 250 - folder.size()), 'd');
    Settings settings;
    settings.SetFaxList(folder.c_str());
    settings.Save();

    const CycleResult result = Run();
    EXPECT_TRUE(result.error);
    EXPECT_EQ(result.stored, 0);
    EXPECT_TRUE(Entries().empty());
    // Under rule 2 a stored message would be deleted, so the one still on the server shows that
    // nothing was taken.
    EXPECT_EQ(server.Remaining().size(), 1u);
    ASSERT_FALSE(result.problems.empty());
    EXPECT_NE(result.problems[0].find("too long"), std::string::npos) << result.problems[0];
}

}  // namespace
