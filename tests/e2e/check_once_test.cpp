// The whole program against the real peers of the test command: dovecot
// serves the mailbox, aiosmtpd takes the receipts and command replies, cupsd
// prints to its capture queue. Settings are written by "vellumo --set" and
// one "vellumo --check-once" runs as a child process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "app/core/message_list.h"
#include "tests/support/child_process.h"
#include "tests/support/maildir.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Skips without the services, or fails when the test command demands them.
#define NEED_SERVICES()                                                                                    \
    do {                                                                                                   \
        std::string missing;                                                                               \
        for (const char* name : {"VELLUMO_TEST_POP3_PORT", "VELLUMO_TEST_POP3_USER", "VELLUMO_TEST_POP3_PASS", \
                                 "VELLUMO_TEST_POP3_MAILDIR", "VELLUMO_TEST_SMTP_PORT",                    \
                                 "VELLUMO_TEST_SMTP_MAILDIR", "VELLUMO_TEST_CUPS_DIR", "CUPS_SERVER"})     \
            if (Env(name).empty())                                                                         \
                missing += std::string(" ") + name;                                                        \
        if (!missing.empty()) {                                                                            \
            if (Env("VELLUMO_REQUIRE_SERVICES") == "1")                                                    \
                FAIL() << "test services required but not set:" << missing;                                \
            GTEST_SKIP() << "test services not set:" << missing;                                           \
        }                                                                                                  \
    } while (0)

// The jobs the print server captures from the moment it is made on; other
// test processes print there too, so a test finds its own by their text.
class Captures {
public:
    Captures() : folder_(fs::path(Env("VELLUMO_TEST_CUPS_DIR")) / "captured") {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder_, error))
            texts_[entry.path().filename().string()];
    }

    // The text of a new job that holds token. Jobs reach the capture after
    // the program has ended, so this waits (bounded: an outside service) on
    // the folder's changes.
    std::optional<std::string> WaitFor(const std::string& token, std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::optional<std::string> found;
        WaitForFolder(folder_, limit, [&] {
            Refresh();
            for (const auto& [name, text] : texts_)
                if (text.find(token) != std::string::npos)
                    found = text;
            return found.has_value();
        });
        return found;
    }

private:
    // Reads the jobs that came since the last look.
    void Refresh() {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder_, error)) {
            const std::string name = entry.path().filename().string();
            if (!name.empty() && name[0] != '.' && !texts_.count(name))
                texts_[name] = RunCommand({"pdftotext", entry.path().string(), "-"}).out;
        }
    }

    fs::path folder_;
    std::map<std::string, std::string> texts_;  // empty for the jobs that were there before
};

class CheckOnceTest : public testing::Test {
protected:
    void SetUp() override {
        NEED_SERVICES();
        static std::atomic<int> counter{0};
        token_ = "e2e" + std::to_string(getpid()) + "x" + std::to_string(counter++);
        maildir_ = Env("VELLUMO_TEST_POP3_MAILDIR");
        for (const fs::path& file : MaildirFiles(maildir_))
            fs::remove(file);
        captures_.emplace();
    }

    fs::path Folder() const { return home_.Root() / "messages"; }
    std::string Address(const std::string& who) const { return who + "-" + token_ + "@example.com"; }

    // The account of the test services; the POP3 password goes by stdin.
    void Configure(int deleteOffServer, const std::string& password = Env("VELLUMO_TEST_POP3_PASS")) {
        const ProgramResult run = RunProgram(
            {"--set", "POPServer=127.0.0.1", "POPPort=" + Env("VELLUMO_TEST_POP3_PORT"),
             "POPUserName=" + Env("VELLUMO_TEST_POP3_USER"), "POPPassword=-", "SMTPServer=127.0.0.1",
             "SMTPPort=" + Env("VELLUMO_TEST_SMTP_PORT"), "FaxList=" + Folder().string(), "RealName=Station",
             "RealEMailAddress=" + Address("station"), "UseDefaultPrinter=0", "Printer=capture",
             "DeleteOffServer=" + std::to_string(deleteOffServer)},
            password + "\n");
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }

