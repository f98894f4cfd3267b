// The check cycle under faults: sessions broken at every step, the process
// killed at every durable step, a full disk. Whatever happens, once the
// cycles that follow have run, every message is stored exactly once and in
// the list, printed at least once, receipted at most once, and deleted from
// the server only when the rule says so.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <map>
#include <random>

#include "app/retrieval/ledger.h"
#include "tests/cycle/cycle_fixture.h"
#include "tests/support/fault_pop3_server.h"

namespace {

using Point = FaultPop3Server::Point;
namespace fs = std::filesystem;

std::vector<std::string> Texts(int count) {
    std::vector<std::string> texts;
    for (int i = 1; i <= count; ++i)
        texts.push_back(FaultPop3Server::MakeMessage("m" + std::to_string(i) + "@example.com",
                                                     "Subject " + std::to_string(i)));
    return texts;
}

// Prints and receipts as lines appended to a file, so that they survive a
// process killed right after them. A receipt is what the real dispatch would
// send: a print while the entry's Replied flag is clear.
CycleActions LoggingActions(const fs::path& log) {
    CycleActions actions;
    actions.respondToCommand = [](FaxListEntry&, TrayMenu&) { return 0; };
    actions.shouldPrint = [](const FaxListEntry&) { return 1; };
    actions.print = [log](void*, FaxListEntry& entry, MultipartMessage&, TrayMenu&) {
        std::string line = "print " + std::string(entry.GetSubject()) + "\n";
        if (entry.GetReplied() == 0)
            line += "receipt " + std::string(entry.GetSubject()) + "\n";
        entry.SetReplied(1);
        entry.SetPrinted(1);
        const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            (void)!::write(fd, line.data(), line.size());
            ::close(fd);
        }
    };
    return actions;
}

std::map<std::string, int> Count(const fs::path& log, const std::string& word) {
    std::map<std::string, int> counts;
    const std::string text = ReadFileBytes(log);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end - pos);
        if (line.rfind(word + " ", 0) == 0)
            ++counts[line.substr(word.size() + 1)];
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return counts;
}

class FaultCycleTest : public CycleTest {
protected:
    fs::path Log() const { return home_.Root() / "events.log"; }

    // The list as a new process would see it.
    std::vector<std::string> ListedTexts() const {
        MessageList fresh([this] { return Folder().string(); }, 350);
        fresh.Load();
        std::vector<std::string> texts;
        for (FaxListEntry* e = fresh.Head(); e; e = fresh.Next(e))
            texts.push_back(ReadFileBytes(e->GetFilePath()));
        fresh.SkipPruning();
        return texts;
    }

    // Every message stored once and listed, printed, receipted at most once;
    // the server holds what the rule leaves there.
    void ExpectSettled(const std::vector<std::string>& texts, const FaultPop3Server& server, int rule) {
        std::vector<std::string> listed = ListedTexts();
        std::vector<std::string> expected = texts;
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        // No stray message files beside the listed ones.
        int files = 0;
        for (const auto& item : fs::directory_iterator(Folder()))
            files += item.path().extension() == ".txt" ? 1 : 0;
        EXPECT_EQ(files, static_cast<int>(texts.size()));

        const std::map<std::string, int> printed = Count(Log(), "print");
        const std::map<std::string, int> receipts = Count(Log(), "receipt");
        for (std::size_t i = 1; i <= texts.size(); ++i) {
            const std::string subject = "Subject " + std::to_string(i);
            EXPECT_GE(printed.count(subject) ? printed.at(subject) : 0, 1) << subject;
            EXPECT_LE(receipts.count(subject) ? receipts.at(subject) : 0, 1) << subject;
        }
        std::vector<std::string> remaining = server.Remaining();
        std::sort(remaining.begin(), remaining.end());
        if (rule == 0)
            EXPECT_EQ(remaining, expected);
        else
            EXPECT_TRUE(remaining.empty()) << remaining.size() << " left on the server";
        EXPECT_FALSE(fs::exists(Folder() / "MessageList.journal"));
    }

    // Runs cycles in this process until one ends without error.
    int RunUntilClean(int limit = 8) {
        const CycleActions actions = LoggingActions(Log());
        for (int i = 1; i <= limit; ++i)
            if (!RunCheckCycle(nullptr, list_, tray_, actions, limits_).error)
                return i;
        return -1;
    }
};

