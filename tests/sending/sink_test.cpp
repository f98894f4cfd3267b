// The send cycle against the real SMTP sink of the test command (aiosmtpd):
// what arrives, envelope and text, for a new message, a reply and a forward.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "libs/internet/decode.h"
#include "tests/sending/send_fixture.h"
#include "tests/support/maildir.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = std::filesystem;

// An unset variable reads like an empty one; building a string from the null pointer of getenv
// would be undefined.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

class SinkTest : public SendTest {
protected:
    // Without the sink the test is skipped, but VELLUMO_REQUIRE_SERVICES=1 turns the skip into a
    // failure, so a run that is meant to have the services cannot pass by skipping everything.
    void SetUp() override {
        if (Env("VELLUMO_TEST_SMTP_PORT").empty() || Env("VELLUMO_TEST_SMTP_MAILDIR").empty()) {
            if (Env("VELLUMO_REQUIRE_SERVICES") == "1")
                FAIL() << "test services required but VELLUMO_TEST_SMTP_PORT/MAILDIR are not set";
            GTEST_SKIP() << "VELLUMO_TEST_SMTP_PORT/MAILDIR not set (scripts/services/smtp-sink)";
        }
        SendTest::SetUp();
        static std::atomic<int> counter{0};
        // The process id separates test programs running at once and the counter separates tests
        // in one program: process 4711 gives snd4711x0, then snd4711x1. The token goes into
        // addresses and subjects, and Arrived finds the message by it.
        token_ = "snd" + std::to_string(getpid()) + "x" + std::to_string(counter++);
        StoreStation(static_cast<uint16_t>(std::stoi(Env("VELLUMO_TEST_SMTP_PORT"))));
    }

    std::string Address(const std::string& who) const { return who + "-" + token_ + "@example.com"; }

    // The one message of this test in the sink, as stored there; the sink
    // has stored it before it answered the text.
    std::string Arrived() const {
        // EXPECT is used because ASSERT cannot leave a function that returns a value; with no
        // message found the caller gets an empty string.
        const std::vector<std::string> found = FilesHolding(MaildirFiles(Env("VELLUMO_TEST_SMTP_MAILDIR")), token_);
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? std::string() : found.front();
    }

    static std::string Header(const std::string& stored, const std::string& name) {
        CMessage message(stored);
        message.Parse();
        return message.Headers().FieldBody(name);
    }

    std::string token_;
};

TEST_F(SinkTest, ANewMessageArrivesWithEncodedHeadersAndItsTextInUtf8) {
    ComposeFields fields;
    fields.to = "J\xC3\xB6rg Example <" + Address("joerg") + ">";
    // The literal is split before the e because e is a hex digit and would otherwise be read as
    // part of the escape \x9F.
    fields.subject = "Gr\xC3\xBC\xC3\x9F" "e " + token_;
    // A line beginning with a dot is special in SMTP: the sender doubles the dot and the receiver
    // removes one. The comparison of the text below shows that it came through unchanged.
    fields.text = "Sch\xC3\xB6nen Tag!\n.a line with a dot\nBye\n";
    ASSERT_EQ(Send({SendWith(fields)}), 1);
    const std::string stored = Arrived();
    // The sink's Maildir handler adds X-MailFrom and X-RcptTo from the envelope, so these show
    // what was said in MAIL FROM and RCPT TO, not what the message's own headers claim.
    EXPECT_EQ(Header(stored, "X-MailFrom"), kStationAddress);
    EXPECT_EQ(Header(stored, "X-RcptTo"), Address("joerg"));
    const std::string head = stored.substr(0, stored.find("\n\n"));
    // Taken as unsigned char, because with a signed char the bytes from 0x80 up are negative and
    // would pass the check.
    for (unsigned char c : head)
        ASSERT_LT(c, 0x80) << "8-bit header byte:\n" << head;
    // "=?" opens an encoded word, the form in which non-ASCII header text travels.
    EXPECT_NE(head.find("=?"), std::string::npos) << head;
    const ReceivedMail mail = ReadMail(stored);
    EXPECT_EQ(mail.subject, fields.subject);
    EXPECT_EQ(mail.to, fields.to);
    EXPECT_EQ(mail.from, kStationAddress);
    EXPECT_EQ(mail.text, fields.text);
    EXPECT_NE(stored.find("charset=utf-8"), std::string::npos);
}