    std::string Mail(const std::string& from, const std::string& subject, const std::string& id) const {
        return "From: " + from + "\r\nTo: " + Address("station") + "\r\nSubject: " + subject + "\r\nMessage-ID: <" +
               id + "-" + token_ + "@example.com>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nFirst line of " +
               subject + ".\r\nSecond line.\r\n";
    }

    // Into the mailbox, in order.
    void Deliver(const std::vector<std::string>& texts) {
        int n = 0;
        for (const std::string& text : texts)
            WriteFileBytes(maildir_ / "new" / (std::to_string(1700000000 + n++) + "." + token_ + ".vm"), text);
    }

    ProgramResult CheckOnce() { return RunProgram({"--check-once"}); }

    std::vector<fs::path> MessageFiles() const {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(Folder(), error))
            if (entry.path().extension() == ".txt")
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    // What the sink received for a recipient.
    std::vector<std::string> SentTo(const std::string& address) const {
        return FilesHolding(MaildirFiles(Env("VELLUMO_TEST_SMTP_MAILDIR")), "X-RcptTo: " + address);
    }

    TempHome home_;
    std::string token_;
    fs::path maildir_;
    std::optional<Captures> captures_;
};

struct RuleCase {
    const char* name;
    int rule;
    bool printedStays;
    bool commandStays;
};

// Shown by name in test lists.
void PrintTo(const RuleCase& c, std::ostream* out) { *out << c.name; }

class DeleteOffServerTest : public CheckOnceTest, public testing::WithParamInterface<RuleCase> {};

TEST_P(DeleteOffServerTest, TakesInPrintsAnswersAndDeletes) {
    const RuleCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Configure(c.rule));
    const std::string commandSubject = "vellumo:sendstatus " + token_;
    const std::string printSubject = "Quarterly figures " + token_;
    const std::string command = Mail("Bob <" + Address("bob") + ">", commandSubject, "cmd");
    const std::string printed = Mail("Ann Example <" + Address("ann") + ">", printSubject, "doc");
    Deliver({command, printed});

    const ProgramResult run = CheckOnce();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("tray: icon 188 \"Retrieving...\""), std::string::npos) << run.err;

    // Both messages are kept as the server sent them, listed and seen.
    const std::vector<fs::path> files = MessageFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(ReadFileBytes(files[0]), command);
    EXPECT_EQ(ReadFileBytes(files[1]), printed);
    EXPECT_EQ(ReadFileBytes(Folder() / "MessageList.fl").size(), 2 * MessageList::kRecordSize);
    const std::string ledger = ReadFileBytes(Folder() / "MessageID.ini");
    EXPECT_NE(ledger.find("cmd-" + token_ + "@example.com=1\r\n"), std::string::npos) << ledger;
    EXPECT_NE(ledger.find("doc-" + token_ + "@example.com=1\r\n"), std::string::npos) << ledger;

    // What stays on the server.
    const std::vector<fs::path> left = MaildirFiles(maildir_);
    EXPECT_EQ(FilesHolding(left, printSubject).size(), c.printedStays ? 1u : 0u);
    EXPECT_EQ(FilesHolding(left, commandSubject).size(), c.commandStays ? 1u : 0u);

    // The command is answered to the sender's mailbox; the printed message
    // brings its sender a receipt.
    const std::vector<std::string> replies = SentTo(Address("bob"));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_NE(replies[0].find("Subject: Vellumo: Requested printer status"), std::string::npos) << replies[0];
    EXPECT_NE(replies[0].find("Station at " + Address("station") + " reports:"), std::string::npos) << replies[0];
    const std::vector<std::string> receipts = SentTo(Address("ann"));
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_NE(receipts[0].find("Subject: [by Vellumo] re: " + printSubject), std::string::npos) << receipts[0];

    // The cover sheet is printed; the command never is. The capture queue
    // prints in order, so a print of the command would have come first.
    const std::optional<std::string> cover = captures_->WaitFor(printSubject);
    ASSERT_TRUE(cover.has_value()) << "no printed job names " << printSubject;
    EXPECT_NE(cover->find("Vellumo"), std::string::npos) << *cover;
    EXPECT_NE(cover->find(Address("ann")), std::string::npos) << *cover;
    // The body follows the headers (its lines may wrap on the page).
    EXPECT_NE(cover->find("First line of"), std::string::npos) << *cover;
    EXPECT_NE(cover->find("Second line."), std::string::npos) << *cover;
    EXPECT_FALSE(captures_->WaitFor(commandSubject, std::chrono::seconds(0)).has_value());
}

