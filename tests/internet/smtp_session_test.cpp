/*
 * Runs an SmtpSession against a scripted server and compares its answer with a table row: success
 * or not, the step it stopped at, the text for the user and the lines it wrote. A test puts
 * greeting and replies in a script, wraps that in a transport, hands the transport to a
 * CSmtpClient and opens the session on that client. The script is shared, so its log can be read
 * after the transport has been given away. Open has to succeed before the tests for sender and
 * recipient go on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "libs/internet/smtp_client.h"
#include "libs/internet/smtp_session.h"
#include "tests/support/memory_transport.h"

namespace {

using namespace std::chrono_literals;
using Step = ScriptTransport::Step;
using At = SmtpSession::Step;

// base64 of "\0ann\0secret", of "ann" and of "secret".
const std::string kPlain = "AGFubgBzZWNyZXQ=";
// LOGIN sends the name and the password on lines of their own, so each needs its own encoding;
// PLAIN packs both into one.
const std::string kUser64 = "YW5u";
const std::string kPass64 = "c2VjcmV0";

// The name after EHLO is the one the tests put in options.domain. Change both together, or the
// expected logs no longer match.
const std::string kEhloLine = "EHLO client.example";
// Offers STARTTLS but no AUTH, so a login can only come from what the second EHLO answers. The
// space after the last 250 ends the reply; a hyphen means another line follows.
const Step kEhloPlain{kEhloLine, "250-mail.example\r\n250-PIPELINING\r\n250-STARTTLS\r\n250 8BITMIME\r\n"};
const Step kStartTls{"STARTTLS", "220 2.0.0 Ready to start TLS\r\n"};
// Offers PLAIN and LOGIN together; the rows that use it with a user expect PLAIN to be taken.
const Step kEhloSecure{kEhloLine, "250-mail.example\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n"};
const Step kAuthPlain{"AUTH PLAIN " + kPlain, "235 2.7.0 Authentication successful\r\n"};
const Step kQuit{"QUIT", "221 bye\r\n"};

// One run of Open and what must come of it. Rows are filled by position, so the members with
// defaults stand last and most rows can leave them out. A row that sets implicit_tls has to write
// tls_fails before it, hence the "false, true" at the end of some rows.
struct Case {
    const char* label;
    Security security;
    std::string user;  // the password is always "secret"
    // Pairs of the line the client is expected to write and the server's reply to it.
    std::vector<Step> steps;
    bool ok;
    // The step that failed or, on success, the last one done: kLogin with a user, kHello without
    // one.
    At step;
    std::string problem;
    std::vector<std::string> log;  // what the client wrote, "<TLS>" where the handshake came
    // Makes the scripted handshake fail; the log then holds "<TLS failed>" instead of "<TLS>".
    bool tls_fails = false;
    // The transport counts as encrypted from the connect on, so no "<TLS>" shows up in the log.
    bool implicit_tls = false;
    std::string greeting = "220 mail.example ESMTP\r\n";
};

// The logs matter as much as the results. StartTlsThenLogin expects EHLO twice, because what was
// offered before the handshake no longer counts after it. StartTlsNotOffered has a server that
// offers AUTH in the clear, yet the log goes from EHLO straight to QUIT: the credentials stay
// unsent when the encryption asked for cannot be had.
const Case kCases[] = {
    // AUTH is offered only once the line is secure.
    {"StartTlsThenLogin", Security::kStartTls, "ann", {kEhloPlain, kStartTls, kEhloSecure, kAuthPlain}, true,
     At::kLogin, "", {kEhloLine, "STARTTLS", "<TLS>", kEhloLine, "AUTH PLAIN " + kPlain}},
    {"StartTlsWithoutLogin", Security::kStartTls, "", {kEhloPlain, kStartTls, kEhloSecure}, true, At::kHello, "",
     {kEhloLine, "STARTTLS", "<TLS>", kEhloLine}},
    {"StartTlsNotOffered", Security::kStartTls, "ann",
     {{kEhloLine, "250-mail.example\r\n250 AUTH PLAIN LOGIN\r\n"}, kQuit}, false, At::kStartTls,
     "The server does not offer STARTTLS.", {kEhloLine, "QUIT"}},
    {"StartTlsRefused", Security::kStartTls, "ann",
     {kEhloPlain, {"STARTTLS", "454 4.7.0 TLS not available due to temporary reason\r\n"}, kQuit}, false,
     At::kStartTls, "The server refused STARTTLS (454 4.7.0 TLS not available due to temporary reason).",
     {kEhloLine, "STARTTLS", "QUIT"}},
    {"HandshakeFails", Security::kStartTls, "ann", {kEhloPlain, kStartTls}, false, At::kStartTls,
     "The secure connection to the mail server mail.example failed (TLS error: certificate verify failed).",
     {kEhloLine, "STARTTLS", "<TLS failed>"}, true},
    // Forged replies sent right after the 220, in the clear, must not pass
    // for the EHLO answer on the secure line.
    {"BytesBeforeTheHandshakeAreDropped", Security::kStartTls, "ann",
     {kEhloPlain, {"STARTTLS", "220 go ahead\r\n250-forged\r\n250 8BITMIME\r\n"}, kEhloSecure, kAuthPlain}, true,
     At::kLogin, "", {kEhloLine, "STARTTLS", "<TLS>", kEhloLine, "AUTH PLAIN " + kPlain}},
    {"EhloRefusedSoNoStartTls", Security::kStartTls, "",
     {{kEhloLine, "502 5.5.2 Error: command not recognized\r\n"}, kQuit}, false, At::kStartTls,
     "The server does not offer STARTTLS.", {kEhloLine, "QUIT"}},
    {"EhloRefusedSoNoLogin", Security::kNone, "ann",
     {{kEhloLine, "500 unrecognized command\r\n"}, kQuit}, false, At::kLogin,
     "The server offers no password login we know.", {kEhloLine, "QUIT"}},
    {"HeloFallback", Security::kNone, "",
     {{kEhloLine, "502 5.5.2 Error: command not recognized\r\n"}, {"HELO client.example", "250 mail.example\r\n"}},
     true, At::kHello, "", {kEhloLine, "HELO client.example"}},
    {"HeloRefusedToo", Security::kNone, "",
     {{kEhloLine, "502 no\r\n"}, {"HELO client.example", "550 not you\r\n"}, kQuit}, false, At::kHello,
     "The mail server mail.example did not accept the greeting (HELO). It replied:\n\n550 not you",
     {kEhloLine, "HELO client.example", "QUIT"}},
    {"ImplicitTlsLogin", Security::kTls, "ann", {kEhloSecure, kAuthPlain}, true, At::kLogin, "",
     {kEhloLine, "AUTH PLAIN " + kPlain}, false, true},
    {"TlsAskedOverAPlainTransport", Security::kTls, "ann", {kQuit}, false, At::kConnect,
     "The connection to the mail server mail.example is not encrypted.", {"QUIT"}},
    {"WrongPassword", Security::kTls, "ann",
     {kEhloSecure, {"AUTH PLAIN " + kPlain, "535 5.7.8 Authentication credentials invalid\r\n"}, kQuit}, false,
     At::kLogin, "The server refused the user name or password (535 5.7.8 Authentication credentials invalid).",
     {kEhloLine, "AUTH PLAIN " + kPlain, "QUIT"}, false, true},
    {"LoginMechanismOldForm", Security::kTls, "ann",
     {{kEhloLine, "250-mail.example\r\n250 AUTH=LOGIN\r\n"},
      {"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"},
      {kUser64, "334 UGFzc3dvcmQ6\r\n"},
      {kPass64, "235 ok\r\n"}},
     true, At::kLogin, "", {kEhloLine, "AUTH LOGIN", kUser64, kPass64}, false, true},
    {"NoKnownMechanism", Security::kTls, "ann", {{kEhloLine, "250-mail.example\r\n250 AUTH CRAM-MD5 GSSAPI\r\n"}},
     false, At::kLogin, "The server offers no password login we know (AUTH CRAM-MD5 GSSAPI).", {kEhloLine}, false,
     true},
    {"NoAuthOffered", Security::kNone, "ann", {{kEhloLine, "250-mail.example\r\n250 8BITMIME\r\n"}}, false,
     At::kLogin, "The server offers no password login we know.", {kEhloLine}},
    // With no security asked for, the caller's choice stands.
    {"PlainLoginWhenNoneIsAsked", Security::kNone, "ann", {kEhloSecure, kAuthPlain}, true, At::kLogin, "",
     {kEhloLine, "AUTH PLAIN " + kPlain}},
    {"LoginNotAccepted", Security::kTls, "ann",
     {kEhloSecure, {"AUTH PLAIN " + kPlain, "454 4.7.0 Temporary authentication failure\r\n"}, kQuit}, false,
     At::kLogin, "The server did not accept the login (454 4.7.0 Temporary authentication failure).",
     {kEhloLine, "AUTH PLAIN " + kPlain, "QUIT"}, false, true},
    {"GreetingRefused", Security::kStartTls, "ann", {kQuit}, false, At::kGreeting,
     "The mail server mail.example did not accept the connection. It replied:\n\n554 5.3.2 no service",
     {"QUIT"}, false, false, "554 5.3.2 no service\r\n"},
    {"SilentAfterTheHandshake", Security::kStartTls, "ann", {kEhloPlain, kStartTls}, false, At::kHello,
     "The mail server mail.example gave no answer to the greeting (EHLO) (timed out).",
     {kEhloLine, "STARTTLS", "<TLS>", kEhloLine}},
};

// Failures name the case, not its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

// Empty on purpose: it only ties the Case type to the TEST_P below.
class SmtpSessionOpen : public testing::TestWithParam<Case> {};

TEST_P(SmtpSessionOpen, SecuresAndLogsInOrSaysWhyNot) {
    const Case& c = GetParam();
    // Kept here as well as in the transport, since the log is read after the run.
    auto script = std::make_shared<ScriptTransport::Script>();
    script->greeting = c.greeting;
    script->steps = c.steps;
    script->tlsFails = c.tls_fails;
    script->implicitTls = c.implicit_tls;
    CSmtpClient smtp(std::make_unique<ScriptTransport>(script));
    smtp.SetTimeout(1s);  // silence is answered at once
    // The session works on this client, so smtp can be asked below what state Open left it in. The
    // client is declared first and therefore outlives the session.
    SmtpSession session(smtp);
    SmtpSession::Options options;
    options.security = c.security;
    options.user = c.user;
    // Set even in rows without a user. Their logs hold no AUTH line, so it is the user name that
    // decides whether to log in.
    options.password = "secret";
    options.domain = "client.example";

    // The port is the same in every row, those with kTls included; how the line is secured follows
    // from options.security.
    const SmtpSession::Outcome outcome = session.Open("mail.example", CSmtpClient::kSubmissionPort, options);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.step, c.step);
    EXPECT_EQ(outcome.problem, c.problem);
    // Compares the whole log in order, so a line too many, such as a login sent too early, fails
    // the row as well.
    EXPECT_EQ(script->log, c.log);
    // A failed Open must leave the client closed, a successful one must leave it open for the
    // mail.
    EXPECT_EQ(smtp.IsOpen(), c.ok);
    EXPECT_EQ(session.LoggedIn(), c.ok && !c.user.empty());
    // Rows with kNone are left out because their line may stay in the clear, as in
    // PlainLoginWhenNoneIsAsked.
    if (c.ok && c.security != Security::kNone) EXPECT_TRUE(smtp.IsTls());
    // No trace of the password in what may be shown or written down.
    for (const std::string& text : {outcome.problem, outcome.response, std::string(smtp.LastErrorStr())}) {
        // Three searches are needed because the forms do not contain each other. In the PLAIN text
        // the password starts at byte 5, which is no multiple of 3, so its base64 differs from
        // that of the password alone.
        EXPECT_EQ(text.find("secret"), std::string::npos) << text;
        EXPECT_EQ(text.find(kPass64), std::string::npos) << text;
        EXPECT_EQ(text.find(kPlain), std::string::npos) << text;
    }
}

// The label becomes part of the test's name unchanged, so it may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Sessions, SmtpSessionOpen, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The same 530 reply has to be explained in two ways: as missing credentials before a login, in
// the server's own words after one.
TEST(SmtpSession, ServerThatWantsALoginSaysSo) {
    // Hides the table's Case inside this test; it needs no log and no step, as every row ends at
    // kMail.
    struct Case {
        const char* label;
        std::string user;
        std::vector<Step> steps;
        bool ok;
        std::string problem;
    };
    const Step mail{"MAIL FROM:<ann@example.org>", "530 5.7.0 Authentication required\r\n"};
    const Case cases[] = {
        {"no credentials given", "", {kEhloSecure, mail}, false,
         "The server requires a user name and password (530 5.7.0 Authentication required)."},
        // Logged in, yet refused: the server's own words, not a wrong hint.
        {"logged in", "ann", {kEhloSecure, kAuthPlain, mail}, false,
         "The mail server mail.example did not accept the sender ann@example.org. It replied:\n\n"
         "530 5.7.0 Authentication required"},
        {"accepted", "", {kEhloSecure, {"MAIL FROM:<ann@example.org>", "250 2.1.0 Ok\r\n"}}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto script = std::make_shared<ScriptTransport::Script>();
        script->greeting = "220 mail.example ESMTP\r\n";
        script->steps = c.steps;
        script->implicitTls = true;
        CSmtpClient smtp(std::make_unique<ScriptTransport>(script));
        SmtpSession session(smtp);
        SmtpSession::Options options{Security::kTls, c.user, "secret", "client.example"};
        // An ASSERT leaves the whole test, so the rows after a failed Open are not run.
        ASSERT_TRUE(session.Open("mail.example", CSmtpClient::kDefaultTlsPort, options).ok);
        const SmtpSession::Outcome outcome = session.Mail("ann@example.org");
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.step, At::kMail);
        EXPECT_EQ(outcome.problem, c.problem);
        EXPECT_EQ(outcome.code, c.ok ? 250 : 530);
        // The caller decides what comes next: QUIT, or the next message.
        EXPECT_TRUE(smtp.IsOpen());
    }
}

TEST(SmtpSession, RecipientRefusalNamesTheRecipient) {
    auto script = std::make_shared<ScriptTransport::Script>();
    script->greeting = "220 mail.example ESMTP\r\n";
    // There is no MAIL FROM here: the script answers RCPT right after EHLO, which is enough to
    // look at the recipient's reply alone.
    script->steps = {kEhloSecure, {"RCPT TO:<bob@example.org>", "550 5.1.1 no such user\r\n"},
                     {"RCPT TO:<carol@example.org>", "250 ok\r\n"}};
    CSmtpClient smtp(std::make_unique<ScriptTransport>(script));
    SmtpSession session(smtp);
    const SmtpSession::Options options{Security::kNone, "", "", "client.example"};
    ASSERT_TRUE(session.Open("mail.example", CSmtpClient::kDefaultPort, options).ok);
    const SmtpSession::Outcome refused = session.Rcpt("bob@example.org");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.step, At::kRcpt);
    EXPECT_EQ(refused.problem,
              "The mail server mail.example did not accept the recipient bob@example.org. It replied:\n\n"
              "550 5.1.1 no such user");
    // One refused recipient must not end the session; the next one is still asked for and
    // accepted.
    EXPECT_TRUE(session.Rcpt("carol@example.org").ok);
}

}  // namespace