TEST_F(SinkTest, AReplyGoesToTheSenderWithRe) {
    SendRequest request;
    request.To = "Ann Example <" + Address("ann") + ">";
    request.Subject = "Quarterly report " + token_;
    // The fields start as the window would offer them for this request, which is where the
    // recipient and the RE: prefix come from; the test adds only the text.
    ComposeFields fields = StartFields(request).fields;
    fields.text = "Thanks, printed.\n";
    ASSERT_EQ(Send({SendWith(fields)}, request), 1);
    const std::string stored = Arrived();
    EXPECT_EQ(Header(stored, "X-RcptTo"), Address("ann"));
    const ReceivedMail mail = ReadMail(stored);
    EXPECT_EQ(mail.subject, "RE: Quarterly report " + token_);
    EXPECT_EQ(mail.to, request.To);
    EXPECT_EQ(mail.text, "Thanks, printed.\n");
}

TEST_F(SinkTest, AForwardCarriesTheStoredMessageAndAnotherFile) {
    const fs::path storedFile = home_->Root() / "messages" / "017.txt";
    WriteFileBytes(storedFile, Crlf("From: Ann <ann@example.org>\nSubject: Figures " + token_ +
                                    "\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
                                    "Content-Transfer-Encoding: 8bit\n\nQ1 10 \xE2\x82\xAC\n"));
    const fs::path other = home_->Root() / "files" / "notes and more.bin";
    std::string binary;
    // 7 has no factor in common with 256, so each run of 256 steps yields every byte value once,
    // including NUL, CR and LF, which a transfer as plain text would damage.
    for (int i = 0; i < 3000; ++i)
        binary += static_cast<char>(i * 7 % 256);
    WriteFileBytes(other, binary);
    SendRequest request{nullptr, "", "Figures " + token_, storedFile.string()};
    ComposeFields fields = StartFields(request).fields;
    fields.to = Address("bob");
    // The field already holds the stored message from StartFields; further files follow after a
    // semicolon. The second name contains spaces, so splitting at blanks would break it.
    fields.attach += " ; " + other.string();
    fields.text = "See the attached message.";
    ASSERT_EQ(Send({SendWith(fields)}, request), 1);

    const std::string stored = Arrived();
    EXPECT_EQ(Header(stored, "X-RcptTo"), Address("bob"));
    CMessage* parsed = CMessage::NewMessage(stored);
    parsed->Parse();
    MultipartMessage mail(parsed);
    EXPECT_EQ(mail.Subject(), "FW: Figures " + token_);
    // Part 0 is the text, part 1 the forwarded message and part 2 the other file.
    ASSERT_EQ(mail.NumberOfParts(), 3);
    MultipartBodyPart part;
    mail.BodyPart(1, part);
    EXPECT_EQ(part.TypeStr() + "/" + part.SubtypeStr(), "message/rfc822");
    // The attached message is named after its subject, not after its file 017.txt.
    EXPECT_EQ(part.ContentDispositionFileName(), "Figures " + token_ + ".eml");
    const ReceivedMail inner = ReadMail(part.Body());
    EXPECT_EQ(inner.subject, "Figures " + token_);
    EXPECT_EQ(inner.text, "Q1 10 \xE2\x82\xAC\n");
    mail.BodyPart(2, part);
    EXPECT_EQ(part.ContentDispositionFileName(), "notes and more.bin");
    EXPECT_EQ(cteDecodeBase64(part.Body()), binary);
}

