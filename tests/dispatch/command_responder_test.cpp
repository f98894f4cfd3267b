// Remote commands: which subjects are commands, what each reply says and to
// whom it goes, and what the tray shows whatever the SMTP server answers.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/retrieval/command_responder.h"
#include "app/retrieval/print_receipt.h"
#include "tests/dispatch/dispatch_fixture.h"
#include "tests/dispatch/smtp_account_cases.h"

namespace {

struct SubjectCase {
    const char* subject;
    int32_t code;
};

class ParseCommandTest : public ::testing::TestWithParam<SubjectCase> {};

// The order of the command table decides, not the place in the subject: the row with SENDSTATUS
// before SENDPROGRAM expects kCommandSendProgram.
TEST_P(ParseCommandTest, FindsTheFirstCommandWordOfTheTable) {
    FaxListEntry entry;
    entry.SetSubject(GetParam().subject);
    EXPECT_EQ(CommandResponder(&entry).ParseCommand(), GetParam().code) << GetParam().subject;
}

// The rows fix how loose the match is: letter case, spaces and tabs do not matter and other words
// may stand around the command, but the colon is required, so "VELLUMO SENDSTATUS" is no command.
INSTANTIATE_TEST_SUITE_P(
    Subjects, ParseCommandTest,
    ::testing::Values(SubjectCase{"VELLUMO:SENDSTATUS", kCommandSendStatus},
                      SubjectCase{"vellumo:sendstatus", kCommandSendStatus},
                      SubjectCase{"V E L L U M O : S E N D\tS T A T U S", kCommandSendStatus},
                      SubjectCase{"Re: please Vellumo:SendDriver now", kCommandSendDriver},
                      SubjectCase{"VELLUMO:SENDSUPPORTEDPROGRAMS", kCommandSendSupportedPrograms},
                      SubjectCase{"VELLUMO:SENDSTATUS and VELLUMO:SENDPROGRAM", kCommandSendProgram},
                      SubjectCase{"vellumo:sendprogram", kCommandSendProgram},
                      SubjectCase{"VELLUMO SENDSTATUS", kNoCommand},
                      SubjectCase{"Quarterly report", kNoCommand},
                      SubjectCase{"", kNoCommand}));

class RespondTest : public DispatchTest {
protected:
    // Runs Respond for a message with this sender and subject against a
    // server that takes one session; gives Respond's result.
    int32_t RespondTo(const char* from, const char* subject, FakeMailServer::SmtpOptions options = {}) {
        server_.ServeSmtp(std::move(options));
        server_.Start();
        StoreStation(server_.Port());
        entry_.SetFrom(from);
        entry_.SetSubject(subject);
        int32_t result = CommandResponder(entry_).Respond(tray_);
        server_.Finish();
        return result;
    }

    // The tray calls of a reply that went well: the icon changes for the work and then goes back
    // to idle. A failed reply ends on the error icon instead, so comparing the whole list also
    // rules out an extra change.
    std::vector<RecordingTrayHost::Call> RespondingThenIdle() const {
        return {Change(icon_id::kForward, "Responding..."), Change(icon_id::kIdle, "Vellumo")};
    }