// ---- Sessions broken at every step ----

struct BreakCase {
    const char* name;
    Point point;
    int message;
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class BrokenSessionTest : public FaultCycleTest, public testing::WithParamInterface<std::tuple<BreakCase, int>> {};

TEST_P(BrokenSessionTest, EveryMessageEndsStoredOnceAndDeletedAsTheRuleSays) {
    const auto& [fault, rule] = GetParam();
    const std::vector<std::string> texts = Texts(4);
    FaultPop3Server server("user", "pass", texts);
    server.AddFault({fault.point, 1, fault.message});
    Account(server.Port(), rule);

    ASSERT_GT(RunUntilClean(), 0) << testing::PrintToString(host_.Notes());
    ExpectSettled(texts, server, rule);
    // Exactly once when nothing was killed.
    for (const auto& [subject, count] : Count(Log(), "print"))
        EXPECT_EQ(count, 1) << subject;
    for (const auto& [subject, count] : Count(Log(), "receipt"))
        EXPECT_EQ(count, 1) << subject;
}

INSTANTIATE_TEST_SUITE_P(
    Points, BrokenSessionTest,
    testing::Combine(testing::Values(BreakCase{"Greeting", Point::kGreeting, 0}, BreakCase{"User", Point::kUser, 0},
                                     BreakCase{"Pass", Point::kPass, 0}, BreakCase{"Stat", Point::kStat, 0},
                                     BreakCase{"FirstTop", Point::kTop, 1}, BreakCase{"ThirdTop", Point::kTop, 3},
                                     BreakCase{"MiddleOfSecondRetr", Point::kRetrMiddle, 2},
                                     BreakCase{"AfterSecondRetr", Point::kAfterRetr, 2},
                                     BreakCase{"AfterFirstDele", Point::kAfterDele, 1},
                                     BreakCase{"BeforeQuitOk", Point::kBeforeQuitOk, 0}),
                     testing::Values(0, 1, 2)),
    [](const testing::TestParamInfo<std::tuple<BreakCase, int>>& info) {
        return std::string(std::get<0>(info.param).name) + "Rule" + std::to_string(std::get<1>(info.param));
    });

// A deletion whose session broke before QUIT is repeated, by Message-ID, in
// the next session.
TEST_F(FaultCycleTest, DeletionsOfABrokenSessionAreSentAgain) {
    const std::vector<std::string> texts = Texts(3);
    FaultPop3Server server("user", "pass", texts);
    server.AddFault({Point::kBeforeQuitOk, 1});
    Account(server.Port(), 2);

    EXPECT_TRUE(RunCheckCycle(nullptr, list_, tray_, LoggingActions(Log()), limits_).error);
    EXPECT_EQ(server.Remaining().size(), 3u);
    Ledger ledger(LedgerFile().string());
    EXPECT_EQ(ledger.DeletionKeys().size(), 3u);

    EXPECT_FALSE(RunCheckCycle(nullptr, list_, tray_, LoggingActions(Log()), limits_).error);
    EXPECT_TRUE(server.Remaining().empty());
    EXPECT_EQ(Ledger(LedgerFile().string()).DeletionKeys().size(), 0u);
    EXPECT_EQ(Count(Log(), "print").size(), 3u);
}

// One message that cannot be fetched blocks none after it, is tried in three
// cycles, then left on the server until the user asks again.
TEST_F(FaultCycleTest, AMessageThatNeverComesIsGivenUpAfterThreeCycles) {
    const std::vector<std::string> texts = Texts(3);
    FaultPop3Server server("user", "pass", texts);
    server.RefuseRetr(1);
    server.AddFault({Point::kRetrMiddle, 1, 2});
    Account(server.Port(), 2);

    for (int cycle = 0; cycle < 5; ++cycle)
        RunCheckCycle(nullptr, list_, tray_, LoggingActions(Log()), limits_);

    int retrOfFirst = 0;
    for (const std::string& line : server.Log())
        retrOfFirst += line.find(": RETR 1") != std::string::npos ? 1 : 0;
    EXPECT_EQ(retrOfFirst, 3);
    EXPECT_EQ(server.Remaining(), std::vector<std::string>{texts[0]});
    EXPECT_EQ(ListedTexts().size(), 2u);
    const std::vector<std::string> notes = host_.Notes();
    ASSERT_FALSE(notes.empty());
    EXPECT_NE(notes.front().find("Subject 1"), std::string::npos) << notes.front();
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& note) {
        return note.find("--retry-failed") != std::string::npos;
    }));
    // The last cycles had nothing to complain of.
    EXPECT_EQ(host_.Last(), Icon(175, "Vellumo"));

    EXPECT_EQ(RetryFailedMessages(), 1);
    RunCheckCycle(nullptr, list_, tray_, LoggingActions(Log()), limits_);
    retrOfFirst = 0;
    for (const std::string& line : server.Log())
        retrOfFirst += line.find(": RETR 1") != std::string::npos ? 1 : 0;
    EXPECT_EQ(retrOfFirst, 4);
}