INSTANTIATE_TEST_SUITE_P(Rules, DeleteOffServerTest,
                         testing::Values(RuleCase{"KeepAll", 0, true, true},
                                         RuleCase{"DeletePrinted", 1, false, true},
                                         RuleCase{"DeleteAll", 2, false, false}),
                         [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// Messages left on the server are seen again by every check, but taken in,
// printed and receipted only once.
TEST_F(CheckOnceTest, MessageLeftOnTheServerIsTakenInOnce) {
    ASSERT_NO_FATAL_FAILURE(Configure(0));
    const std::string subject = "Once only " + token_;
    Deliver({Mail("Ann <" + Address("ann") + ">", subject, "once")});

    ASSERT_EQ(CheckOnce().exitCode, 0);
    ASSERT_TRUE(captures_->WaitFor(subject).has_value());
    const ProgramResult second = CheckOnce();
    ASSERT_EQ(second.exitCode, 0) << second.err;

    EXPECT_EQ(MessageFiles().size(), 1u);
    EXPECT_EQ(ReadFileBytes(Folder() / "MessageList.fl").size(), MessageList::kRecordSize);
    EXPECT_EQ(SentTo(Address("ann")).size(), 1u);
    EXPECT_EQ(FilesHolding(MaildirFiles(maildir_), subject).size(), 1u);
}

// An auto-responder on the other side answers every mail it gets, marking
// its answers as RFC 3834 asks. The station prints its answer but sends no
// receipt for it, so the exchange ends after one round.
TEST_F(CheckOnceTest, AnAutoResponderGetsOneReceiptAndTheExchangeEnds) {
    ASSERT_NO_FATAL_FAILURE(Configure(2));
    const std::string responder = Address("away");
    const std::string subject = "Holiday plans " + token_;
    Deliver({Mail("Ann Away <" + responder + ">", subject, "first")});

    std::size_t answered = 0;
    for (int round = 0; round < 4; ++round) {
        const ProgramResult run = CheckOnce();
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The responder answers what came since its last look.
        const std::vector<std::string> got = SentTo(responder);
        for (; answered < got.size(); ++answered)
            WriteFileBytes(maildir_ / "new" / ("1800000000." + std::to_string(answered) + "." + token_ + ".vm"),
                           "From: Ann Away <" + responder + ">\r\nTo: " + Address("station") +
                               "\r\nSubject: Automatic reply: " + subject + "\r\nAuto-Submitted: auto-replied\r\n"
                               "Message-ID: <auto" + std::to_string(answered) + "-" + token_ +
                               "@example.com>\r\n\r\nI am away until Monday " + token_ + ".\r\n");
    }

    const std::vector<std::string> sent = SentTo(responder);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("Subject: [by Vellumo] re: " + subject), std::string::npos) << sent[0];
    EXPECT_NE(sent[0].find("Auto-Submitted: auto-replied"), std::string::npos) << sent[0];
    // Both are taken in and printed; the answer is printed like any message.
    EXPECT_EQ(MessageFiles().size(), 2u);
    EXPECT_TRUE(captures_->WaitFor("Automatic reply: " + subject).has_value());
}

TEST_F(CheckOnceTest, EmptyMailboxClearsTheLedger) {
    ASSERT_NO_FATAL_FAILURE(Configure(2));
    WriteFileBytes(Folder() / "MessageID.ini", "[MessageID.ini]\r\nold@example.com=1\r\n");

    const ProgramResult run = CheckOnce();

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(Folder() / "MessageID.ini"));
    EXPECT_TRUE(MessageFiles().empty());
}