    FakeMailServer server_{1};
    // A member, so that a test can look at what Respond left in the entry after RespondTo has
    // returned.
    FaxListEntry entry_;
};

struct ReportCase {
    const char* subject;
    const char* replySubject;
    const char* verb;
    const char* line;  // the report's only line with the settings of StoreStation
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.subject; }

class ReportReplyTest : public RespondTest, public ::testing::WithParamInterface<ReportCase> {};

// The sender's display name is dropped and the bare address keeps its letter case, both as SMTP
// recipient and in the To header.
TEST_P(ReportReplyTest, GoesToTheSendersMailboxAndIsNotPrinted) {
    const ReportCase& c = GetParam();
    ASSERT_EQ(RespondTo("Ann Example <Ann@Example.org>", c.subject), 1);

    std::vector<FakeMailServer::SmtpMessage> sent = server_.Messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].from, kStationAddress);
    EXPECT_EQ(sent[0].recipients, std::vector<std::string>{"Ann@Example.org"});
    ReceivedMail mail = ReadMail(sent[0].data);
    EXPECT_EQ(mail.to, "Ann@Example.org");
    EXPECT_EQ(mail.from, kStationAddress);
    EXPECT_EQ(mail.subject, c.replySubject);
    const std::string opening = std::string("\n\n") + kStationName + " at " + kStationAddress + " " + c.verb + ":\n\n";
    EXPECT_EQ(mail.text.substr(0, opening.size()), opening) << mail.text;
    // The list of supported programs has no fixed single line, so its row carries nullptr and only
    // the opening is checked; the next test looks at the list itself.
    if (c.line) {
        EXPECT_EQ(mail.text.substr(opening.size()), c.line);
    }

    // Respond marks the entry neither as printed nor as replied. Its result of 1 alone tells the
    // caller that the mail has been dealt with.
    EXPECT_EQ(entry_.GetPrinted(), 0);
    EXPECT_EQ(entry_.GetReplied(), 0);
    EXPECT_EQ(TrayChanges(), RespondingThenIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ReportReplyTest,
    ::testing::Values(
        ReportCase{"VELLUMO:SENDDRIVER", "Vellumo: Requested printer driver", "is using", "Printer name: office-laser\n"},
        // No print server has the printer: its state text is empty.
        ReportCase{"vellumo: send status", "Vellumo: Requested printer status", "reports", "Printer status: \n"},
        ReportCase{"VELLUMO:SENDSUPPORTEDPROGRAMS", "Vellumo: Requested supported program list", "supports",
                   nullptr}));