TEST_F(FaultCycleTest, StopRequestEndsAfterTheMessageAtHandAndSavesIt) {
    const std::vector<std::string> texts = Texts(3);
    FaultPop3Server server("user", "pass", texts);
    Account(server.Port(), 2);
    CycleActions actions = LoggingActions(Log());
    actions.onStep = [](const char* step) {
        if (std::string(step) == "handled")
            RequestCheckStop();
    };

    const CycleResult result = RunCheckCycle(nullptr, list_, tray_, actions, limits_);

    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.stored, 1);
    EXPECT_EQ(ListedTexts(), std::vector<std::string>{texts[0]});
    EXPECT_EQ(server.Remaining().size(), 2u);
    // The next cycle is not stopped by the old request.
    EXPECT_FALSE(RunCheckCycle(nullptr, list_, tray_, LoggingActions(Log()), limits_).stopped);
    EXPECT_TRUE(server.Remaining().empty());
}

// ---- The process killed at every durable step ----

// One cycle in a child process with a list of its own, killed at the
// killAt-th step (0: not killed). The child's exit status, or -SIGKILL.
int CycleInChild(const fs::path& folder, const fs::path& log, int killAt, const CycleLimits& limits) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        MessageList list([folder] { return folder.string(); }, 350);
        list.Load();
        RecordingTrayHost host;
        TrayMenu tray(host, nullptr);
        CycleActions actions = LoggingActions(log);
        int steps = 0;
        actions.onStep = [&steps, killAt](const char*) {
            if (++steps == killAt)
                ::raise(SIGKILL);
        };
        const CycleResult result = RunCheckCycle(nullptr, list, tray, actions, limits);
        list.SkipPruning();
        ::_exit(result.error ? 1 : 0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

class KilledCycleTest : public FaultCycleTest, public testing::WithParamInterface<int> {};

TEST_P(KilledCycleTest, NothingIsLostOrDoubled) {
    const int rule = GetParam();
    const std::vector<std::string> texts = Texts(4);
    // Enough steps to reach every step of a cycle of four messages.
    for (int killAt = 1; killAt <= 24; ++killAt) {
        SCOPED_TRACE("killed at step " + std::to_string(killAt));
        TempHome home;
        const fs::path folder = home.Root() / "messages";
        const fs::path log = home.Root() / "events.log";
        FaultPop3Server server("user", "pass", texts);
        Account(server.Port(), rule);
        Settings settings;
        settings.SetFaxList(folder.c_str());
        settings.Save();

        int status = CycleInChild(folder, log, killAt, limits_);
        for (int i = 0; i < 4 && status != 0; ++i)
            status = CycleInChild(folder, log, 0, limits_);
        ASSERT_EQ(status, 0);

        MessageList fresh([folder] { return folder.string(); }, 350);
        fresh.Load();
        std::vector<std::string> listed;
        for (FaxListEntry* e = fresh.Head(); e; e = fresh.Next(e))
            listed.push_back(ReadFileBytes(e->GetFilePath()));
        fresh.SkipPruning();
        std::sort(listed.begin(), listed.end());
        std::vector<std::string> expected = texts;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
        const std::map<std::string, int> printed = Count(log, "print");
        const std::map<std::string, int> receipts = Count(log, "receipt");
        EXPECT_EQ(printed.size(), texts.size());
        for (const auto& [subject, count] : receipts)
            EXPECT_EQ(count, 1) << subject;
        std::vector<std::string> remaining = server.Remaining();
        std::sort(remaining.begin(), remaining.end());
        EXPECT_EQ(remaining, rule == 0 ? expected : std::vector<std::string>{});
        int files = 0;
        for (const auto& item : fs::directory_iterator(folder))
            files += item.path().extension() == ".txt" ? 1 : 0;
        EXPECT_EQ(files, 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, KilledCycleTest, testing::Values(0, 2));

// Kills at random steps, cycle after cycle, before the mailbox is done.
TEST_F(FaultCycleTest, ChainsOfRandomKillsLoseNothing) {
    std::mt19937 random(20261215);
    const std::vector<std::string> texts = Texts(6);
    for (int chain = 0; chain < 3; ++chain) {
        SCOPED_TRACE("chain " + std::to_string(chain));
        TempHome home;
        const fs::path folder = home.Root() / "messages";
        const fs::path log = home.Root() / "events.log";
        FaultPop3Server server("user", "pass", texts);
        Account(server.Port(), 2);
        Settings settings;
        settings.SetFaxList(folder.c_str());
        settings.Save();
        for (int kill = 0; kill < 10; ++kill)
            CycleInChild(folder, log, std::uniform_int_distribution<int>(1, 12)(random), limits_);
        int status = 1;
        for (int i = 0; i < 4 && status != 0; ++i)
            status = CycleInChild(folder, log, 0, limits_);
        ASSERT_EQ(status, 0);
        EXPECT_TRUE(server.Remaining().empty());
        EXPECT_EQ(Count(log, "print").size(), texts.size());
        for (const auto& [subject, count] : Count(log, "receipt"))
            EXPECT_EQ(count, 1) << subject;
        MessageList fresh([folder] { return folder.string(); }, 350);
        fresh.Load();
        int listed = 0;
        for (FaxListEntry* e = fresh.Head(); e; e = fresh.Next(e))
            ++listed;
        fresh.SkipPruning();
        EXPECT_EQ(listed, 6);
    }
}

// ---- A full disk ----

// A tiny file system for the message folder; skipped where mounting is not
// allowed (the file-size limit cases of the check cycle tests stand in).
class FullDiskTest : public FaultCycleTest {
protected:
    void SetUp() override {
        fs::create_directories(Folder());
        if (::mount("tmpfs", Folder().c_str(), "tmpfs", 0, "size=48k,mode=0700") != 0)
            GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_)
            ::umount2(Folder().c_str(), MNT_DETACH);
    }
    void Grow() { ASSERT_EQ(::mount("tmpfs", Folder().c_str(), "tmpfs", MS_REMOUNT, "size=8m,mode=0700"), 0); }

    bool mounted_ = false;
};

TEST_F(FullDiskTest, NothingIsDeletedThatIsNotKeptAndTheFailureIsReported) {
    std::vector<std::string> texts;
    for (int i = 1; i <= 8; ++i)
        texts.push_back(FaultPop3Server::MakeMessage("d" + std::to_string(i) + "@example.com",
                                                     "Subject " + std::to_string(i)) +
                        std::string(9000, 'x') + "\r\n");
    FaultPop3Server server("user", "pass", texts);
    Account(server.Port(), 2);

    const CycleResult first = RunCheckCycle(nullptr, list_, tray_, LoggingActions(Log()), limits_);
    EXPECT_TRUE(first.error);
    EXPECT_LT(first.stored, 8);
    EXPECT_EQ(host_.Last().icon, 200u);
    const std::vector<std::string> notes = host_.Notes();
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [this](const std::string& note) {
        return note.find(Folder().string()) != std::string::npos && note.find("No space") != std::string::npos;
    })) << testing::PrintToString(notes);
    // Whatever left the server is in the list that a restart would load
    // (its journal included).
    Grow();
    const std::vector<std::string> deleted = server.Deleted();
    MessageList restarted([this] { return Folder().string(); }, 350);
    restarted.Load();
    RecordingTrayHost host;
    TrayMenu tray(host, nullptr);
    ASSERT_FALSE(RunCheckCycle(nullptr, restarted, tray, LoggingActions(Log()), limits_).error)
        << testing::PrintToString(host.Notes());
    restarted.SkipPruning();
    const std::vector<std::string> listed = ListedTexts();
    for (const std::string& text : deleted)
        EXPECT_NE(std::find(listed.begin(), listed.end(), text), listed.end());
    ExpectSettled(texts, server, 2);
}

}  // namespace
