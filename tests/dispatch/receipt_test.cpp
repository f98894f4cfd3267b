// Print receipts: who gets one, once per message, to which envelope address,
// and what the flags of the record say afterwards. The printer here is one
// that no print server has, so nothing is drawn and the cover sheet is none.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/retrieval/command_responder.h"
#include "app/retrieval/mail_send.h"
#include "app/retrieval/print_dispatch.h"
#include "app/retrieval/print_receipt.h"
#include "libs/print/print.h"
#include "tests/dispatch/dispatch_fixture.h"
#include "tests/dispatch/smtp_account_cases.h"

namespace {

// Runs the receipt code against scripted SMTP servers on this machine and compares what is left
// afterwards: the mail or command lines the server took, the icons the tray went through, and the
// notes shown to the user. The address picker is tested alone first, then receipts through
// SendPrintReceipt, then PrintMessage, which must send none when printing failed. A test that has
// a server starts it, stores the station's settings with its port, sends, and calls Finish before
// it reads what arrived.
struct AddressCase {
    std::string from;
    // The length at which a From may have been cut: the rows about cutting pass 99, the others 0.
    std::size_t cutLimit;
    std::string address;  // "" for none
};

class ReplyAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ReplyAddressTest, IsTheFirstMailboxThatCanStandOnAnEnvelope) {
    EXPECT_EQ(ReplyAddress(GetParam().from, GetParam().cutLimit), GetParam().address) << GetParam().from;
}

// A stored From holds at most 99 bytes.
constexpr std::size_t kStoredFrom = FaxListEntry::kFromSize - 1;

// 87 letters and the 12 bytes of " <ann@exampl" make 99, exactly the limit, so the open address
// counts as cut and none is returned. "Ann <ann@examp" is just as open but only 14 bytes long, so
// nothing was lost and it is taken as it stands. In the NOTIFY=NEVER row the first closing bracket
// ends the address, which keeps the rest off the envelope; a line break inside the brackets
// rejects the mailbox altogether.
INSTANTIATE_TEST_SUITE_P(
    Senders, ReplyAddressTest,
    ::testing::Values(AddressCase{"Ann Example <ann@example.org>", 0, "ann@example.org"},
                      AddressCase{"\"Example, Ann\" <ann@example.org>", 0, "ann@example.org"},
                      AddressCase{"ann@example.org (Ann Example)", 0, "ann@example.org"},
                      AddressCase{"Ann <ann@example.org>, Bob <bob@example.org>", 0, "ann@example.org"},
                      AddressCase{"Ann Example", 0, ""}, AddressCase{"", 0, ""}, AddressCase{"<>", 0, ""},
                      AddressCase{"Ann <ann@example.org> NOTIFY=NEVER>", 0, "ann@example.org"},
                      AddressCase{"<ann@example.org\r\nRCPT TO:<x@y.z>>", 0, ""},
                      AddressCase{"Ann <@example.org>", 0, ""},
                      AddressCase{"Ann <ann@>", 0, ""},
                      // A stored From at its limit whose address runs to its end
                      // may have lost the address's tail; a closed one is whole.
                      AddressCase{std::string(87, 'n') + " <ann@exampl", kStoredFrom, ""},
                      AddressCase{std::string(87, 'n') + " ann@example.o", kStoredFrom, ""},
                      AddressCase{std::string(85, 'n') + " <ann@ex.org>", kStoredFrom, "ann@ex.org"},
                      AddressCase{"Ann <ann@examp", kStoredFrom, "ann@examp"}));

// Longer than a stored From: the stored one ends inside the address.
const std::string kLongName(90, 'n');

// Common ground of the receipt tests. Receipt reads account_ when it stores the settings, so a
// test that wants another account must set it before the call. The server stays in a member so
// that the test can look at its mail afterwards.
class ReceiptTest : public DispatchTest {
protected:
    // Sends the receipt for a piece of part 0 of a message from this sender
    // with this subject; the server expects the given number of sessions.
    void Receipt(const char* from, const char* subject, int sessions, const MessageOrigin* origin = nullptr,
                 FakeMailServer::SmtpOptions options = {}) {
        // With 0 sessions the server gets no SMTP script, since no receipt is expected to reach
        // it.
        server_ = std::make_unique<FakeMailServer>(sessions);
        if (sessions > 0)
            server_->ServeSmtp(std::move(options));
        server_->Start();
        // Comes after Start, because the settings need the port the running server listens on.
        StoreStation(server_->Port(), [&](Settings& s) { s.SetRealEmailAddress(account_.c_str()); });
        // The entry keeps at most 99 bytes of this sender, while the piece below is handed the
        // whole text. The tests with kLongName rely on that difference.
        entry_.SetFrom(from);
        entry_.SetSubject(subject);
        Print piece(nullptr, "office-laser", &entry_, "Mon, 1 Jun 2026 10:00:00 +0000", from, "print@example.org",
                    nullptr, nullptr, subject, "Hello\n", nullptr, 0);
        SendPrintReceipt(tray_, piece, origin);
        // Ends the server's side before a test reads Messages.
        server_->Finish();
    }

