/*
 * Runs HeaderPreCheck over a real CPopClient against a scripted local server, and checks its
 * answer (1 to take the message, 0 to leave it), the key it hands back and what the ledger holds
 * afterwards. Most tests pass a FilterProbe in place of the stored filters, to see whether the
 * filters were asked and with what entry; the others store rules through Settings or rely on the
 * defaults. Each test starts the server before logging in, and sends QUIT before server.Finish().
 * The last test covers HeaderBlockOf alone, without a server.
 */
#include "app/retrieval/header_precheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/fax_list_entry.h"
#include "app/retrieval/ledger.h"
#include "app/retrieval/temp_folder.h"
#include "app/settings/settings.h"
#include "libs/internet/pop_client.h"
#include "tests/support/fake_mail_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_util.h"

namespace fs = std::filesystem;

namespace {

// An empty id leaves the Message-ID line out altogether, which is how the tests make mail that
// needs a substitute key.
std::string Message(const std::string& id, const std::string& from, const std::string& subject) {
    std::string text = "From: " + from + "\r\nTo: print@example.org\r\nSubject: " + subject + "\r\n";
    if (!id.empty())
        text += "Message-ID: <" + id + ">\r\n";
    return text + "\r\nHello.\r\n";
}

// What the filters were shown, and what they answered.
struct FilterProbe {
    int answer = 1;
    int calls = 0;
    std::vector<std::string> subjects;
    std::string from;
    std::string path;
    // Starts at a value no test message would give, so a later 0 proves that the filter was called
    // and saw 0.
    uint32_t attachments = 99;

    // The returned function keeps a pointer to this probe, so the probe must outlive it. The
    // answer is read at call time, not when the filter is made.
    PreCheckFilter Filter() {
        return [this](const FaxListEntry& entry) {
            ++calls;
            subjects.push_back(entry.GetSubject());
            from = entry.GetFrom();
            path = entry.GetFilePath();
            attachments = entry.GetAttachmentCount();
            return answer;
        };
    }
};

class HeaderPreCheckTest : public ::testing::Test {
protected:
    std::string LedgerPath() const { return (home_.Data() / "messages" / "MessageID.ini").string(); }

    // Opens a new connection on every call, and the session must be in order through PASS before
    // TOP can be sent. The generous timeout only limits how long a stuck test hangs.
    std::unique_ptr<CPopClient> Login(FakeMailServer& server) {
        auto pop = std::make_unique<CPopClient>();
        pop->SetTimeout(std::chrono::seconds(10));
        EXPECT_EQ(pop->Open("127.0.0.1", server.Port()), '+');
        EXPECT_EQ(pop->User("user"), '+');
        EXPECT_EQ(pop->Pass("pass"), '+');
        return pop;
    }

    // Replaces the rules of the list that belongs to the mode and saves them, so that settings
    // loaded afterwards see them. An empty rules vector therefore removes the earlier ones. It
    // also sets the message folder to the one LedgerPath() points into, so a Ledger made without a
    // path opens the same file.
    void StoreFilters(int mode, const std::vector<std::string>& rules) {
        Settings settings;
        settings.SetFaxList((home_.Data() / "messages").c_str());
        settings.SetDefaultFilterPrint(mode);
        const int list = mode ? PrintList : DontPrintList;
        settings.ClearFilters(list);
        for (std::size_t i = 0; i < rules.size(); ++i)
            settings.SetFilter(list, static_cast<int>(i), rules[i].c_str());
        settings.Save();
    }