TEST_F(SinkTest, CcAndBccAloneReachBothAndBccStaysHidden) {
    ComposeFields fields;
    fields.cc = Address("carl");
    fields.bcc = "Eve <" + Address("eve") + ">";
    fields.subject = "Minutes " + token_;
    fields.text = "Attached nothing.";
    ASSERT_EQ(Send({SendWith(fields)}), 1);
    const std::string stored = Arrived();
    // The envelope must name both recipients, although only one may show in the headers.
    EXPECT_EQ(Header(stored, "X-RcptTo"), Address("carl") + ", " + Address("eve"));
    const std::string head = stored.substr(0, stored.find("\n\n"));
    EXPECT_EQ(head.find("Bcc"), std::string::npos) << head;
    // The search is for the display name with its capital E. The address itself, eve-..., is in
    // the stored file anyway, in the sink's X-RcptTo line.
    EXPECT_EQ(stored.find("Eve"), std::string::npos);
    EXPECT_EQ(ReadMail(stored).to, "");
}

}  // namespace

// A provider's account: STARTTLS (587) or TLS from the first byte (465),
// and a login. The message arrives; a wrong password is named in the box
// and nothing is sent.
TEST_F(SinkTest, OverTlsWithALoginAsAtAProvider) {
    const std::string ca = Env("VELLUMO_TEST_CA_DIR");
    if (ca.empty() || Env("VELLUMO_TEST_SMTPS_PORT").empty() || Env("VELLUMO_TEST_SMTP_TLS_MAILDIR").empty()) {
        if (Env("VELLUMO_REQUIRE_SERVICES") == "1")
            FAIL() << "the TLS test services are required but not set";
        GTEST_SKIP() << "the TLS test services are not set";
    }
    // OpenSSL reads its trusted certificates from the file named here, so the test authority that
    // signed the server's certificate is accepted while this test runs.
    ScopedEnv trust("SSL_CERT_FILE", ca + "/ca.crt");
    struct Case {
        const char* security;
        const char* portVariable;
        std::string password;
        bool arrives;
    };
    const std::string right = Env("VELLUMO_TEST_SMTP_PASS");
    const Case cases[] = {
        {"starttls", "VELLUMO_TEST_SMTP_STARTTLS_PORT", right, true},
        {"tls", "VELLUMO_TEST_SMTPS_PORT", right, true},
        {"starttls", "VELLUMO_TEST_SMTP_STARTTLS_PORT", "wrong-" + right, false},
        {"tls", "VELLUMO_TEST_SMTPS_PORT", "wrong-" + right, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The number keeps cases with the same security apart: starttls0 is delivered and
        // starttls2 is refused. Without it the refused case would find the message of the
        // delivered one.
        const std::string tag = std::string(c.security) + std::to_string(n++) + token_;
        SCOPED_TRACE(tag);
        StoreStation(static_cast<uint16_t>(std::stoi(Env(c.portVariable))), [&](Settings& s) {
            s.SetSMTPSecurity(c.security);
            s.SetSMTPUserName(Env("VELLUMO_TEST_SMTP_USER").c_str());
            s.SetSMTPPassword(c.password.c_str());
        });
        ComposeFields fields;
        fields.to = Address("provider");
        fields.subject = "Over " + tag;
        fields.text = "Sent over TLS.\n";
        // After a refused login the window is shown again with the problem, and the Cancel step
        // ends the send there. A successful send never reaches that step.
        const int sent = Send({SendWith(fields), Cancel()});
        const std::vector<std::string> found =
            FilesHolding(MaildirFiles(Env("VELLUMO_TEST_SMTP_TLS_MAILDIR")), "Over " + tag);
        EXPECT_EQ(found.size(), c.arrives ? 1u : 0u);
        if (c.arrives) {
            EXPECT_EQ(sent, 1);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(Header(found[0], "X-RcptTo"), Address("provider"));
        } else {
            // back() on an empty vector is undefined, so this has to stop the test first.
            ASSERT_FALSE(window_->problems.empty());
            // 535 is the SMTP reply for failed authentication; the user is to see it in the text.
            EXPECT_NE(window_->problems.back().find("refused the user name or password (535"), std::string::npos)
                << window_->problems.back();
            // The text shown must not repeat the password that was tried.
            EXPECT_EQ(window_->problems.back().find(c.password), std::string::npos);
        }
    }
}