    std::string account_ = kStationAddress;
    std::unique_ptr<FakeMailServer> server_;
    FaxListEntry entry_;
};

// One sender and subject against one station account. The name becomes part of the test's name, so
// it must be unique and made of letters, digits or underscores.
struct ReceiptCase {
    const char* name;
    const char* from;
    const char* subject;
    const char* account;
    const char* recipient;  // nullptr: no receipt at all
};

// GoogleTest finds this by argument lookup and shows the case's name in its output instead of the
// bytes of the struct.
void PrintTo(const ReceiptCase& c, std::ostream* os) { *os << c.name; }

class ReceiptRuleTest : public ReceiptTest, public ::testing::WithParamInterface<ReceiptCase> {};

TEST_P(ReceiptRuleTest, GoesOnlyToAForeignSenderForAMessageThatIsNoReceipt) {
    const ReceiptCase& c = GetParam();
    // Must precede Receipt, which stores the account in the settings.
    account_ = c.account;
    // The expected recipient also decides the sessions: one for a receipt, none where it is
    // nullptr.
    Receipt(c.from, c.subject, c.recipient ? 1 : 0);
    if (!c.recipient) {
        // Not even the "Replying..." icon may appear: the decision against a receipt falls before
        // the tray is touched.
        EXPECT_TRUE(TrayChanges().empty());
        return;
    }
    ASSERT_EQ(server_->Messages().size(), 1u);
    // Compares the whole list, so a second recipient, such as Bob in the row with several
    // addresses, would fail the test.
    EXPECT_EQ(server_->Messages()[0].recipients, std::vector<std::string>{c.recipient});
}

INSTANTIATE_TEST_SUITE_P(
    Senders, ReceiptRuleTest,
    ::testing::Values(
        ReceiptCase{"DisplayName", "Ann Example <ann@example.org>", "Hello", kStationAddress, "ann@example.org"},
        ReceiptCase{"Comment", "ann@example.org (Ann)", "Hello", kStationAddress, "ann@example.org"},
        ReceiptCase{"CommaInDisplayName", "Example, Ann <ann@example.org>", "Hello", kStationAddress,
                    "ann@example.org"},
        ReceiptCase{"SeveralAddresses", "Ann <ann@example.org>, Bob <bob@example.org>", "Hello", kStationAddress,
                    "ann@example.org"},
        ReceiptCase{"OwnAddress", "Station <STATION@Example.org>", "Hello", kStationAddress, nullptr},
        ReceiptCase{"OwnAddressWithName", "station@example.org", "Hello", "Print Station <Station@example.org>",
                    nullptr},
        ReceiptCase{"ReceiptComingBack", "Ann <ann@example.org>", "[by Vellumo] re: Hello", kStationAddress, nullptr},
        ReceiptCase{"ReceiptInOtherCase", "Ann <ann@example.org>", "[BY VELLUMO] RE: Hello", kStationAddress,
                    nullptr},
        ReceiptCase{"ReplyToAReceipt", "Ann <ann@example.org>", "Re: [by Vellumo] re: Hello", kStationAddress,
                    "ann@example.org"},
        ReceiptCase{"NoAddress", "Ann Example", "Hello", kStationAddress, nullptr},
        ReceiptCase{"NoSender", "", "Hello", kStationAddress, nullptr}),
    [](const ::testing::TestParamInfo<ReceiptCase>& info) { return std::string(info.param.name); });

