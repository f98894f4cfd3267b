/*
 * Drives the POP3 client over loopback against a scripted mail server and checks what each
 * exchange leaves behind: the return code, the last error, the status line and the data. In a
 * typical test the server gets its script before Start, the client then opens and sends its
 * commands, and Finish comes after the client is done, to report where the session strayed from
 * the script. The return code is '+' or '-' as the server answered, or 0 when the call failed and
 * LastError holds the reason. A '-' is a proper answer, so it goes with kErrNoError and the
 * connection stays in use. Tables hold the variants, with one server and one client built per row.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "libs/internet/pop_client.h"
#include "tests/support/fake_mail_server.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Generous for replies that do come; short only where silence is the case.
constexpr auto kReplyLimit = 5s;
// A test that waits for a timeout really spends this time, so it is kept small.
constexpr auto kSilenceLimit = 200ms;

// The limit is set before Open, so it covers the wait for the greeting too.
std::unique_ptr<CPopClient> Client(std::chrono::milliseconds limit = kReplyLimit) {
    auto client = std::make_unique<CPopClient>();
    client->SetTimeout(limit);
    return client;
}

// Headers and body hold what a line-based reader could spoil: leading dots, a line with a single
// dot, which would end the data if it were not stuffed, and a NUL byte.
TEST(PopClient, WholeSessionKeepsTheDataByteForByte) {
    const std::string headers = "From: ann@example.org\r\nSubject: dots\r\n.Odd: header\r\n\r\n";
    // The s suffix is needed: as a plain literal the text would end at the NUL and the rest of the
    // body would be lost.
    const std::string body = headers + ".leading dot\r\n..two dots\r\n.\r\nnot the end\r\nNUL\0here\r\n\r\n"s;
    FakeMailServer server;
    server.Send("+OK POP3 ready\r\n")
        .Reply("USER ann", "+OK")
        .Reply("PASS secret", "+OK logged in")
        .Reply("STAT", "+OK 2 320")
        .Expect("TOP 1 0")
        .Send("+OK\r\n" + FakeMailServer::DotStuff(headers))
        .Expect("RETR 1")
        .Send("+OK " + std::to_string(body.size()) + " octets\r\n" + FakeMailServer::DotStuff(body))
        .Reply("DELE 1", "+OK deleted")
        .Reply("QUIT", "+OK bye");
    server.Start();

    auto pop = Client();
    EXPECT_EQ(pop->Open("127.0.0.1", server.Port()), '+');
    EXPECT_EQ(pop->SingleLineResponse(), "+OK POP3 ready");
    EXPECT_STREQ(pop->LastErrorStr(), "no error");
    EXPECT_EQ(pop->User("ann"), '+');
    EXPECT_EQ(pop->Pass("secret"), '+');
    EXPECT_EQ(pop->Stat(), '+');
    EXPECT_EQ(pop->SingleLineResponse(), "+OK 2 320");
    EXPECT_EQ(pop->MessageCount(), 2);
    EXPECT_EQ(pop->MailboxSize(), 320);
    EXPECT_EQ(pop->Top(1, 0), '+');
    EXPECT_EQ(pop->MultiLineResponse(), headers);
    EXPECT_EQ(pop->Retr(1), '+');
    EXPECT_EQ(pop->MultiLineResponse(), body);
    // The length is checked on its own as well, because of the NUL inside the body.
    EXPECT_EQ(pop->MultiLineResponse().size(), body.size());
    // The address is noted before the take; finding the same one afterwards shows that the buffer
    // itself moved to the caller. The client is left with empty data.
    const char* where = pop->MultiLineResponse().data();
    const CString taken = pop->TakeMultiLineResponse();
    EXPECT_EQ(taken, body);
    EXPECT_EQ(taken.data(), where) << "handed over, not copied";
    EXPECT_EQ(pop->MultiLineResponse(), "");
    EXPECT_EQ(pop->Dele(1), '+');
    EXPECT_EQ(pop->Quit(), '+');
    EXPECT_FALSE(pop->IsOpen());
    server.Finish();
}

// One row: the server's script, the client calls to make, and the state expected after the last of
// them. run returns the code of its last command only, so earlier commands in it go unchecked.
struct FailureCase {
    const char* label;
    std::function<void(FakeMailServer&)> script;  // after the greeting
    std::function<int(CPopClient&)> run;
    int code;
    int error;
    // The status line without its line break. It stays empty when no whole line arrived, but is
    // kept when the failure came later, in the data.
    std::string response;
    // Expected data, empty for each failed row: a part that did arrive before the break or timeout
    // is not handed out.
    std::string data;
    std::chrono::milliseconds limit = kReplyLimit;
};

// A single line of 1000 bytes, ten times the size allowed in the row that uses it.
const std::string kLongMessage(1000, 'm');

// Some rows turn on small differences. RetrBrokenOffAfterLastLine ends on a whole line, yet
// without the closing dot it still counts as broken off. LineTooSlow sends 46 bytes 20 ms apart,
// about 920 ms against a limit of 200 ms, so the limit must hold for the whole line and not start
// again with each byte. SlowButInTime needs only about 20 ms for its 10 bytes. EndlessLine must
// fail on length, not on time. BareLineFeeds shows that line ends are kept as sent while "..dot"
// becomes ".dot".
const FailureCase kFailures[] = {
    {"PassRefused",
     [](FakeMailServer& s) { s.Reply("USER ann", "+OK").Reply("PASS bad", "-ERR [AUTH] Authentication failed."); },
     [](CPopClient& c) { c.User("ann"); return c.Pass("bad"); }, '-', CProtocolClient::kErrNoError,
     "-ERR [AUTH] Authentication failed.", ""},
    {"TopRefused", [](FakeMailServer& s) { s.Reply("TOP 1 0", "-ERR unknown command"); },
     [](CPopClient& c) { return c.Top(1, 0); }, '-', CProtocolClient::kErrNoError, "-ERR unknown command", ""},
    {"RetrBrokenOffInData",
     [](FakeMailServer& s) { s.Expect("RETR 1").Send("+OK\r\nSubject: x\r\n\r\npart of the bo").Hangup(); },
     [](CPopClient& c) { return c.Retr(1); }, 0, CProtocolClient::kErrConnectionClosed, "+OK", ""},
    {"RetrBrokenOffAfterLastLine",
     [](FakeMailServer& s) { s.Expect("RETR 1").Send("+OK\r\nSubject: x\r\n\r\nwhole line\r\n").Hangup(); },
     [](CPopClient& c) { return c.Retr(1); }, 0, CProtocolClient::kErrConnectionClosed, "+OK", ""},
    {"RetrNoReply", [](FakeMailServer& s) { s.Expect("RETR 1").Hangup(); }, [](CPopClient& c) { return c.Retr(1); },
     0, CProtocolClient::kErrConnectionClosed, "", ""},
    {"Silence", [](FakeMailServer& s) { s.Expect("STAT").Silence(); }, [](CPopClient& c) { return c.Stat(); }, 0,
     CProtocolClient::kErrTimedOut, "", "", kSilenceLimit},
    {"SilenceInData", [](FakeMailServer& s) { s.Expect("RETR 1").Send("+OK\r\nSubject: x\r\n").Silence(); },
     [](CPopClient& c) { return c.Retr(1); }, 0, CProtocolClient::kErrTimedOut, "+OK", "", kSilenceLimit},
    // A status line that trickles in slower than the limit allows.
    {"LineTooSlow", [](FakeMailServer& s) { s.Expect("NOOP").SendSlowly("+OK " + std::string(40, 'z') + "\r\n", 20ms); },
     [](CPopClient& c) { return c.Noop(); }, 0, CProtocolClient::kErrTimedOut, "", "", kSilenceLimit},
    {"SlowButInTime", [](FakeMailServer& s) { s.Expect("STAT").SendSlowly("+OK 1 10\r\n", 2ms); },
     [](CPopClient& c) { return c.Stat(); }, '+', CProtocolClient::kErrNoError, "+OK 1 10", ""},
    {"GarbageLine", [](FakeMailServer& s) { s.Expect("NOOP").Send("HTTP/1.1 400 Bad Request\r\n"); },
     [](CPopClient& c) { return c.Noop(); }, 0, CProtocolClient::kErrBadReply, "HTTP/1.1 400 Bad Request", ""},
    {"EndlessLine", [](FakeMailServer& s) { s.Expect("NOOP").Send(std::string(20000, 'x')).Silence(); },
     [](CPopClient& c) { return c.Noop(); }, 0, CProtocolClient::kErrLineTooLong, "", ""},
    {"LowerCaseOk", [](FakeMailServer& s) { s.Reply("NOOP", "+ok"); }, [](CPopClient& c) { return c.Noop(); }, '+',
     CProtocolClient::kErrNoError, "+ok", ""},
    {"BareLineFeeds", [](FakeMailServer& s) { s.Expect("RETR 1").Send("+OK\nline\n..dot\n.\n"); },
     [](CPopClient& c) { return c.Retr(1); }, '+', CProtocolClient::kErrNoError, "+OK", "line\n.dot\n"},
    {"EmptyMessage", [](FakeMailServer& s) { s.Expect("RETR 1").Send("+OK\r\n.\r\n"); },
     [](CPopClient& c) { return c.Retr(1); }, '+', CProtocolClient::kErrNoError, "+OK", ""},
    {"DataTooLarge",
     [](FakeMailServer& s) { s.Expect("RETR 1").Send("+OK\r\n" + FakeMailServer::DotStuff(kLongMessage)).Silence(); },
     [](CPopClient& c) {
         // Must come before Retr, as the limit applies while the data is being read.
         c.SetMaxDataSize(100);
         return c.Retr(1);
     },
     0, CProtocolClient::kErrDataTooLarge, "+OK", ""},
};

// Carries only the table row; server and client are local to the test body, so rows share no
// connection.
class PopFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(PopFailure, GivesTheCodeAndError) {
    const FailureCase& c = GetParam();
    FakeMailServer server;
    server.Send("+OK ready\r\n");
    // Queued behind the greeting, so a row describes only what follows a successful Open.
    c.script(server);
    server.Start();
    auto pop = Client(c.limit);
    ASSERT_EQ(pop->Open("127.0.0.1", server.Port()), '+');
    EXPECT_EQ(c.run(*pop), c.code);
    // ReplyCode must agree with what the last command returned, failures included.
    EXPECT_EQ(pop->ReplyCode(), c.code);
    EXPECT_EQ(pop->LastError(), c.error) << pop->LastErrorStr();
    EXPECT_EQ(pop->SingleLineResponse(), c.response);
    EXPECT_EQ(pop->MultiLineResponse(), c.data);
    if (c.error != CProtocolClient::kErrNoError) {
        // The connection is given up: later commands fail at once.
        EXPECT_FALSE(pop->IsOpen());
        EXPECT_EQ(pop->Quit(), 0);
        // A call that fails at once still clears the old status line and replaces the old error,
        // which is why the row's own values are checked before Quit.
        EXPECT_EQ(pop->SingleLineResponse(), "");
        EXPECT_EQ(pop->LastError(), CProtocolClient::kErrNotOpen);
    }
    // Rows without an error leave the connection open, so the client goes first and Finish then
    // looks at an ended session.
    pop.reset();
    server.Finish();
}

// The label becomes part of the test name, so it must be unique and made of letters, digits or
// underscores. Labels in the tables inside the tests go to SCOPED_TRACE and may contain spaces.
INSTANTIATE_TEST_SUITE_P(Replies, PopFailure, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.label); });

// Open reads the greeting itself and returns its code, so these failures show up without any
// command being sent.
TEST(PopClient, GreetingFailures) {
    struct Case {
        const char* label;
        std::function<void(FakeMailServer&)> script;
        int code;
        int error;
        std::string response;
    };
    // A greeting that begins with neither +OK nor -ERR gives 0 and kErrBadReply, but its text is
    // kept for the caller to show.
    const Case cases[] = {
        {"negative", [](FakeMailServer& s) { s.Send("-ERR too busy\r\n"); }, '-', CProtocolClient::kErrNoError,
         "-ERR too busy"},
        {"silent", [](FakeMailServer& s) { s.Silence(); }, 0, CProtocolClient::kErrTimedOut, ""},
        {"not POP3", [](FakeMailServer& s) { s.Send("* OK IMAP4rev1 ready\r\n"); }, 0, CProtocolClient::kErrBadReply,
         "* OK IMAP4rev1 ready"},
        {"closed", [](FakeMailServer& s) { s.Hangup(); }, 0, CProtocolClient::kErrConnectionClosed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeMailServer server;
        c.script(server);
        server.Start();
        auto pop = Client(kSilenceLimit);
        EXPECT_EQ(pop->Open("127.0.0.1", server.Port()), c.code);
        EXPECT_EQ(pop->LastError(), c.error) << pop->LastErrorStr();
        EXPECT_EQ(pop->SingleLineResponse(), c.response);
        pop.reset();
        server.Finish();
    }
}

// Covers failures before there is any connection: the client must give an error text and must turn
// down commands.
TEST(PopClient, NoServerGivesAnErrorText) {
    // A bound socket that does not listen: connecting is refused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one on bind, and getsockname reads it back.
    // Holding the socket keeps others from listening there in the meantime.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);

    auto pop = Client();
    EXPECT_EQ(pop->Open("127.0.0.1", ntohs(address.sin_port)), 0);
    EXPECT_EQ(pop->LastError(), CProtocolClient::kErrConnectionRefused);
    // rfind with position 0 gives 0 only if the text starts with "no error", so this demands some
    // other text without fixing its wording.
    EXPECT_NE(std::string(pop->LastErrorStr()).rfind("no error", 0), 0u);
    EXPECT_EQ(pop->SingleLineResponse(), "");
    EXPECT_EQ(pop->User("x"), 0);
    EXPECT_EQ(pop->LastError(), CProtocolClient::kErrNotOpen);
    // Closed only after the attempt to connect, since the port could be taken by another program
    // once it is released.
    close(fd);

    // The same client object can be opened again after a failed attempt, and the new error
    // replaces kErrNotOpen.
    EXPECT_EQ(pop->Open("", 110), 0);
    EXPECT_EQ(pop->LastError(), CProtocolClient::kErrHostNotFound);
}

// Sent as it stands, "ann\r\nDELE 1" would reach the server as two commands, the second deleting a
// message.
TEST(PopClient, LineBreaksInArgumentsAreRefusedBeforeSending) {
    FakeMailServer server;
    server.Send("+OK ready\r\n").Reply("USER ann", "+OK").Reply("QUIT", "+OK");
    server.Start();
    auto pop = Client();
    ASSERT_EQ(pop->Open("127.0.0.1", server.Port()), '+');
    EXPECT_EQ(pop->User("ann\r\nDELE 1"), 0);
    EXPECT_EQ(pop->LastError(), CProtocolClient::kErrBadArgument);
    // A line feed alone is refused too, as some servers take it for a line end.
    EXPECT_EQ(pop->Pass("pw\n"), 0);
    // Nothing was sent, so client and server are still in step. Unlike the failures in the table
    // above, a bad argument does not cost the connection.
    EXPECT_TRUE(pop->IsOpen());
    EXPECT_EQ(pop->User("ann"), '+');
    EXPECT_EQ(pop->Quit(), '+');
    server.Finish();
    // The server's own record shows that no part of the refused calls went out.
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"USER ann", "QUIT"}));
}

// Here the server answers from a mailbox instead of a fixed script, so the order of commands is
// checked afterwards from its record.
TEST(PopClient, MailboxSessionLikeACheckCycle) {
    FakeMailServer::Pop3Mailbox box;
    box.user = "ann";
    box.password = "secret";
    box.messages = {"Subject: one\r\n\r\nfirst\r\n", "Subject: two\r\n\r\nsecond\r\n",
                    "Subject: three\r\n\r\n.third\r\n"};
    box.refuse_top = {2};
    FakeMailServer server;
    server.ServePop3(box);
    server.Start();

    auto pop = Client();
    ASSERT_EQ(pop->Open("127.0.0.1", server.Port()), '+');
    ASSERT_EQ(pop->User("ann"), '+');
    ASSERT_EQ(pop->Pass("secret"), '+');
    ASSERT_EQ(pop->Stat(), '+');
    ASSERT_EQ(pop->MessageCount(), 3);
    for (int n = 1; n <= 3; ++n) {
        // Message 2 has its TOP refused and is passed over. The '-' leaves the session usable, so
        // message 3 is still fetched.
        if (pop->Top(n, 0) != '+') continue;
        EXPECT_EQ(pop->Retr(n), '+');
        // POP3 numbers messages from 1, the vector from 0.
        EXPECT_EQ(pop->MultiLineResponse(), box.messages[static_cast<std::size_t>(n - 1)]);
        EXPECT_EQ(pop->Dele(n), '+');
    }
    EXPECT_EQ(pop->Quit(), '+');
    server.Finish();
    // Message 2 must survive, as it was never fetched.
    EXPECT_EQ(server.Deleted(), (std::vector<int>{1, 3}));
    EXPECT_EQ(server.Lines(), (std::vector<std::string>{"USER ann", "PASS secret", "STAT", "TOP 1 0", "RETR 1",
                                                        "DELE 1", "TOP 2 0", "TOP 3 0", "RETR 3", "DELE 3", "QUIT"}));
}

// Checks the mailbox's fault switches together with the client: refused, broken off and silent
// RETR must give three different results.
TEST(PopClient, MailboxFaultsAsAsked) {
    struct Case {
        const char* label;
        std::function<void(FakeMailServer::Pop3Mailbox&)> fault;
        int code;
        int error;
    };
    const Case cases[] = {
        {"retr refused", [](auto& box) { box.refuse_retr = {1}; }, '-', CProtocolClient::kErrNoError},
        {"retr broken", [](auto& box) { box.break_retr = {1}; }, 0, CProtocolClient::kErrConnectionClosed},
        {"retr silent", [](auto& box) { box.silent_retr = {1}; }, 0, CProtocolClient::kErrTimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeMailServer::Pop3Mailbox box;
        box.messages = {"Subject: x\r\n\r\n" + std::string(5000, 'b') + "\r\n"};
        c.fault(box);
        FakeMailServer server;
        server.ServePop3(box);
        server.Start();
        auto pop = Client(kSilenceLimit);
        ASSERT_EQ(pop->Open("127.0.0.1", server.Port()), '+');
        // The box sets no login here, so the test relies on a fresh mailbox accepting this pair.
        ASSERT_EQ(pop->User("user"), '+');
        ASSERT_EQ(pop->Pass("pass"), '+');
        EXPECT_EQ(pop->Retr(1), c.code);
        EXPECT_EQ(pop->LastError(), c.error);
        EXPECT_EQ(pop->MultiLineResponse(), "");
        pop.reset();
        server.Finish();
    }
}

// Data that trickles in: every byte comes well within the reply limit, so
// only the data's own limit can end it.
TEST(PopClient, SlowDataEndsAtItsLimit) {
    struct Case {
        const char* label;
        bool top;
        // A size counts only as a number followed by "octets", in either case. "+OK 2000"
        // therefore falls back to the unsized limit of 150 ms and fails, while "+OK 2000 OCTETS"
        // gets over two seconds.
        std::string status;
        // Sets the one limit the row is about. The first row's unsized limit of a minute must not
        // help, because an announced size takes precedence.
        std::function<void(CPopClient&)> limits;
        int code;
    };
    // Returns a setter to be run later on the row's client; the limit is captured by value because
    // the outer call has ended by then.
    const auto unsized = [](std::chrono::milliseconds limit) {
        return [limit](CPopClient& c) { c.SetUnsizedRetrTimeout(limit); };
    };
    const auto top = [](std::chrono::milliseconds limit) { return [limit](CPopClient& c) { c.SetTopTimeout(limit); }; };
    // With a reply limit of 100 ms and a rate of 1000 bytes/s, "10 octets"
    // allow 110 ms and "2000 octets" 2.1 s; the data takes over 200 ms.
    const Case cases[] = {
        {"small announced size", false, "+OK 10 octets", unsized(1min), 0},
        {"announced size gives time", false, "+OK 2000 OCTETS", unsized(150ms), '+'},
        {"no size", false, "+OK message follows", unsized(150ms), 0},
        {"a number alone is no size", false, "+OK 2000", unsized(150ms), 0},
        {"unsized in time", false, "+OK", unsized(3s), '+'},
        {"top", true, "+OK", top(150ms), 0},
        {"top in time", true, "+OK", top(3s), '+'},
    };
    // 39 bytes, plus three for the closing dot line, at 5 ms each: about 210 ms. That lies above
    // the 150 ms limits and far below the 3 s ones.
    const std::string text = "Subject: slow\r\n\r\n" + std::string(20, 'x') + "\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeMailServer server;
        server.Send("+OK ready\r\n")
            .Expect(c.top ? "TOP 1 0" : "RETR 1")
            .Send(c.status + "\r\n")
            .SendSlowly(FakeMailServer::DotStuff(text), 5ms);
        server.Start();
        // Bytes come 5 ms apart, so this limit alone would not end the data.
        auto pop = Client(100ms);
        pop->SetMinDataRate(1000);
        c.limits(*pop);
        ASSERT_EQ(pop->Open("127.0.0.1", server.Port()), '+');
        EXPECT_EQ(c.top ? pop->Top(1, 0) : pop->Retr(1), c.code);
        if (c.code == 0) {
            EXPECT_EQ(pop->LastError(), CProtocolClient::kErrTimedOut);
            // The text tells this timeout from a missing reply, which has the same error code.
            EXPECT_STREQ(pop->LastErrorStr(), "timed out: the data came too slowly");
            EXPECT_EQ(pop->MultiLineResponse(), "");
            EXPECT_FALSE(pop->IsOpen());
        } else {
            EXPECT_EQ(pop->MultiLineResponse(), text);
        }
        pop.reset();
        server.Finish();
    }
}

TEST(PopClient, CapaKeepsTheCapabilityLines) {
    struct Case {
        const char* label;
        std::string reply;
        int code;
        std::vector<std::string> capabilities;
        bool stls;
    };
    // Lines keep their order and case, while blank lines and trailing spaces are dropped, so "STLS
    // " is stored as "STLS". A refused CAPA is no error and leaves an empty list.
    const Case cases[] = {
        {"list",
         "+OK Capability list follows\r\nTOP\r\nUSER\r\nSASL PLAIN LOGIN\r\nstls\r\nIMPLEMENTATION Dovecot\r\n.\r\n",
         '+', {"TOP", "USER", "SASL PLAIN LOGIN", "stls", "IMPLEMENTATION Dovecot"}, true},
        {"bare line feeds and blank lines", "+OK\nUSER\n\nSTLS  \n.\n", '+', {"USER", "STLS"}, true},
        {"no CAPA", "-ERR unknown command\r\n", '-', {}, false},
        {"empty list", "+OK\r\n.\r\n", '+', {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeMailServer server;
        server.Send("+OK ready\r\n").Expect("CAPA").Send(c.reply);
        server.Start();
        auto pop = Client();
        ASSERT_EQ(pop->Open("127.0.0.1", server.Port()), '+');
        EXPECT_EQ(pop->Capa(), c.code);
        EXPECT_EQ(pop->Capabilities(), c.capabilities);
        EXPECT_EQ(pop->HasCapability("STLS"), c.stls);
        pop.reset();
        server.Finish();
    }
}

// Case is ignored, but the whole first word must match: "sasl" finds "SASL PLAIN", while "PLAIN"
// is only an argument there and "ST" only the start of a name.
TEST(PopClient, HasCapabilityComparesTheFirstWord) {
    FakeMailServer server;
    server.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nSASL PLAIN\r\nstls\r\nTOP\r\n.\r\n");
    server.Start();
    auto pop = Client();
    ASSERT_EQ(pop->Open("127.0.0.1", server.Port()), '+');
    ASSERT_EQ(pop->Capa(), '+');
    EXPECT_TRUE(pop->HasCapability("STLS"));
    EXPECT_TRUE(pop->HasCapability("sasl"));
    EXPECT_TRUE(pop->HasCapability("Top"));
    EXPECT_FALSE(pop->HasCapability("PLAIN"));
    EXPECT_FALSE(pop->HasCapability("ST"));
    EXPECT_FALSE(pop->HasCapability("USER"));
    pop.reset();
    server.Finish();
}

// A plain TCP transport cannot do TLS: the server's yes is no use.
TEST(PopClient, StlsOverPlainTcpFails) {
    FakeMailServer server;
    server.Send("+OK ready\r\n").Reply("STLS", "+OK Begin TLS negotiation");
    server.Start();
    auto pop = Client();
    ASSERT_EQ(pop->Open("127.0.0.1", server.Port()), '+');
    // After its yes the server waits for a TLS handshake, so the session cannot go on in plain
    // text and the client closes it.
    EXPECT_EQ(pop->Stls(), 0);
    EXPECT_EQ(pop->LastError(), CProtocolClient::kErrTls);
    EXPECT_FALSE(pop->IsOpen());
    EXPECT_FALSE(pop->IsTls());
    server.Finish();
}

// Tests the fake server itself: if Finish missed a wrong command, the other tests could pass
// without cause.
TEST(FakeMailServer, ReportsWhatTheClientGotWrong) {
    FakeMailServer server;
    server.Send("+OK\r\n").Reply("USER ann", "+OK");
    server.Start();
    {
        auto pop = Client();
        ASSERT_EQ(pop->Open("127.0.0.1", server.Port()), '+');
        // The result is ignored, since only the server's complaint matters here.
        pop->User("bob");
    }
    // Passes only if Finish raises exactly one non-fatal failure with this text, and it must do so
    // on the calling thread, where the macro listens.
    EXPECT_NONFATAL_FAILURE(server.Finish(), "expected \"USER ann\", got \"USER bob\"");

    // No client ever connects, so Finish must return and report that rather than wait for one.
    FakeMailServer unused;
    unused.Send("+OK\r\n");
    unused.Start();
    EXPECT_NONFATAL_FAILURE(unused.Finish(), "expected 1 connection(s), got 0");
}

}  // namespace