TEST_F(CheckOnceTest, WrongPasswordEndsOnThePopError) {
    ASSERT_NO_FATAL_FAILURE(Configure(2, "not-the-password"));
    Deliver({Mail("Ann <" + Address("ann") + ">", "Stays " + token_, "stay")});

    const ProgramResult run = CheckOnce();

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("tray: icon 200 \"POP Error\""), std::string::npos) << run.err;
    EXPECT_TRUE(MessageFiles().empty());
    EXPECT_EQ(MaildirFiles(maildir_).size(), 1u);
}

// Where the test authority's certificates are, or a skip (a failure where
// the services are required).
#define NEED_TLS_SERVICES()                                                                       \
    do {                                                                                          \
        if (Env("VELLUMO_TEST_POP3S_PORT").empty() || Env("VELLUMO_TEST_CA_DIR").empty()) {       \
            if (Env("VELLUMO_REQUIRE_SERVICES") == "1")                                           \
                FAIL() << "test services required but VELLUMO_TEST_POP3S_PORT/CA_DIR are not set"; \
            GTEST_SKIP() << "the TLS test services are not set";                                  \
        }                                                                                         \
    } while (0)

// The whole check over POP3S and over STLS: the messages are stored byte
// for byte as over plain, and deleted as the rule says.
TEST_F(CheckOnceTest, OverTlsAndStlsTheMessagesArriveAsOverPlain) {
    NEED_TLS_SERVICES();
    ScopedEnv trust("SSL_CERT_FILE", (fs::path(Env("VELLUMO_TEST_CA_DIR")) / "ca.crt").string());
    ASSERT_NO_FATAL_FAILURE(Configure(2));
    struct Case {
        const char* security;
        std::string port;
    };
    for (const Case& c : {Case{"tls", Env("VELLUMO_TEST_POP3S_PORT")}, Case{"starttls", Env("VELLUMO_TEST_POP3_PORT")}}) {
        SCOPED_TRACE(c.security);
        ASSERT_EQ(RunProgram({"--set", std::string("POPSecurity=") + c.security, "POPPort=" + c.port}).exitCode, 0);
        const std::string text = Mail("Ann <" + Address("ann") + ">", std::string("Over ") + c.security + " " + token_,
                                      std::string("tls-") + c.security) +
                                 std::string(70000, 'x') + "\r\n";
        Deliver({text});
        const ProgramResult run = CheckOnce();
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<std::string> stored;
        for (const fs::path& file : MessageFiles())
            stored.push_back(ReadFileBytes(file));
        EXPECT_NE(std::find(stored.begin(), stored.end(), text), stored.end());
        EXPECT_TRUE(MaildirFiles(maildir_).empty());
    }
}