TEST_F(ReceiptTest, IsSentFromTheAccountWithTheReceiptSubject) {
    Receipt("Ann Example <ann@example.org>", "Quarterly report", 1);
    ASSERT_EQ(server_->Messages().size(), 1u);
    // The envelope carries the bare address; the "(by Vellumo)" comment belongs to the From header
    // alone.
    EXPECT_EQ(server_->Messages()[0].from, kStationAddress);
    ReceivedMail mail = ReadMail(server_->Messages()[0].data);
    EXPECT_EQ(mail.to, "ann@example.org");
    EXPECT_EQ(mail.from, std::string(kStationAddress) + " (by Vellumo)");
    EXPECT_EQ(mail.subject, "[by Vellumo] re: Quarterly report");
    // The printer could not be opened: no cover sheet, an empty receipt.
    EXPECT_EQ(mail.text, "");
    // The whole sequence is compared: the reply icon while sending, then back to idle, with no
    // error in between.
    EXPECT_EQ(TrayChanges(), (std::vector<RecordingTrayHost::Call>{Change(icon_id::kReply, "Replying..."),
                                                                   Change(icon_id::kIdle, "Vellumo")}));
}

TEST_F(ReceiptTest, ASubjectInjectingHeadersStaysOneLine) {
    // The line break would end the Subject header and turn the rest into a Bcc header of its own
    // if it were written out unchanged.
    Receipt("ann@example.org", "Hello\r\nBcc: victim@example.net", 1);
    ASSERT_EQ(server_->Messages().size(), 1u);
    EXPECT_EQ(server_->Messages()[0].recipients, std::vector<std::string>{"ann@example.org"});
    ReceivedMail mail = ReadMail(server_->Messages()[0].data);
    EXPECT_EQ(mail.bcc, "");
    // Looks for Bcc at the start of a line only, since the same words may remain as harmless text
    // within the subject.
    EXPECT_EQ(mail.headers.find("\nBcc:"), std::string::npos) << mail.headers;
}

TEST_F(ReceiptTest, AStoredSenderCutInsideItsAddressGetsNone) {
    const std::string from = kLongName + " <ann@example.org>";
    Receipt(from.c_str(), "Hello", 0);
    EXPECT_TRUE(TrayChanges().empty());
}

TEST_F(ReceiptTest, TheMessagesWholeFromServesWhereTheStoredOneWasCut) {
    const std::string from = kLongName + " <ann@example.org>";
    // The same 108 bytes, this time handed over as the message's own From. It takes the place of
    // the cut one in the entry, so the address is found whole.
    const MessageOrigin origin{from, ""};
    Receipt(from.c_str(), "Hello", 1, &origin);
    ASSERT_EQ(server_->Messages().size(), 1u);
    EXPECT_EQ(server_->Messages()[0].recipients, std::vector<std::string>{"ann@example.org"});
}

// A receipt that was not sent leaves the error showing and says why.
TEST_F(ReceiptTest, ARefusedRecipientIsReported) {
    // The second member of the options lists the recipients the server refuses. The session still
    // takes place, hence 1.
    Receipt("ann@example.org", "Hello", 1, nullptr, {{}, {"ann@example.org"}});
    EXPECT_TRUE(server_->Messages().empty());
    // The error icon comes last and is not followed by idle, so the failure stays visible.
    EXPECT_EQ(TrayChanges(), (std::vector<RecordingTrayHost::Call>{Change(icon_id::kReply, "Replying..."),
                                                                   Change(icon_id::kError, "SMTP Error")}));
    // One note holds the whole story: which receipt, which server, which recipient, and the
    // server's reply word for word after a blank line.
    EXPECT_EQ(host_.Notes(), std::vector<std::string>{"The print receipt to ann@example.org was not sent. The mail "
                                                      "server 127.0.0.1 did not accept the recipient ann@example.org. "
                                                      "It replied:\n\n550 no such user"});
}

TEST_F(ReceiptTest, AnUnreachableServerIsReported) {
    // A port where nothing listens, so the attempt fails while connecting and not in the SMTP
    // exchange.
    const uint16_t closed = ClosedPort();
    StoreStation(closed);
    entry_.SetFrom("ann@example.org");
    entry_.SetSubject("Hello");
    Print piece(nullptr, "office-laser", &entry_, nullptr, "ann@example.org", nullptr, nullptr, nullptr, "Hello",
                "Hello\n", nullptr, 0);
    SendPrintReceipt(tray_, piece);
    EXPECT_EQ(TrayChanges(), (std::vector<RecordingTrayHost::Call>{Change(icon_id::kReply, "Replying..."),
                                                                   Change(icon_id::kError, "SMTP Error")}));
    ASSERT_EQ(host_.Notes().size(), 1u);
    // Ends at the colon, because the system's own reason follows there and its wording varies.
    const std::string expected = "The print receipt to ann@example.org was not sent. Unable to connect to the mail "
                                 "server 127.0.0.1 on port " + std::to_string(closed) + ": ";
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(host_.Notes()[0].rfind(expected, 0), 0u) << host_.Notes()[0];
}

