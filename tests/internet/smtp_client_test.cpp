/*
 * Checks the SMTP client's commands, reply parsing, dot stuffing, time limits, login and STARTTLS.
 * Most tests script a fake server on the loopback address, start it, drive the client through the
 * same steps, and read the recorded lines or messages after Finish. A client that is still open is
 * destroyed before Finish. The tests of long time limits use a transport on a fake clock instead,
 * so minutes pass without waiting and elapsed times can be compared exactly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "libs/internet/smtp_client.h"
#include "tests/internet/timed_transport.h"
#include "tests/support/fake_mail_server.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The limit is set before the caller opens the connection, so it covers the greeting too. A
// pointer is returned so that a test can end the client early with reset().
std::unique_ptr<CSmtpClient> Client(std::chrono::milliseconds limit = 5s) {
    auto client = std::make_unique<CSmtpClient>();
    client->SetTimeout(limit);
    return client;
}

TEST(SmtpClient, WireTextOfASession) {
    FakeMailServer server;
    // The script is an ordered conversation. Send gives raw bytes with their line ends, while
    // Reply waits for a command and takes its answer without one.
    server.Send("220 mail.example.org ESMTP\r\n")
        .Reply("HELO client.example", "250 mail.example.org")
        .Reply("MAIL FROM:<ann@example.org>", "250 ok")
        .Reply("RCPT TO:<bob@example.org>", "250 ok")
        .Reply("RCPT TO:<carol@example.org>", "250 ok")
        .Reply("DATA", "354 go ahead")
        .ReceiveData()
        .Send("250 2.0.0 queued as 42\r\n")
        .Reply("QUIT", "221 bye");
    server.Start();

    auto smtp = Client();
    EXPECT_EQ(smtp->Open("127.0.0.1", server.Port()), 220);
    EXPECT_STREQ(smtp->LastErrorStr(), "no error");
    EXPECT_EQ(smtp->Response(), "220 mail.example.org ESMTP");
    EXPECT_EQ(smtp->Helo("client.example"), 250);
    // Only the address between the angle brackets goes out; the script expects no display name.
    EXPECT_EQ(smtp->Mail("Ann Example <ann@example.org>"), 250);
    EXPECT_EQ(smtp->Rcpt("bob@example.org"), 250);
    // Blanks and brackets around an address are taken off first, so they are not doubled on the
    // wire.
    EXPECT_EQ(smtp->Rcpt(" <carol@example.org> "), 250);
    EXPECT_EQ(smtp->Data(), 354);
    // Dots at line starts, a lone "." line, bare LF and CR, a NUL byte and no
    // final line break.
    const std::string text = "Subject: t\r\n\r\n.dot\r\n.\r\n..two\nbare lf\rbare cr\r\nnul\0byte\r\nlast"s;
    // The client turns bare LF and bare CR into CRLF, doubles a dot at a line start and adds the
    // missing last CRLF. The s suffix of the literal keeps the bytes after the NUL.
    EXPECT_EQ(smtp->SendData(text), 250);
    EXPECT_EQ(smtp->Response(), "250 2.0.0 queued as 42");
    EXPECT_EQ(smtp->Quit(), 221);
    EXPECT_FALSE(smtp->IsOpen());
    server.Finish();

    auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // As it went over the wire: ".dot" is sent as "..dot", "." as ".." and "..two" as "...two".
    EXPECT_EQ(messages[0].raw,
              "Subject: t\r\n\r\n..dot\r\n..\r\n...two\r\nbare lf\r\nbare cr\r\nnul\0byte\r\nlast\r\n"s);
    // With the added dots taken off again. The line breaks stay CRLF, as the server cannot know
    // what they were.
    EXPECT_EQ(messages[0].data, "Subject: t\r\n\r\n.dot\r\n.\r\n..two\r\nbare lf\r\nbare cr\r\nnul\0byte\r\nlast\r\n"s);
}

TEST(SmtpClient, EmptyDataStillEndsWithTheDotLine) {
    FakeMailServer server;
    server.Send("220 ready\r\n").Reply("DATA", "354 go").ReceiveData().Send("250 ok\r\n");
    server.Start();
    auto smtp = Client();
    ASSERT_EQ(smtp->Open("127.0.0.1", server.Port()), 220);
    ASSERT_EQ(smtp->Data(), 354);
    EXPECT_EQ(smtp->SendData("", 0), 250);
    smtp.reset();
    server.Finish();
    ASSERT_EQ(server.Messages().size(), 1u);
    // The closing dot line is not part of raw, and no blank line may be sent before it.
    EXPECT_EQ(server.Messages()[0].raw, "");
}

struct ReplyCase {
    const char* label;
    std::function<void(FakeMailServer&)> script;  // after the greeting
    // Must send just the commands that script waits for.
    std::function<int(CSmtpClient&)> run;
    // Expected both from the call itself and from ReplyCode() afterwards.
    int code;
    int error;
    // Without the final CRLF; the breaks between the lines of a longer reply stay.
    std::string response;
    // For SetTimeout; the reply to the data has its own limit, which this does not change.
    std::chrono::milliseconds limit = 5s;
};

// A refusal such as 550 is a proper answer and leaves kErrNoError; an error means that the
// exchange itself failed. Garbage keeps the text received, while a reply cut off halfway leaves
// none. The address with a line break is turned down with kErrBadArgument, and its server script
// expects no command at all.
const ReplyCase kReplies[] = {
    {"MultiLine", [](FakeMailServer& s) { s.Expect("EHLO me").Send("250-fake.example\r\n250-SIZE 1000\r\n250 HELP\r\n"); },
     [](CSmtpClient& c) { return c.Ehlo("me"); }, 250, CProtocolClient::kErrNoError,
     "250-fake.example\r\n250-SIZE 1000\r\n250 HELP"},
    {"HeloRefused", [](FakeMailServer& s) { s.Reply("HELO me", "554 go away"); },
     [](CSmtpClient& c) { return c.Helo("me"); }, 554, CProtocolClient::kErrNoError, "554 go away"},
    {"RcptRefused", [](FakeMailServer& s) { s.Reply("RCPT TO:<nobody@x.org>", "550 5.1.1 no such user"); },
     [](CSmtpClient& c) { return c.Rcpt("nobody@x.org"); }, 550, CProtocolClient::kErrNoError, "550 5.1.1 no such user"},
    {"EmptySender", [](FakeMailServer& s) { s.Reply("MAIL FROM:<>", "250 ok"); },
     [](CSmtpClient& c) { return c.Mail(""); }, 250, CProtocolClient::kErrNoError, "250 ok"},
    {"CodeAlone", [](FakeMailServer& s) { s.Reply("NOOP", "250"); }, [](CSmtpClient& c) { return c.Noop(); }, 250,
     CProtocolClient::kErrNoError, "250"},
    {"Garbage", [](FakeMailServer& s) { s.Reply("NOOP", "hello there"); }, [](CSmtpClient& c) { return c.Noop(); },
     0, CProtocolClient::kErrBadReply, "hello there"},
    {"SilenceAfterData",
     [](FakeMailServer& s) { s.Reply("DATA", "354 go").ReceiveData().Silence(); },
     [](CSmtpClient& c) {
         // Only the wait after the data is shortened: the case keeps the general limit of 5 s, so
         // a timeout here shows that the other setting is in force.
         c.SetFinalReplyTimeout(50ms);
         c.Data();
         return c.SendData("x\r\n");
     },
     0, CProtocolClient::kErrTimedOut, ""},
    // The reply to the data may take longer than any other.
    {"SlowFinalReply",
     [](FakeMailServer& s) { s.Reply("DATA", "354 go").ReceiveData().SendSlowly("250 ok\r\n", 30ms); },
     [](CSmtpClient& c) {
         // Sets no final limit, so the default of ten minutes holds for the last reply and the 60
         // ms of this case only for the rest.
         c.Data();
         return c.SendData("x\r\n");
     },
     250, CProtocolClient::kErrNoError, "250 ok", 60ms},
    {"ClosedMidReply", [](FakeMailServer& s) { s.Expect("NOOP").Send("250-first\r\n").Hangup(); },
     [](CSmtpClient& c) { return c.Noop(); }, 0, CProtocolClient::kErrConnectionClosed, ""},
    {"InjectedLineBreak", [](FakeMailServer&) {}, [](CSmtpClient& c) { return c.Rcpt("a@x.org>\r\nRCPT TO:<b@x.org"); },
     0, CProtocolClient::kErrBadArgument, ""},
};

class SmtpReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(SmtpReply, GivesTheCodeAndError) {
    const ReplyCase& c = GetParam();
    FakeMailServer server;
    server.Send("220 ready\r\n");
    // Adds the steps of the case behind the greeting that all cases share.
    c.script(server);
    server.Start();
    auto smtp = Client(c.limit);
    ASSERT_EQ(smtp->Open("127.0.0.1", server.Port()), 220);
    EXPECT_EQ(c.run(*smtp), c.code);
    EXPECT_EQ(smtp->ReplyCode(), c.code);
    EXPECT_EQ(smtp->LastError(), c.error) << smtp->LastErrorStr();
    EXPECT_EQ(smtp->Response(), c.response);
    smtp.reset();
    server.Finish();
}

// These labels become test names, so they cannot contain blanks, unlike the trace labels in the
// local tables below.
INSTANTIATE_TEST_SUITE_P(Replies, SmtpReply, testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SmtpClient, SilentGreetingIsAConnectionError) {
    FakeMailServer server;
    // The server takes the connection but says nothing, so Open has to give up waiting for the
    // 220.
    server.Silence();
    server.Start();
    auto smtp = Client(200ms);
    EXPECT_EQ(smtp->Open("127.0.0.1", server.Port()), 0);
    // The text must not begin with "no error", which is what LastErrorStr gives after a good Open.
    EXPECT_NE(std::string(smtp->LastErrorStr()).rfind("no error", 0), 0u);
    EXPECT_EQ(smtp->LastError(), CProtocolClient::kErrTimedOut);
    smtp.reset();
    server.Finish();
}

TEST(SmtpClient, SinkRecordsEnvelopeAndMessage) {
    FakeMailServer::SmtpOptions options;
    options.refuse_rcpt = {"nobody@example.org"};
    FakeMailServer server;
    server.ServeSmtp(options);
    server.Start();
    auto smtp = Client();
    ASSERT_EQ(smtp->Open("127.0.0.1", server.Port()), 220);
    EXPECT_EQ(smtp->Helo(), 250);
    EXPECT_EQ(smtp->Mail("me@example.org"), 250);
    EXPECT_EQ(smtp->Rcpt("you@example.org"), 250);
    // One refused recipient does not end the transaction: DATA is still accepted for the other,
    // and the refused address is missing from the record.
    EXPECT_EQ(smtp->Rcpt("nobody@example.org"), 550);
    EXPECT_EQ(smtp->Data(), 354);
    EXPECT_EQ(smtp->SendData("Subject: hi\r\n\r\n.hello\r\n"), 250);
    EXPECT_EQ(smtp->Quit(), 221);
    server.Finish();
    auto messages = server.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].from, "me@example.org");
    EXPECT_EQ(messages[0].recipients, (std::vector<std::string>{"you@example.org"}));
    EXPECT_EQ(messages[0].data, "Subject: hi\r\n\r\n.hello\r\n");
    // Helo() chooses the host name itself here, so only the start of the line can be compared.
    EXPECT_EQ(server.Lines().front().rfind("HELO ", 0), 0u);
}

// A client on a transport that takes time on a fake clock, past the 354.
struct TimedSession {
    // Declared before smtp, and so destroyed after it, because the transport inside the client
    // works with this clock.
    FakeClock clock;
    // Borrowed: the client owns the transport, and this pointer lets a test set the pace and read
    // what was written.
    TimedTransport* wire = nullptr;
    std::unique_ptr<CSmtpClient> smtp;

    // Leaves the session just past the 354, so the given chunks answer the data itself. A chunk is
    // a delay and the bytes that come after it.
    explicit TimedSession(std::deque<TimedTransport::Chunk> replies_after_data) {
        auto transport = std::make_unique<TimedTransport>(clock);
        wire = transport.get();
        wire->replies = {{0ms, "220 hi\r\n"}, {0ms, "354 go\r\n"}};
        wire->replies.insert(wire->replies.end(), replies_after_data.begin(), replies_after_data.end());
        smtp = std::make_unique<CSmtpClient>(std::move(transport));
        // Set before Open, so that all limits are measured on the fake clock.
        smtp->SetClock(clock.Function());
        // ASSERT cannot be used in a constructor, since it returns from the function.
        EXPECT_EQ(smtp->Open("smtp.example"), 220);
        EXPECT_EQ(smtp->Data(), 354);
    }
};

// At the default figures 1 MiB of text may take 60 s + 1 MiB / 16 KiB/s =
// 124 s, and no 64 KiB piece of it more than the reply limit of 60 s.
TEST(SmtpClient, DataMustGoAtTheMinimumRate) {
    struct Case {
        const char* label;
        std::chrono::milliseconds per_kib;  // the server's pace
        int code;
        std::chrono::milliseconds elapsed;  // when it failed
    };
    // For 1024 KiB, 111 ms each make about 114 s, below the 124 s allowed. 125 ms make 128 s, too
    // long as a whole although a 64 KiB piece takes only 8 s. At 1000 ms the first piece would
    // need 64 s and fails at 60.
    const Case cases[] = {
        {"9 KiB/s", 111ms, 250, {}},
        {"8 KiB/s: each piece in time, the whole too slow", 125ms, 0, 124s},
        {"a piece slower than the reply limit", 1000ms, 0, 60s},
    };
    std::string text;
    // 1022 letters and CRLF are 1024 bytes, and 1024 such lines make exactly 1 MiB.
    for (int i = 0; i < 1024; ++i) text += std::string(1022, 'x') + "\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TimedSession session({{0ms, "250 ok\r\n"}});
        session.wire->write_time_per_kib = c.per_kib;
        // Read after the session is set up, so that only SendData is measured.
        const auto start = session.clock.now;
        EXPECT_EQ(session.smtp->SendData(text), c.code);
        if (c.code == 0) {
            EXPECT_EQ(session.smtp->LastError(), CProtocolClient::kErrTimedOut);
            // The client has to stop at the limit itself and not when the slow write would have
            // ended: 124 s and not 128 s.
            EXPECT_EQ(session.clock.now - start, c.elapsed);
            EXPECT_FALSE(session.smtp->IsOpen());
        } else {
            // The 3 is the closing dot line with its CRLF. The text already ends in CRLF and has
            // no leading dots, so nothing else is added.
            EXPECT_EQ(session.wire->written.size(), std::string("DATA\r\n").size() + text.size() + 3);
        }
    }
}

TEST(SmtpClient, FinalReplyHasALimitOfItsOwn) {
    struct Case {
        const char* label;
        std::chrono::milliseconds set;  // 0: the default
        std::deque<TimedTransport::Chunk> reply;
        int code;
        std::chrono::milliseconds elapsed;
    };
    // An empty list of replies means silence. In the last row each line comes 50 s after the one
    // before, within 90 s, but the second would arrive at 100 s: the limit must not start again
    // with each line.
    const Case cases[] = {
        {"default: 9 minutes are fine", 0ms, {{9min, "250 ok\r\n"}}, 250, 9min},
        {"default: silence ends at 10 minutes", 0ms, {}, 0, 10min},
        {"set: silence ends there", 90s, {{100s, "250 ok\r\n"}}, 0, 90s},
        // A long reply trickles in: one limit for all its lines.
        {"set: for the whole reply", 90s, {{50s, "250-first\r\n"}, {50s, "250 last\r\n"}}, 0, 90s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TimedSession session(c.reply);
        if (c.set.count() > 0) session.smtp->SetFinalReplyTimeout(c.set);
        const auto start = session.clock.now;
        EXPECT_EQ(session.smtp->SendData("x\r\n"), c.code);
        EXPECT_EQ(session.clock.now - start, c.elapsed);
    }
}

TEST(SmtpClient, EhloExtensions) {
    struct Case {
        const char* label;
        std::string reply;
        // The lines after the greeting line, without code and outer blanks; letter case and inner
        // blanks stay as sent.
        std::vector<std::string> extensions;
        // In upper case, each name once, in the order first seen across both forms of the AUTH
        // line.
        std::vector<std::string> mechanisms;
    };
    const Case cases[] = {
        {"multi-line", "250-mail.example greets you\r\n250-SIZE 10240000\r\n250-STARTTLS\r\n250 AUTH PLAIN LOGIN\r\n",
         {"SIZE 10240000", "STARTTLS", "AUTH PLAIN LOGIN"}, {"PLAIN", "LOGIN"}},
        {"old AUTH= form beside the new, each mechanism once",
         "250-mail.example\r\n250-AUTH LOGIN PLAIN CRAM-MD5\r\n250-AUTH=LOGIN PLAIN\r\n250 8BITMIME\r\n",
         {"AUTH LOGIN PLAIN CRAM-MD5", "AUTH=LOGIN PLAIN", "8BITMIME"}, {"LOGIN", "PLAIN", "CRAM-MD5"}},
        {"letter case and blanks", "250-mail.example\r\n250-auth  plain\r\n250 starttls \r\n",
         {"auth  plain", "starttls"}, {"PLAIN"}},
        {"a greeting alone", "250 mail.example\r\n", {}, {}},
        {"a line with the code alone", "250-mail.example\r\n250\r\n", {}, {}},
        {"refused", "502 5.5.2 command not recognized\r\n", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeMailServer server;
        server.Send("220 ready\r\n").Expect("EHLO me").Send(c.reply);
        server.Start();
        auto smtp = Client();
        ASSERT_EQ(smtp->Open("127.0.0.1", server.Port()), 220);
        // The result is not checked here, because the refused case gives 502 and the others 250.
        smtp->Ehlo("me");
        EXPECT_EQ(smtp->Extensions(), c.extensions);
        EXPECT_EQ(smtp->AuthMechanisms(), c.mechanisms);
        // In these cases a mechanism is listed just when there is an AUTH line, so both answers
        // must agree, for the "AUTH=" form and for lower case too.
        EXPECT_EQ(smtp->HasExtension("auth"), !c.mechanisms.empty());
        smtp.reset();
        server.Finish();
    }
}

TEST(SmtpClient, HasExtensionComparesWholeKeywords) {
    FakeMailServer server;
    server.Send("220 ready\r\n")
        .Expect("EHLO me")
        .Send("250-mail.example\r\n250-SIZE 1000\r\n250-STARTTLS\r\n250 AUTH=PLAIN\r\n")
        .Reply("HELO me", "250 mail.example");
    server.Start();
    auto smtp = Client();
    ASSERT_EQ(smtp->Open("127.0.0.1", server.Port()), 220);
    ASSERT_EQ(smtp->Ehlo("me"), 250);
    EXPECT_TRUE(smtp->HasExtension("size"));
    EXPECT_TRUE(smtp->HasExtension("StartTLS"));
    // The "=" ends the keyword as a blank does, so "AUTH=PLAIN" counts as AUTH.
    EXPECT_TRUE(smtp->HasExtension("AUTH"));
    EXPECT_FALSE(smtp->HasExtension("SIZ"));
    // A keyword is compared without its parameters, so a name that includes them finds nothing.
    EXPECT_FALSE(smtp->HasExtension("SIZE 1000"));
    EXPECT_FALSE(smtp->HasExtension("mail.example")) << "the greeting line is no extension";
    // HELO has no extensions: none from before stay.
    EXPECT_EQ(smtp->Helo("me"), 250);
    EXPECT_FALSE(smtp->HasExtension("STARTTLS"));
    smtp.reset();
    server.Finish();
}

// base64 of "\0ann\0secret", of "ann" and of "secret".
const std::string kPlain = "AGFubgBzZWNyZXQ=";

TEST(SmtpClient, AuthExchanges) {
    struct Case {
        const char* label;
        // Auth chooses the mechanism from this line, which is why the test sends EHLO first. PLAIN
        // is taken before LOGIN in whatever order they come.
        std::string offered;  // the EHLO line after the greeting line
        std::function<void(FakeMailServer&)> script;
        int code;
        std::string response;
    };
    const Case cases[] = {
        {"plain in one line", "AUTH PLAIN LOGIN",
         [](FakeMailServer& s) { s.Reply("AUTH PLAIN " + kPlain, "235 2.7.0 ok"); }, 235, "235 2.7.0 ok"},
        {"plain preferred whatever the order", "AUTH LOGIN PLAIN",
         [](FakeMailServer& s) { s.Reply("AUTH PLAIN " + kPlain, "235 ok"); }, 235, "235 ok"},
        {"plain asked for again", "AUTH PLAIN",
         [](FakeMailServer& s) { s.Reply("AUTH PLAIN " + kPlain, "334 ").Reply(kPlain, "235 ok"); }, 235, "235 ok"},
        {"login", "AUTH LOGIN",
         [](FakeMailServer& s) {
             // LOGIN sends the name and the password as two separate lines, each only after a 334.
             s.Reply("AUTH LOGIN", "334 VXNlcm5hbWU6").Reply("YW5u", "334 UGFzc3dvcmQ6").Reply("c2VjcmV0", "235 ok");
         },
         235, "235 ok"},
        {"login refused at the user name", "AUTH=LOGIN",
         [](FakeMailServer& s) { s.Reply("AUTH LOGIN", "334 VXNlcm5hbWU6").Reply("YW5u", "535 5.7.8 no"); }, 535,
         "535 5.7.8 no"},
        {"wrong password", "AUTH PLAIN",
         [](FakeMailServer& s) { s.Reply("AUTH PLAIN " + kPlain, "535 5.7.8 Authentication credentials invalid"); },
         535, "535 5.7.8 Authentication credentials invalid"},
        // More questions than the mechanism has: called off.
        {"endless questions", "AUTH PLAIN",
         [](FakeMailServer& s) {
             // PLAIN has a single answer to give. A second 334 gets "*", which cancels the
             // exchange in SMTP, and the server's reply to that is the result.
             s.Reply("AUTH PLAIN " + kPlain, "334 ").Reply(kPlain, "334 ").Reply("*", "501 5.7.0 cancelled");
         },
         501, "501 5.7.0 cancelled"},
        // A server that quotes what it got must not bring the secret back.
        {"server quotes the credentials", "AUTH PLAIN",
         [](FakeMailServer& s) {
             // Response() must show **** both for the encoded line and for the password in clear;
             // the user name may stay.
             s.Reply("AUTH PLAIN " + kPlain, "501 5.5.2 cannot decode " + kPlain + " (\"ann\" \"secret\")");
         },
         501, "501 5.5.2 cannot decode **** (\"ann\" \"****\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeMailServer server;
        server.Send("220 ready\r\n").Expect("EHLO me").Send("250-mail.example\r\n250 " + c.offered + "\r\n");
        c.script(server);
        server.Start();
        auto smtp = Client();
        ASSERT_EQ(smtp->Open("127.0.0.1", server.Port()), 220);
        ASSERT_EQ(smtp->Ehlo("me"), 250);
        EXPECT_EQ(smtp->Auth("ann", "secret"), c.code);
        EXPECT_EQ(smtp->Response(), c.response);
        // A refused login is still a complete exchange: the code tells the caller, and no error is
        // set.
        EXPECT_EQ(smtp->LastError(), CProtocolClient::kErrNoError);
        smtp.reset();
        server.Finish();
    }
}

TEST(SmtpClient, AuthWithoutAMechanismWeKnow) {
    // One server offers only mechanisms the client does not have, the other no AUTH line at all;
    // both must end alike.
    for (const char* offered : {"250 AUTH CRAM-MD5 XOAUTH2", "250 8BITMIME"}) {
        SCOPED_TRACE(offered);
        FakeMailServer server;
        server.Send("220 ready\r\n").Expect("EHLO me").Send("250-mail.example\r\n" + std::string(offered) + "\r\n");
        server.Start();
        auto smtp = Client();
        ASSERT_EQ(smtp->Open("127.0.0.1", server.Port()), 220);
        ASSERT_EQ(smtp->Ehlo("me"), 250);
        EXPECT_EQ(smtp->Auth("ann", "secret"), 0);
        EXPECT_EQ(smtp->LastError(), CProtocolClient::kErrLogin);
        EXPECT_STREQ(smtp->LastErrorStr(), "cannot log in: the server offers no password login we know");
        EXPECT_FALSE(smtp->IsOpen());
        server.Finish();
        // Nothing follows EHLO, not even QUIT: the client closes without having sent any part of
        // the credentials.
        EXPECT_EQ(server.Lines(), (std::vector<std::string>{"EHLO me"}));
    }
}

// A plain TCP transport cannot do TLS: the yes of the server is no use.
TEST(SmtpClient, StartTlsOverPlainTcpFails) {
    FakeMailServer server;
    server.Send("220 ready\r\n")
        .Expect("EHLO me")
        .Send("250-mail.example\r\n250 STARTTLS\r\n")
        .Reply("STARTTLS", "220 go ahead");
    server.Start();
    auto smtp = Client();
    ASSERT_EQ(smtp->Open("127.0.0.1", server.Port()), 220);
    ASSERT_EQ(smtp->Ehlo("me"), 250);
    // After its 220 the server waits for a handshake, so there is no way back to plain text: the
    // client returns 0 and closes.
    EXPECT_EQ(smtp->StartTls(), 0);
    EXPECT_EQ(smtp->LastError(), CProtocolClient::kErrTls);
    EXPECT_FALSE(smtp->IsOpen());
    EXPECT_FALSE(smtp->IsTls());
    // The list from before STARTTLS must not outlive it, even when the upgrade fails.
    EXPECT_TRUE(smtp->Extensions().empty());
    server.Finish();
}

TEST(SmtpClient, DefaultTimeoutReachesNewClients) {
    // The default is shared by the whole process, so it is saved here and put back below;
    // otherwise later tests would run with 1234 ms.
    auto saved = CProtocolClient::DefaultTimeout();
    EXPECT_EQ(saved, std::chrono::milliseconds(60000));
    EXPECT_EQ(CSmtpClient().FinalReplyTimeout(), std::chrono::minutes(10));
    // Bytes per second, 16 KiB. Together with the 60 s above it gives the 124 s expected for 1 MiB
    // in DataMustGoAtTheMinimumRate, so a change here changes that test too.
    EXPECT_EQ(CSmtpClient().MinDataRate(), 16384u);
    CProtocolClient::SetDefaultTimeout(1234ms);
    EXPECT_EQ(CSmtpClient().Timeout(), 1234ms);
    CProtocolClient::SetDefaultTimeout(saved);
    EXPECT_EQ(CSmtpClient().Timeout(), saved);
}

}  // namespace