    TempHome home_;
};

TEST_F(HeaderPreCheckTest, RefusedTopTakesNothingAndLeavesTheLedger) {
    FakeMailServer::Pop3Mailbox box;
    box.messages = {Message("abc@xyz", "a@example.org", "s")};
    box.refuse_top = {1};
    FakeMailServer server;
    server.ServePop3(box);
    server.Start();
    auto pop = Login(server);

    Ledger ledger(LedgerPath());
    FilterProbe probe;
    // A leftover value, to show that the key is cleared on failure and not merely left unset.
    std::string key = "stale";
    EXPECT_EQ(HeaderPreCheck(*pop, 1, ledger, &key, probe.Filter()), 0);
    EXPECT_EQ(key, "");
    EXPECT_EQ(probe.calls, 0);
    EXPECT_EQ(ledger.Size(), 0u);
    // Flushing an unchanged ledger reports success yet creates no file, so a refused TOP leaves no
    // trace on disk.
    EXPECT_EQ(ledger.Flush(), 1);
    EXPECT_FALSE(fs::exists(LedgerPath()));
    pop->Quit();
    server.Finish();
}

// The ledger holds "ABC@xyz" and the mail says "abc@xyz": the lookup ignores case, while the key
// handed back keeps the spelling of the message. A probe that was never called shows that the
// ledger is consulted before the filters.
TEST_F(HeaderPreCheckTest, KnownMessageIsNotRetrievedAndFiltersAreNotAsked) {
    WriteFileBytes(LedgerPath(), "[MessageID.ini]\r\nABC@xyz=1\r\n");
    FakeMailServer::Pop3Mailbox box;
    box.messages = {Message("abc@xyz", "a@example.org", "s")};
    FakeMailServer server;
    server.ServePop3(box);
    server.Start();
    auto pop = Login(server);

    Ledger ledger(LedgerPath());
    FilterProbe probe;
    std::string key;
    EXPECT_EQ(HeaderPreCheck(*pop, 1, ledger, &key, probe.Filter()), 0);
    EXPECT_EQ(key, "abc@xyz");
    EXPECT_EQ(probe.calls, 0);
    pop->Quit();
    server.Finish();
}

TEST_F(HeaderPreCheckTest, WalksAMailboxAndRecordsEachAnswer) {
    WriteFileBytes(LedgerPath(), "[MessageID.ini]\r\nm2@example.org=1\r\n");
    FakeMailServer::Pop3Mailbox box;
    box.messages = {Message("m1@example.org", "a@example.org", "one"), Message("m2@example.org", "b@example.org", "two"),
                    Message("m3@example.org", "c@example.org", ""), Message("m4@example.org", "d@example.org", "four")};
    FakeMailServer server;
    server.ServePop3(box);
    server.Start();
    auto pop = Login(server);
    {
        Ledger ledger(LedgerPath());
        FilterProbe probe;
        std::vector<int> answers;
        for (int n = 1; n <= 4; ++n) {
            // Only the fourth message is declined. The second is already in the ledger with 1, so
            // it gets 0 without the filter being asked, which is why four messages give three
            // subjects.
            probe.answer = n == 4 ? 0 : 1;
            answers.push_back(HeaderPreCheck(*pop, n, ledger, nullptr, probe.Filter()));
        }
        EXPECT_EQ(answers, (std::vector<int>{1, 0, 1, 0}));
        EXPECT_EQ(probe.subjects, (std::vector<std::string>{"one", "(No Subject)", "four"}));
        EXPECT_EQ(probe.path, "dummy path");
    }
    pop->Quit();
    server.Finish();

    // The known entry keeps its place and value, and the new ones follow in the order they were
    // checked. The declined m4 is recorded too, but with 0.
    EXPECT_EQ(ReadFileBytes(LedgerPath()),
              "[MessageID.ini]\r\nm2@example.org=1\r\nm1@example.org=1\r\nm3@example.org=1\r\nm4@example.org=0\r\n");
    // rfind with position 0 matches only at the start of a line, so this proves that no RETR
    // command was sent.
    for (const std::string& line : server.Lines())
        EXPECT_NE(line.rfind("RETR", 0), 0u) << line;
}

// An entry of 0 does not count as seen. The first cycle declines the message and stores 0; once
// the rule is gone, the second asks again, gets 1 and overwrites the entry; the third finds 1 and
// skips the message.
TEST_F(HeaderPreCheckTest, DeclinedMessageIsAskedAgainNextCycle) {
    StoreFilters(1, {"subject:\tincludes\tnewsletter"});
    FakeMailServer::Pop3Mailbox box;
    box.messages = {Message("n1@example.org", "news@example.org", "Weekly Newsletter")};
    // Each cycle logs in on a connection of its own, and the 3 matches the three calls below.
    FakeMailServer server(3);
    server.ServePop3(box);
    server.Start();

    auto cycle = [&] {
        auto pop = Login(server);
        Ledger ledger;  // the stored folder's ledger
        const int answer = HeaderPreCheck(*pop, 1, ledger);
        pop->Quit();
        return answer;
    };
    EXPECT_EQ(cycle(), 0);
    EXPECT_EQ(Ledger(LedgerPath()).ValueOf("n1@example.org"), "0");

    StoreFilters(1, {});
    EXPECT_EQ(cycle(), 1);
    EXPECT_EQ(Ledger(LedgerPath()).ValueOf("n1@example.org"), "1");

    EXPECT_EQ(cycle(), 0);
    server.Finish();
}

// The two messages share sender and have no id, differing only in the subject, so the substitute
// key must depend on more than the sender. The second session repeats the check with a ledger read
// afresh from disk, which shows that the same headers give the same key again.
TEST_F(HeaderPreCheckTest, MessagesWithoutIdDoNotHideEachOther) {
    FakeMailServer::Pop3Mailbox box;
    box.messages = {Message("", "alerts@example.org", "Disk full on host1"),
                    Message("", "alerts@example.org", "Disk full on host2")};
    FakeMailServer server(2);
    server.ServePop3(box);
    server.Start();

    std::vector<std::string> keys(2);
    {
        auto pop = Login(server);
        Ledger ledger(LedgerPath());
        EXPECT_EQ(HeaderPreCheck(*pop, 1, ledger, &keys[0]), 1);
        EXPECT_EQ(HeaderPreCheck(*pop, 2, ledger, &keys[1]), 1);
        pop->Quit();
    }
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_EQ(keys[0].rfind("nomsgid-", 0), 0u);
    {
        auto pop = Login(server);
        Ledger ledger(LedgerPath());
        EXPECT_EQ(HeaderPreCheck(*pop, 1, ledger), 0);
        EXPECT_EQ(HeaderPreCheck(*pop, 2, ledger), 0);
        pop->Quit();
    }
    server.Finish();
}

TEST_F(HeaderPreCheckTest, OnlyTheHeaderBlockIsParsed) {
    // A server that ignores the line count and sends the whole message.
    const std::string whole = Crlf(ReadFileBytes(fs::path(VELLUMO_INTAKE_FIXTURES) / "three_attachments.eml"));
    FakeMailServer server;
    server.Send("+OK ready\r\n")
        .Reply("USER user", "+OK")
        .Reply("PASS pass", "+OK")
        .Expect("TOP 1 0")
        .Send("+OK\r\n" + FakeMailServer::DotStuff(whole))
        .Reply("QUIT", "+OK");
    server.Start();
    auto pop = Login(server);

    Ledger ledger(LedgerPath());
    FilterProbe probe;
    std::string key;
    // The reply carries the attachments as well, yet the filter must see a count of 0 and the temp
    // folder must stay empty, since nothing after the blank line may be decoded.
    EXPECT_EQ(HeaderPreCheck(*pop, 1, ledger, &key, probe.Filter()), 1);
    EXPECT_EQ(key, "three.1@example.org");
    EXPECT_EQ(probe.from, "Ann Example <ann@example.org>");
    EXPECT_EQ(probe.subjects, std::vector<std::string>{"Quarterly figures"});
    EXPECT_EQ(probe.attachments, 0u);
    const std::string temp = TempFolder();
    EXPECT_TRUE(temp.empty() || fs::is_empty(temp));
    pop->Quit();
    server.Finish();
}

// The block keeps the line end of its last header but not the blank line. Both CRLF and bare LF
// are accepted, text without a blank line is returned whole, and a leading blank line gives an
// empty block.
TEST(HeaderBlock, EndsBeforeTheBlankLine) {
    EXPECT_EQ(HeaderBlockOf("A: 1\r\nB: 2\r\n\r\nbody\r\n"), "A: 1\r\nB: 2\r\n");
    EXPECT_EQ(HeaderBlockOf("A: 1\nB: 2\n\nbody\n"), "A: 1\nB: 2\n");
    EXPECT_EQ(HeaderBlockOf("A: 1\r\nB: 2\r\n"), "A: 1\r\nB: 2\r\n");
    EXPECT_EQ(HeaderBlockOf("A: 1"), "A: 1");
    EXPECT_EQ(HeaderBlockOf("\r\nbody"), "");
    EXPECT_EQ(HeaderBlockOf(""), "");
}

}  // namespace