// The receipt with the accounts of providers.
class ReceiptAccountTest : public DispatchTest, public ::testing::WithParamInterface<SmtpAccountCase> {};

// Sends the same receipt through each provider account and expects either one mail and an idle
// tray, or the problem text of the case behind the receipt's own opening sentence.
TEST_P(ReceiptAccountTest, IsSentOrReportedWithTheReason) {
    const SmtpAccountCase& c = GetParam();
    // Leaves the test here when a TLS case has no certificates. It has to stand before the peer,
    // which is built from those certificate files.
    SKIP_WITHOUT_ACCOUNT_PEER(c);
    AccountPeer peer(c);
    // A failed ASSERT inside StoreAccount returns only from that helper; this wrapper stops the
    // test as well, before it sends with half the settings stored.
    ASSERT_NO_FATAL_FAILURE(StoreAccount(peer.Port(), c));
    FaxListEntry entry;
    entry.SetFrom("Ann Example <ann@example.org>");
    entry.SetSubject("Hello");
    Print piece(nullptr, "office-laser", &entry, nullptr, entry.GetFrom(), nullptr, nullptr, nullptr, "Hello",
                "Hello\n", nullptr, 0);
    SendPrintReceipt(tray_, piece);
    peer.Finish();
    if (c.sent) {
        // Only a plain peer keeps messages, so a TLS case marked as sent would fail here. The
        // cases marked sent all use plain peers.
        EXPECT_EQ(peer.Messages().size(), 1u);
        EXPECT_TRUE(host_.Notes().empty());
        EXPECT_EQ(TrayChanges(), (std::vector<RecordingTrayHost::Call>{Change(icon_id::kReply, "Replying..."),
                                                                       Change(icon_id::kIdle, "Vellumo")}));
        return;
    }
    EXPECT_TRUE(peer.Messages().empty());
    EXPECT_EQ(host_.Notes(), std::vector<std::string>{"The print receipt to ann@example.org was not sent. " + c.problem});
    // Also holds for the unknown security word, where nothing is sent at all: the attempt begins
    // with the reply icon and ends in the error.
    EXPECT_EQ(TrayChanges(), (std::vector<RecordingTrayHost::Call>{Change(icon_id::kReply, "Replying..."),
                                                                   Change(icon_id::kError, "SMTP Error")}));
}

// The table is shared by the paths that send mail, so a case added there runs here too.
INSTANTIATE_TEST_SUITE_P(Accounts, ReceiptAccountTest, ::testing::ValuesIn(SmtpAccountCases()), AccountCaseName);

TEST_F(ReceiptTest, OfflineNoReceiptIsSent) {
    // Names a library that does not exist. Together with the direct connection turned off below,
    // the station has no way to be online. The variable is set until the end of the test.
    ScopedEnv library("VELLUMO_DIALUP_LIBRARY", home_->Root().string() + "/no-such-library.so");
    server_ = std::make_unique<FakeMailServer>(0);
    server_->Start();
    StoreStation(server_->Port(), [](Settings& s) { s.SetDIALUPDirectConnection(0); });
    entry_.SetFrom("ann@example.org");
    entry_.SetSubject("Hello");
    SendPrintReceipt(tray_, entry_, "Cover\n");
    server_->Finish();
    // Being offline is no failure of the receipt: the tray shows neither an attempt nor an error.
    EXPECT_TRUE(TrayChanges().empty());
}

// The receipts of one check go over one connection; one the server refused
// leaves it clean for the next.
TEST_F(ReceiptTest, ReceiptsOfOneCheckShareOneConnection) {
    FakeMailServer::SmtpOptions options;
    options.refuse_rcpt = {"bob@example.org"};
    // One session for three receipts: the second and third have to travel over the connection the
    // first one opened.
    server_ = std::make_unique<FakeMailServer>(1);
    server_->ServeSmtp(options);
    server_->Start();
    StoreStation(server_->Port());
    {
        // The connection is shared while this object lives. Its block closes before Finish, so
        // that the QUIT counted below has gone out by then.
        SmtpReuse reuse;
        for (const char* from : {"ann@example.org", "bob@example.org", "cid@example.org"}) {
            FaxListEntry entry;
            entry.SetFrom(from);
            entry.SetSubject("Hello");
            SendPrintReceipt(tray_, entry, "Cover\n");
        }
    }
    server_->Finish();
    ASSERT_EQ(server_->Messages().size(), 2u);
    // Bob was refused, so the second mail taken is Cid's, and it carries no recipient left over
    // from Bob's attempt.
    EXPECT_EQ(server_->Messages()[1].recipients, std::vector<std::string>{"cid@example.org"});
    const std::vector<std::string> lines = server_->Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "QUIT"), 1) << ::testing::PrintToString(lines);
    // One RSET for three receipts: it clears the refused transaction, and the two accepted ones
    // need none.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "RSET"), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines.back(), "QUIT");
}