TEST_F(RespondTest, TheFileTypeReportListsPrintableExtensions) {
    ASSERT_EQ(RespondTo("ann@example.org", "VELLUMO:SENDSUPPORTEDPROGRAMS"), 1);
    ASSERT_EQ(server_.Messages().size(), 1u);
    const std::string text = ReadMail(server_.Messages()[0].data).text;
    EXPECT_NE(text.find("File type: .pdf\n"), std::string::npos) << text;
    EXPECT_NE(text.find("File type: .txt\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("File type: .zip\n"), std::string::npos) << text;
}

TEST_F(RespondTest, WithQuickViewPlusEveryFileTypeCanBePrinted) {
    // This has to be stored before RespondTo, which both starts the server and runs the responder.
    // The whole text is compared below, so the general sentence must replace the list of file
    // types and not just be added to it.
    ASSERT_TRUE(platform::RegistrySetNumber(platform::HKEY_LOCAL_MACHINE,
                                            "SOFTWARE\\Inso\\Quick View Plus\\CurrentVersion", "InstallStatus", 1));
    ASSERT_EQ(RespondTo("ann@example.org", "VELLUMO:SENDSUPPORTEDPROGRAMS"), 1);
    ASSERT_EQ(server_.Messages().size(), 1u);
    EXPECT_EQ(ReadMail(server_.Messages()[0].data).text,
              std::string("\n\n") + kStationName + " at " + kStationAddress +
                  " supports:\n\nAll file types can be printed!\n");
}

// The envelope gets the bare address while the To header keeps the full text with the name. The
// requester appears only in the subject, since the body is empty.
TEST_F(RespondTest, TheProgramRequestGoesToTheRequestAddressAndNamesTheRequester) {
    StoreProgramRequestAddress("Program Requests <requests@vendor.example>");
    ASSERT_EQ(RespondTo("Ann Example <ann@example.org>", "VELLUMO:SENDPROGRAM"), 1);
    ASSERT_EQ(server_.Messages().size(), 1u);
    EXPECT_EQ(server_.Messages()[0].recipients, std::vector<std::string>{"requests@vendor.example"});
    ReceivedMail mail = ReadMail(server_.Messages()[0].data);
    EXPECT_EQ(mail.to, "Program Requests <requests@vendor.example>");
    EXPECT_EQ(mail.subject, "Vellumo to: Ann Example <ann@example.org>");
    EXPECT_EQ(mail.text, "");
}

// Nobody to send it to: it ends without a word and without a session.
TEST_F(DispatchTest, ACommandWithNobodyToAnswerEndsSilently) {
    // The first sender could be answered, but its command needs a request address and none is
    // stored; the second has no address at all. Either way the result is 1, so the command is not
    // left for printing.
    for (const char* from : {"Ann Example <ann@example.org>", "Ann Example"}) {
        // With no session to serve, the server stands for one that must not be contacted.
        FakeMailServer server(0);
        server.Start();
        StoreStation(server.Port());
        FaxListEntry entry;
        entry.SetFrom(from);
        // Without a request address, and without a sender to answer.
        entry.SetSubject(std::string(from).find('@') != std::string::npos ? "VELLUMO:SENDPROGRAM"
                                                                           : "VELLUMO:SENDDRIVER");
        EXPECT_EQ(CommandResponder(entry).Respond(tray_), 1) << from;
        server.Finish();
        EXPECT_TRUE(host_.Notes().empty()) << from;
        EXPECT_EQ(tray_.ProblemCount(), 0u) << from;
    }
}

// The From text becomes part of the Subject header, where a line end kept as it is would begin a
// header of its own.
TEST_F(RespondTest, ASenderTextInjectingHeadersStaysOneSubjectLine) {
    StoreProgramRequestAddress("requests@vendor.example");
    ASSERT_EQ(RespondTo("Ann <ann@example.org>\r\nBcc: victim@example.net", "VELLUMO:SENDPROGRAM"), 1);
    ASSERT_EQ(server_.Messages().size(), 1u);
    EXPECT_EQ(server_.Messages()[0].recipients, std::vector<std::string>{"requests@vendor.example"});
    ReceivedMail mail = ReadMail(server_.Messages()[0].data);
    EXPECT_EQ(mail.bcc, "");
    // The raw header block is searched too, for a line that begins with Bcc. The last check then
    // shows that the address was kept as subject text and not cut off.
    EXPECT_EQ(mail.headers.find("\nBcc:"), std::string::npos) << mail.headers;
    EXPECT_NE(mail.subject.find("victim@example.net"), std::string::npos);
}

TEST_F(RespondTest, OnlyTheFirstOfSeveralSenderAddressesGetsTheReply) {
    ASSERT_EQ(RespondTo("Ann <ann@example.org>, Bob <bob@example.org>", "VELLUMO:SENDDRIVER"), 1);
    ASSERT_EQ(server_.Messages().size(), 1u);
    EXPECT_EQ(server_.Messages()[0].recipients, std::vector<std::string>{"ann@example.org"});
}

TEST_F(DispatchTest, WithoutAnSmtpServerACommandIsNotAnsweredNorPrintedAndSaidOnce) {
    StoreStation(1, [](Settings& s) { s.SetSMTPServer(""); });
    FaxListEntry entry;
    entry.SetFrom("ann@example.org");
    entry.SetSubject("VELLUMO:SENDSTATUS");
    EXPECT_EQ(CommandResponder(entry).Respond(tray_), 1);
    // The second call shows that the note is given once and not for each command, while the result
    // stays 1 both times.
    EXPECT_EQ(CommandResponder(entry).Respond(tray_), 1);
    EXPECT_EQ(tray_.ProblemCount(), 0u);
    EXPECT_EQ(host_.Notes(), std::vector<std::string>{kNoSmtpServerNote});
}

// Refusals by the server do not stop the steps: each is made whatever came
// before, except that the text goes only after a recipient was taken and
// the server said 354, so it is never read as commands. The reply counts as
// made either way; one that did not reach its recipient is reported with
// the first refusal that explains it, the error left showing.
struct RefusalCase {
    const char* name;
    FakeMailServer::SmtpOptions options;
    // Independent of problem: in the DataEnd row the server keeps the message and yet answers 552,
    // so it is delivered here and reported to the user as well.
    bool delivered;       // this server takes the later steps all the same
    const char* problem;  // what the user is told; nullptr when delivered
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public RespondTest, public ::testing::WithParamInterface<RefusalCase> {};

// Respond gives 1 for each of these refusals, so the result does not tell whether the reply
// arrived. That shows only in the server's messages, the tray and the note.
TEST_P(RefusalTest, SendsNoTextAsCommandsAndReportsWhatWasNotSent) {
    const RefusalCase& c = GetParam();
    ASSERT_EQ(RespondTo("ann@example.org", "VELLUMO:SENDDRIVER", c.options), 1);
    EXPECT_EQ(server_.Messages().size(), c.delivered ? 1u : 0u);
    // Lines holds what the server read as commands, so a report line among them would mean that
    // the text was sent without a 354.
    if (!c.delivered) {
        for (const std::string& line : server_.Lines())
            EXPECT_EQ(line.find("Printer name"), std::string::npos) << line;
    }
    // back() needs at least one line, hence the ASSERT. QUIT must come last after every refusal,
    // which shows that the session was closed in order.
    ASSERT_FALSE(server_.Lines().empty());
    EXPECT_EQ(server_.Lines().back(), "QUIT");
    // A refused greeting or sender did not keep the reply from its recipient, so the user hears
    // nothing and the tray returns to idle.
    if (!c.problem) {
        EXPECT_EQ(TrayChanges(), RespondingThenIdle());
        EXPECT_TRUE(host_.Notes().empty());
        return;
    }
    // No change to idle may follow the error; otherwise the user would lose sight of it.
    EXPECT_EQ(TrayChanges(), (std::vector<RecordingTrayHost::Call>{Change(icon_id::kForward, "Responding..."),
                                                                   Change(icon_id::kError, "SMTP Error")}));
    EXPECT_EQ(host_.Notes(),
              std::vector<std::string>{std::string("The reply to the command mail \"VELLUMO:SENDDRIVER\" was not sent. ") +
                                       c.problem});
}

// In the options the first list gives the server's answer at a named step and the second the
// recipients it refuses. A step that is not listed gets no special answer.
INSTANTIATE_TEST_SUITE_P(
    Replies, RefusalTest,
    ::testing::Values(RefusalCase{"Greeting", {{{"GREETING", "554 go away"}}, {}}, true, nullptr},
                      RefusalCase{"Mail", {{{"MAIL", "550 sender refused"}}, {}}, true, nullptr},
                      RefusalCase{"Rcpt", {{}, {"ann@example.org"}}, false,
                                  "The mail server 127.0.0.1 did not accept the recipient ann@example.org. It "
                                  "replied:\n\n550 no such user"},
                      RefusalCase{"Data", {{{"DATA", "554 no data today"}}, {}}, false,
                                  "The mail server 127.0.0.1 did not accept the start of the message (DATA). It "
                                  "replied:\n\n554 no data today"},
                      RefusalCase{"DataEnd", {{{"DATA-END", "552 too big"}}, {}}, true,
                                  "The mail server 127.0.0.1 did not accept the message. It replied:\n\n552 too big"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The reply with the accounts of providers.
class RespondAccountTest : public DispatchTest, public ::testing::WithParamInterface<SmtpAccountCase> {};

TEST_P(RespondAccountTest, IsSentOrReportedWithTheReason) {
    const SmtpAccountCase& c = GetParam();
    SKIP_WITHOUT_ACCOUNT_PEER(c);
    AccountPeer peer(c);
    // An ASSERT inside StoreAccount leaves only that function; the macro around the call makes
    // this test stop as well, before it runs on half-stored settings.
    ASSERT_NO_FATAL_FAILURE(StoreAccount(peer.Port(), c));
    FaxListEntry entry;
    entry.SetFrom("Ann Example <ann@example.org>");
    entry.SetSubject("VELLUMO:SENDDRIVER");
    // The result is 1 whether or not the account lets the reply through; the two outcomes differ
    // only in the messages, notes and tray calls checked below.
    EXPECT_EQ(CommandResponder(entry).Respond(tray_), 1);
    peer.Finish();
    if (c.sent) {
        EXPECT_EQ(peer.Messages().size(), 1u);
        EXPECT_TRUE(host_.Notes().empty());
        EXPECT_EQ(TrayChanges(), (std::vector<RecordingTrayHost::Call>{Change(icon_id::kForward, "Responding..."),
                                                                       Change(icon_id::kIdle, "Vellumo")}));
        return;
    }
    EXPECT_TRUE(peer.Messages().empty());
    EXPECT_EQ(host_.Notes(),
              std::vector<std::string>{"The reply to the command mail \"VELLUMO:SENDDRIVER\" was not sent. " + c.problem});
    EXPECT_EQ(TrayChanges(), (std::vector<RecordingTrayHost::Call>{Change(icon_id::kForward, "Responding..."),
                                                                   Change(icon_id::kError, "SMTP Error")}));
}

INSTANTIATE_TEST_SUITE_P(Accounts, RespondAccountTest, ::testing::ValuesIn(SmtpAccountCases()), AccountCaseName);

// Answered as far as it could be: printing the command would not mend it.
TEST_F(DispatchTest, AnUnreachableServerStillCountsAsAnsweredAndIsReported) {
    // The port was bound and let go again, so nothing listens there and the connection is refused
    // at once instead of running into the time limit.
    const uint16_t closed = ClosedPort();
    StoreStation(closed);
    FaxListEntry entry;
    entry.SetFrom("ann@example.org");
    entry.SetSubject("VELLUMO:SENDSTATUS");
    EXPECT_EQ(CommandResponder(entry).Respond(tray_), 1);
    EXPECT_EQ(TrayChanges(), (std::vector<RecordingTrayHost::Call>{Change(icon_id::kForward, "Responding..."),
                                                                   Change(icon_id::kError, "SMTP Error")}));
    ASSERT_EQ(host_.Notes().size(), 1u);
    const std::string expected = "The reply to the command mail \"VELLUMO:SENDSTATUS\" was not sent. Unable to "
                                 "connect to the mail server 127.0.0.1 on port " + std::to_string(closed) + ": ";
    // Only the beginning is compared, because the reason after the last colon comes from the
    // system and its wording may differ. rfind with position 0 matches at the start or nowhere.
    EXPECT_EQ(host_.Notes()[0].rfind(expected, 0), 0u) << host_.Notes()[0];
}

// The result 0 hands the message on to printing. The tray still changes to "Responding..." and
// back, although the server, which takes no session, is never needed.
TEST_F(DispatchTest, AnOrdinaryMessageIsNotAnsweredButShowsResponding) {
    FakeMailServer server(0);
    server.Start();
    StoreStation(server.Port());
    FaxListEntry entry;
    entry.SetFrom("ann@example.org");
    entry.SetSubject("Minutes of the meeting");
    EXPECT_EQ(CommandResponder(entry).Respond(tray_), 0);
    server.Finish();
    EXPECT_EQ(TrayChanges(), (std::vector<RecordingTrayHost::Call>{Change(icon_id::kForward, "Responding..."),
                                                                   Change(icon_id::kIdle, "Vellumo")}));
}

TEST_F(DispatchTest, OfflineACommandIsNotAnsweredAndGoesOnToPrinting) {
    // The dial-up library is pointed at a file that does not exist, so with the direct connection
    // switched off below there is no way to get online.
    ScopedEnv library("VELLUMO_DIALUP_LIBRARY", home_->Root().string() + "/no-such-library.so");
    FakeMailServer server(0);
    server.Start();
    // This edit runs after the defaults of StoreStation and so overrides its direct connection.
    StoreStation(server.Port(), [](Settings& s) {
        s.SetDIALUPDirectConnection(0);
        s.SetDIALUPPhonebookEntry("Provider");
    });
    FaxListEntry entry;
    entry.SetFrom("ann@example.org");
    entry.SetSubject("VELLUMO:SENDSTATUS");
    // Unlike an unreachable server, which counts as answered with 1, being offline gives 0. The
    // tray stays untouched, so this is decided before "Responding..." would be shown.
    EXPECT_EQ(CommandResponder(entry).Respond(tray_), 0);
    server.Finish();
    EXPECT_TRUE(TrayChanges().empty());
}

}  // namespace