// A certificate the program does not trust ends the check before the login,
// with the reason and the fingerprint the user may pin; pinned, it is
// taken. Nothing is fetched meanwhile.
TEST_F(CheckOnceTest, AnUntrustedCertificateIsRefusedUntilItIsPinned) {
    NEED_TLS_SERVICES();
    ScopedEnv trust("SSL_CERT_FILE", (fs::path(Env("VELLUMO_TEST_CA_DIR")) / "selfsigned.crt").string());
    ASSERT_NO_FATAL_FAILURE(Configure(2));
    ASSERT_EQ(RunProgram({"--set", "POPSecurity=tls", "POPPort=" + Env("VELLUMO_TEST_POP3S_PORT")}).exitCode, 0);
    Deliver({Mail("Ann <" + Address("ann") + ">", "Pinned " + token_, "pinned")});

    const ProgramResult refused = CheckOnce();
    EXPECT_EQ(refused.exitCode, 1);
    std::string fingerprint = ReadFileBytes(fs::path(Env("VELLUMO_TEST_CA_DIR")) / "server.sha256");
    while (!fingerprint.empty() && (fingerprint.back() == '\n' || fingerprint.back() == '\r'))
        fingerprint.pop_back();
    fingerprint = fingerprint.substr(fingerprint.find('=') == std::string::npos ? 0 : fingerprint.find('=') + 1);
    EXPECT_NE(refused.err.find("is not trusted"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(fingerprint), std::string::npos) << fingerprint << "\n" << refused.err;
    EXPECT_TRUE(MessageFiles().empty());
    EXPECT_EQ(MaildirFiles(maildir_).size(), 1u);

    ASSERT_EQ(RunProgram({"--set", "POPCertificate=" + fingerprint}).exitCode, 0);
    const ProgramResult pinned = CheckOnce();
    EXPECT_EQ(pinned.exitCode, 0) << pinned.err;
    EXPECT_EQ(MessageFiles().size(), 1u);
}

// The print receipt and the command reply go to a provider's SMTP server:
// STARTTLS or TLS from the first byte, with a login. A wrong password is
// named in the output and the check ends in error.
TEST_F(CheckOnceTest, ReceiptsAndRepliesGoOverTlsWithALogin) {
    NEED_TLS_SERVICES();
    ScopedEnv trust("SSL_CERT_FILE", (fs::path(Env("VELLUMO_TEST_CA_DIR")) / "ca.crt").string());
    struct Case {
        const char* security;
        const char* portVariable;
        const char* password;  // null: the right one
    };
    const Case cases[] = {
        {"starttls", "VELLUMO_TEST_SMTP_STARTTLS_PORT", nullptr},
        {"tls", "VELLUMO_TEST_SMTPS_PORT", nullptr},
        {"tls", "VELLUMO_TEST_SMTPS_PORT", "not-the-password"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.security) + (c.password ? " wrong password" : ""));
        ASSERT_NO_FATAL_FAILURE(Configure(2));
        const std::string password = c.password ? c.password : Env("VELLUMO_TEST_SMTP_PASS");
        ASSERT_EQ(RunProgram({"--set", std::string("SMTPSecurity=") + c.security, "SMTPPort=" + Env(c.portVariable),
                              "SMTPUserName=" + Env("VELLUMO_TEST_SMTP_USER"), "SMTPPassword=-"},
                             password + "\n")
                      .exitCode,
                  0);
        const std::string tag = std::to_string(n++) + token_;
        const std::string bob = "bob" + tag + "@example.com";
        const std::string ann = "ann" + tag + "@example.com";
        Deliver({Mail("Bob <" + bob + ">", "vellumo:sendstatus " + tag, "cmd" + tag),
                 Mail("Ann <" + ann + ">", "Figures " + tag, "doc" + tag)});
        const ProgramResult run = CheckOnce();
        const std::vector<fs::path> sink = MaildirFiles(Env("VELLUMO_TEST_SMTP_TLS_MAILDIR"));
        if (c.password == nullptr) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(FilesHolding(sink, "X-RcptTo: " + bob).size(), 1u);
            EXPECT_EQ(FilesHolding(sink, "X-RcptTo: " + ann).size(), 1u);
        } else {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find("refused the user name or password (535"), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find(password), std::string::npos);
            EXPECT_TRUE(FilesHolding(sink, "X-RcptTo: " + bob).empty());
        }
        ASSERT_TRUE(captures_->WaitFor("Figures " + tag).has_value());
    }
}

}  // namespace