// Without an SMTP server a receipt has nowhere to go: a note, said once a
// check, and no problem.
TEST_F(ReceiptTest, WithoutAnSmtpServerItIsSkippedWithANoteOnce) {
    // With the server's name empty the port is of no use; 1 just fills the argument.
    StoreStation(1, [](Settings& s) { s.SetSMTPServer(""); });
    FaxListEntry entry;
    entry.SetFrom("Ann <ann@example.org>");
    entry.SetSubject("Hello");
    const unsigned before = tray_.ProblemCount();
    SendPrintReceipt(tray_, entry, "Cover\n");
    SendPrintReceipt(tray_, entry, "Cover\n");
    EXPECT_EQ(tray_.ProblemCount(), before);
    EXPECT_TRUE(TrayChanges().empty());
    // Two receipts were asked for, but the second finds its note already said.
    EXPECT_EQ(host_.Notes(), std::vector<std::string>{kNoSmtpServerNote});
    // Stands for the start of the next check. The host's list is not emptied by it, so the
    // repeated note makes 2 in all.
    tray_.ForgetNotes();
    SendPrintReceipt(tray_, entry, "Cover\n");
    EXPECT_EQ(host_.Notes().size(), 2u);
}

// A quoted local part is a mailbox like any other; one beyond ASCII goes
// only to a server that offers SMTPUTF8, and else is skipped with a note.
struct Utf8Case {
    const char* name;
    const char* from;
    bool offersUtf8;
    // The exact MAIL line the server must have received. It ends in SMTPUTF8 only where the
    // address needs it.
    const char* mailLine;  // nullptr: nothing sent
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class ReceiptAddressTest : public ReceiptTest, public ::testing::WithParamInterface<Utf8Case> {};

TEST_P(ReceiptAddressTest, ReachesEveryMailboxTheServerCanTake) {
    const Utf8Case& c = GetParam();
    FakeMailServer::SmtpOptions options;
    // Replaces the server's usual answer to EHLO by one of two lines; the dash after the first 250
    // says that another follows.
    if (c.offersUtf8)
        options.replies["EHLO"] = "250-fake.example\r\n250 SMTPUTF8";
    // One session even where nothing will be sent, because the client learns from the EHLO answer
    // whether SMTPUTF8 is offered.
    server_ = std::make_unique<FakeMailServer>(1);
    server_->ServeSmtp(options);
    server_->Start();
    // Chosen explicitly so that the client greets with EHLO. With no security stored it says HELO,
    // and a server announces its extensions only in answer to EHLO.
    StoreStation(server_->Port(), [](Settings& s) { s.SetSMTPSecurity("none"); });
    entry_.SetFrom(c.from);
    entry_.SetSubject("Hello");
    const unsigned before = tray_.ProblemCount();
    SendPrintReceipt(tray_, entry_, "Cover\n");
    server_->Finish();
    // Checked for both outcomes: a mailbox the server cannot take gives a note and is not counted
    // as a problem.
    EXPECT_EQ(tray_.ProblemCount(), before);
    if (!c.mailLine) {
        EXPECT_TRUE(server_->Messages().empty());
        ASSERT_EQ(host_.Notes().size(), 1u);
        EXPECT_NE(host_.Notes()[0].find("SMTPUTF8"), std::string::npos) << host_.Notes()[0];
        return;
    }
    ASSERT_EQ(server_->Messages().size(), 1u);
    const std::vector<std::string> lines = server_->Lines();
    // Whole lines are compared, so a quoted ASCII address whose MAIL line also asked for SMTPUTF8
    // would fail.
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(c.mailLine)), lines.end());
}

