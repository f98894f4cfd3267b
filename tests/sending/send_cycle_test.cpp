// The send cycle against the scripted SMTP server: what the server is told,
// what the tray shows, and what the user is told when a send fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/dialup_binding.h"
#include "app/sending/smtp_exchange.h"
#include "app/tray/tray_ids.h"
#include "libs/internet/message_with_attachments.h"
#include "tests/dispatch/smtp_account_cases.h"
#include "tests/sending/send_fixture.h"

namespace {

using Call = RecordingTrayHost::Call;

// Runs whole send cycles against a scripted mail server, with a scripted user in place of the
// window. Send takes the user's steps in order: after a failure the window is asked for again and
// the next step answers, so failing cases end with a cancel and return 0. The tests then compare
// three records: the lines the server received, the tray changes in order, and the problem text
// given to each showing of the window. The last part checks on its own how address fields become a
// list of recipients.
bool HasLine(const std::vector<std::string>& lines, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the start of the line, so "MAIL"
    // inside another command does not count.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// Tray changes are compared as whole sequences. A good send gives kSending then kIdle; a failed
// one ends on one of the two error icons, which tell a refused exchange from a failed connection.
const Call kSending{Call::kChange, icon_id::kSend, "Sending..."};
const Call kIdle{Call::kChange, icon_id::kIdle, "Vellumo"};
const Call kSmtpError{Call::kChange, icon_id::kError, "SMTP Error"};
const Call kConnectionError{Call::kChange, icon_id::kError, "Connection Error"};

class SendCycleTest : public SendTest {};

TEST_F(SendCycleTest, CancellingNeverConnects) {
    FakeMailServer server(0);
    server.Start();
    StoreStation(server.Port());
    EXPECT_EQ(Send({Cancel()}), 0);
    server.Finish();
    EXPECT_EQ(server.Connections(), 0);
    // The window was shown once, so the cancel came from the user and not from an earlier check.
    EXPECT_EQ(requests_.size(), 1u);
    EXPECT_TRUE(TrayChanges().empty());
}

TEST_F(SendCycleTest, NotOnlineTheWindowNeverOpens) {
    ScopedEnv library(kDialupLibraryVariable, (home_->Root() / "no-such-libdialup.so").string());
    StoreStation(ClosedPort(), [](Settings& s) {
        // With the direct connection off the dial-up library is needed, and the path set above has
        // none, so the send fails before any window opens.
        s.SetDIALUPDirectConnection(0);
        s.SetDIALUPPhonebookEntry("Provider");
    });
    EXPECT_EQ(Send({SendWith(To("ann@example.org"))}), 0);
    EXPECT_TRUE(requests_.empty());
    // The error appears without kSending before it, because no message had been written yet.
    EXPECT_EQ(TrayChanges(), std::vector<Call>{kConnectionError});
}

TEST_F(SendCycleTest, ADirectConnectionOpensTheWindowWithoutTheDialupLibrary) {
    // The same missing library as in the test above, but with the station's settings left as they
    // are the window opens and no error shows.
    ScopedEnv library(kDialupLibraryVariable, (home_->Root() / "no-such-libdialup.so").string());
    StoreStation(ClosedPort());
    EXPECT_EQ(Send({Cancel()}), 0);
    EXPECT_EQ(requests_.size(), 1u);
    EXPECT_TRUE(TrayChanges().empty());
}

TEST_F(SendCycleTest, ARefusedHeloSendsNoMailButQuits) {
    FakeMailServer server;
    server.Send("220 fake ready\r\n").ExpectPrefix("HELO ").Send("500 go away\r\n").Reply("QUIT", "221 bye");
    server.Start();
    StoreStation(server.Port());
    EXPECT_EQ(Send({SendWith(To("ann@example.org")), Cancel()}), 0);
    server.Finish();
    // The two lines are HELO and QUIT: a refused greeting still ends the session properly.
    EXPECT_EQ(server.Lines().size(), 2u);
    EXPECT_FALSE(HasLine(server.Lines(), "MAIL"));
    EXPECT_EQ(TrayChanges(), (std::vector<Call>{kSending, kSmtpError}));
    // One entry for each showing of the window. The first is empty, as nothing has failed yet;
    // entry 1 holds the reason shown after the failure.
    ASSERT_EQ(window_->problems.size(), 2u);
    EXPECT_NE(window_->problems[1].find("did not accept the greeting (HELO). It replied:\n\n500 go away"),
              std::string::npos)
        << window_->problems[1];
}

TEST_F(SendCycleTest, ARefusedRecipientStopsBeforeTheText) {
    FakeMailServer server;
    FakeMailServer::SmtpOptions options;
    options.refuse_rcpt = {"bob@example.org"};
    server.ServeSmtp(options);
    server.Start();
    StoreStation(server.Port());
    ComposeFields fields = To("ann@example.org, bob@example.org");
    // The cc address comes after the refused one, so its absence from the server's lines shows
    // that the sending stopped at bob.
    fields.cc = "carl@example.org";
    EXPECT_EQ(Send({SendWith(fields), Cancel()}), 0);
    server.Finish();
    EXPECT_TRUE(HasLine(server.Lines(), "RCPT TO:<ann@example.org>"));
    EXPECT_TRUE(HasLine(server.Lines(), "RCPT TO:<bob@example.org>"));
    EXPECT_FALSE(HasLine(server.Lines(), "RCPT TO:<carl@example.org>"));
    EXPECT_FALSE(HasLine(server.Lines(), "DATA"));
    EXPECT_TRUE(HasLine(server.Lines(), "QUIT"));
    // ann was accepted, but she gets no message either: one refused recipient stops the whole
    // send.
    EXPECT_TRUE(server.Messages().empty());
    EXPECT_EQ(TrayChanges(), (std::vector<Call>{kSending, kSmtpError}));
    EXPECT_NE(window_->problems[1].find("the recipient bob@example.org. It replied:\n\n550 no such user"),
              std::string::npos)
        << window_->problems[1];
}

TEST_F(SendCycleTest, EveryAddressOfToCcAndBccIsARecipientAndBccStaysHidden) {
    FakeMailServer server;
    server.ServeSmtp();
    server.Start();
    StoreStation(server.Port());
    ComposeFields fields = To("\"Example, Ann\" <ann@example.org>, Bob Builder <bob@example.org>");
    // The group form, a name with a colon and a closing semicolon, must yield its two members and
    // not the word "team".
    fields.cc = "team: carl@example.org, dora@example.org;";
    fields.bcc = "eve@example.org";
    EXPECT_EQ(Send({SendWith(fields)}), 1);
    server.Finish();
    ASSERT_EQ(server.Messages().size(), 1u);
    const FakeMailServer::SmtpMessage sent = server.Messages()[0];
    EXPECT_EQ(sent.from, kStationAddress);
    // Recipients keep the order To, cc, bcc, and the comma inside the quoted name does not split
    // the first address.
    EXPECT_EQ(sent.recipients, (std::vector<std::string>{"ann@example.org", "bob@example.org", "carl@example.org",
                                                         "dora@example.org", "eve@example.org"}));
    const ReceivedMail mail = ReadMail(sent.data);
    EXPECT_EQ(mail.to, fields.to);
    EXPECT_EQ(mail.bcc, "");
    // The whole message is searched, not just its bcc header, so the hidden address may not turn
    // up anywhere in it.
    EXPECT_EQ(sent.data.find("eve@example.org"), std::string::npos);
    EXPECT_EQ(TrayChanges(), (std::vector<Call>{kSending, kIdle}));
    EXPECT_EQ(window_->problems, std::vector<std::string>{""});
}

TEST_F(SendCycleTest, AFailedSendComesBackToTheWindowAndSendsOnceTheSettingsAreRight) {
    FakeMailServer server;
    server.ServeSmtp();
    server.Start();
    // The first attempt must fail to connect. The second step then stores the port of the running
    // server before it sends, so the cycle has to read the settings again for each attempt.
    const uint16_t closed = ClosedPort();
    StoreStation(closed);
    const ComposeFields fields = To("ann@example.org", "Second try\n");
    // The user reads the box, mends the server in the options, sends again.
    EXPECT_EQ(Send({SendWith(fields), SendWith(fields, [&] { StoreStation(server.Port()); })}), 1);
    server.Finish();
    ASSERT_EQ(window_->problems.size(), 2u);
    // Only the beginning is compared, up to the colon; what follows is the reason for the failure,
    // whose wording is left open.
    EXPECT_EQ(window_->problems[1].rfind("Unable to connect to the mail server 127.0.0.1 on port " +
                                             std::to_string(closed) + ": ",
                                         0),
              0u)
        << window_->problems[1];
    EXPECT_NE(window_->problems[1].find("press Send to try again"), std::string::npos);
    ASSERT_EQ(server.Messages().size(), 1u);
    EXPECT_EQ(ReadMail(server.Messages()[0].data).text, "Second try\n");
    // Both attempts show in the sequence, and the error of the first gives way to kSending once
    // the second begins.
    EXPECT_EQ(TrayChanges(), (std::vector<Call>{kSending, kConnectionError, kSending, kIdle}));
}

// The server refuses the text itself: the error stays on the tray rather
// than giving way to the idle icon, and the user hears why.
TEST_F(SendCycleTest, ARefusedTextLeavesTheErrorShowing) {
    FakeMailServer server;
    FakeMailServer::SmtpOptions options;
    // This replaces the server's answer to the finished text, so the recipients and DATA are
    // accepted before the refusal comes.
    options.replies["DATA-END"] = "554 5.7.1 message refused";
    server.ServeSmtp(options);
    server.Start();
    StoreStation(server.Port());
    EXPECT_EQ(Send({SendWith(To("ann@example.org")), Cancel()}), 0);
    server.Finish();
    EXPECT_TRUE(HasLine(server.Lines(), "QUIT"));
    EXPECT_EQ(TrayChanges(), (std::vector<Call>{kSending, kSmtpError}));
    EXPECT_NE(window_->problems[1].find("did not accept the message. It replied:\n\n554 5.7.1 message refused"),
              std::string::npos)
        << window_->problems[1];
}

TEST_F(SendCycleTest, ARecipientThatIsNoAddressIsNamedWithoutConnecting) {
    FakeMailServer server(0);
    server.Start();
    StoreStation(server.Port());
    ComposeFields fields = To("ann@example.org");
    // A name without an address. The good address in To does not save the send: it is refused as a
    // whole before any connection, and the tray does not change.
    fields.cc = "Ann Example";
    EXPECT_EQ(Send({SendWith(fields), Cancel()}), 0);
    server.Finish();
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_TRUE(TrayChanges().empty());
    EXPECT_EQ(window_->problems[1].rfind("\"Ann Example\" is not an e-mail address. Write addresses such as", 0), 0u)
        << window_->problems[1];
}

// The send cycle with the accounts of providers: the user's message goes,
// or the box says why and the tray shows the kind of error.
class SendAccountTest : public SendTest, public testing::WithParamInterface<SmtpAccountCase> {};

TEST_P(SendAccountTest, SendsOrTellsTheUserWhy) {
    const SmtpAccountCase& c = GetParam();
    SKIP_WITHOUT_ACCOUNT_PEER(c);
    AccountPeer peer(c);
    // A failed ASSERT inside StoreAccount would leave only that helper; this wrapper ends the test
    // as well, instead of sending with half-stored settings.
    ASSERT_NO_FATAL_FAILURE(StoreAccount(peer.Port(), c));
    // The cancel is there for the cases that fail. A message that is sent ends the cycle at the
    // first step.
    EXPECT_EQ(Send({SendWith(To(kAccountRecipient)), Cancel()}), c.sent ? 1 : 0);
    peer.Finish();
    if (c.sent) {
        ASSERT_EQ(peer.Messages().size(), 1u);
        EXPECT_EQ(ReadMail(peer.Messages()[0].data).to, kAccountRecipient);
        EXPECT_EQ(window_->problems, std::vector<std::string>{""});
        EXPECT_EQ(TrayChanges(), (std::vector<Call>{kSending, kIdle}));
        return;
    }
    EXPECT_TRUE(peer.Messages().empty());
    ASSERT_EQ(window_->problems.size(), 2u);
    // The case holds the start of the expected text, so the comparison is cut to its length.
    EXPECT_EQ(window_->problems[1].substr(0, c.problem.size()), c.problem);
    EXPECT_NE(window_->problems[1].find("press Send to try again"), std::string::npos);
    // The case also says whether the failure belongs to connecting, which decides between the two
    // error icons.
    EXPECT_EQ(TrayChanges(), (std::vector<Call>{kSending, c.connecting ? kConnectionError : kSmtpError}));
}

INSTANTIATE_TEST_SUITE_P(Accounts, SendAccountTest, testing::ValuesIn(SmtpAccountCases()), AccountCaseName);

struct EnvelopeCase {
    const char* name;
    const char* to;
    const char* cc;
    const char* bcc;
    std::vector<std::string> recipients;
    // Entries that cannot be used as an address, kept as written. The default lets a case leave
    // the list out when it expects none.
    std::vector<std::string> unusable = {};
};

void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.name; }

class EnvelopeTest : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeTest, HoldsEveryMailboxOnce) {
    MessageWithAttachments message;
    message.SetTo(GetParam().to);
    message.SetCc(GetParam().cc);
    message.SetBcc(GetParam().bcc);
    // Built straight from the message without a server, so these cases check the address parsing
    // alone.
    const Envelope envelope = EnvelopeOf(message);
    EXPECT_EQ(envelope.recipients, GetParam().recipients);
    EXPECT_EQ(envelope.unusable, GetParam().unusable);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, EnvelopeTest,
    testing::Values(
        EnvelopeCase{"TwoWithNames", "Ann Example <ann@x.org>, Bob <bob@x.org>", "", "", {"ann@x.org", "bob@x.org"}},
        EnvelopeCase{"CommaInAQuotedName", "\"Doe, J\" <jd@x.org>", "", "", {"jd@x.org"}},
        EnvelopeCase{"CommaInAPlainName", "Doe, John <jd@x.org>", "", "", {"jd@x.org"}},
        EnvelopeCase{"Semicolons", "a@x.org; b@x.org", "", "", {"a@x.org", "b@x.org"}},
        EnvelopeCase{"Group", "team: a@x.org, b@x.org;", "", "", {"a@x.org", "b@x.org"}},
        EnvelopeCase{"Comment", "ann@x.org (Ann)", "", "", {"ann@x.org"}},
        EnvelopeCase{"CcAndBccOnly", "", "c@x.org", "d@x.org", {"c@x.org", "d@x.org"}},
        EnvelopeCase{"SameMailboxTwice", "a@x.org", "A@X.org, c@x.org", "a@x.org", {"a@x.org", "c@x.org"}},
        EnvelopeCase{"ALocalName", "bob", "", "", {"bob"}},
        EnvelopeCase{"AName", "c@x.org", "Ann Example", "", {"c@x.org"}, {"Ann Example"}},
        EnvelopeCase{"EmptyBrackets", "<>", "", "", {}}),
    [](const testing::TestParamInfo<EnvelopeCase>& info) { return std::string(info.param.name); });

}  // namespace