// The escapes \xc3\xb6 are the two UTF-8 bytes of one letter. A hex escape runs on while hex
// digits follow; here the r ends it, but a letter from a to f would need the literal to be split.
INSTANTIATE_TEST_SUITE_P(
    Senders, ReceiptAddressTest,
    ::testing::Values(
        Utf8Case{"QuotedLocalPart", "\"John Doe\"@example.org", false,
                 "MAIL FROM:<station@example.org>"},
        Utf8Case{"QuotedLocalPartInBrackets", "John <\"john.q\\\"doe\"@example.org>", false,
                 "MAIL FROM:<station@example.org>"},
        Utf8Case{"NonAsciiWithSmtpUtf8", "J\xc3\xb6rg <j\xc3\xb6rg@example.org>", true,
                 "MAIL FROM:<station@example.org> SMTPUTF8"},
        Utf8Case{"NonAsciiWithoutSmtpUtf8", "J\xc3\xb6rg <j\xc3\xb6rg@example.org>", false, nullptr}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

// Whole messages where nothing can be drawn.
const char kTwoParts[] =
    "From: Ann <ann@example.org>\r\n"
    "To: print@example.org\r\n"
    "Subject: Two parts\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "The text.\r\n"
    "--b1\r\n"
    "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAECAw==\r\n"
    "--b1--\r\n";

TEST_F(DispatchTest, WithoutAPrinterNameNothingIsPrintedAndTheCauseIsNamed) {
    FakeMailServer server(0);
    server.Start();
    StoreStation(server.Port(), [](Settings& s) { s.SetPrinter(""); });
    FaxListEntry entry;
    entry.SetFrom("Ann <ann@example.org>");
    entry.SetSubject("Two parts");
    std::unique_ptr<MultipartMessage> message = ParseMessage(kTwoParts);
    const PrintOutcome outcome = PrintMessage(nullptr, &entry, *message, tray_);
    server.Finish();
    // The message has two parts, yet the missing printer is reported once and not for each part.
    ASSERT_EQ(outcome.problems.size(), 1u);
    EXPECT_NE(outcome.problems[0].find("no printer is chosen"), std::string::npos) << outcome.problems[0];
    EXPECT_EQ(entry.GetPrinted(), 0);
    EXPECT_EQ(entry.GetReplied(), 0);
    EXPECT_TRUE(TrayChanges().empty());
}

// A printer no print server has: the message stays unprinted, gets no
// receipt, and the problem names the printer.
TEST_F(DispatchTest, APrinterThatCannotBeOpenedLeavesTheMessageUnprintedWithoutReceipt) {
    FakeMailServer server(0);
    server.Start();
    StoreStation(server.Port());
    FaxListEntry entry;
    entry.SetFrom("Ann <ann@example.org>");
    entry.SetSubject("Two parts");
    std::unique_ptr<MultipartMessage> message = ParseMessage(kTwoParts);
    const PrintOutcome outcome = PrintMessage(nullptr, &entry, *message, tray_);
    server.Finish();
    // An ASSERT, since back() on an empty vector in the next line would be undefined.
    ASSERT_FALSE(outcome.problems.empty());
    // Looks for the quoted subject, which tells the user which message is concerned.
    EXPECT_NE(outcome.problems.back().find("\"Two parts\""), std::string::npos) << outcome.problems.back();
    EXPECT_EQ(entry.GetPrinted(), 0);
    EXPECT_EQ(entry.GetReplied(), 0);
    EXPECT_TRUE(server.Messages().empty());
}

TEST_F(DispatchTest, APartLostForWantOfATemporaryFolderLeavesTheMessageUnprinted) {
    // Neither the runtime folder nor the shared one can hold a private folder.
    const std::string blocker = (home_->Root() / "not-a-folder").string();
    // A plain file where a folder is expected: nothing can be created below it, not even by root,
    // whom mere permissions would not stop.
    WriteFileBytes(blocker, "x");
    ScopedEnv runtime("XDG_RUNTIME_DIR", blocker);
    // Both variables are needed; with only the runtime folder blocked, the shared one would still
    // serve.
    ScopedEnv tmp("TMPDIR", blocker);
    FakeMailServer server(0);
    server.Start();
    StoreStation(server.Port());
    FaxListEntry entry;
    entry.SetFrom("Ann <ann@example.org>");
    entry.SetSubject("Two parts");
    std::unique_ptr<MultipartMessage> message = ParseMessage(kTwoParts);
    const PrintOutcome outcome = PrintMessage(nullptr, &entry, *message, tray_);
    server.Finish();
    EXPECT_FALSE(outcome.problems.empty());
    // A message that lost a part does not count as printed, so it gets no receipt either.
    EXPECT_EQ(entry.GetPrinted(), 0);
    EXPECT_EQ(entry.GetReplied(), 0);
}

}  // namespace
