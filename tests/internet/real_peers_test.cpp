// The mail library against real servers: dovecot for POP3 and aiosmtpd for
// SMTP, started by the test command (scripts/services). Without their
// variables these tests are skipped, unless VELLUMO_REQUIRE_SERVICES=1 says
// the services must be there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "libs/internet/address.h"
#include "libs/internet/decode.h"
#include "libs/internet/message_with_attachments.h"
#include "libs/internet/pop_client.h"
#include "libs/internet/smtp_client.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// An unset variable and one set to nothing look the same to the callers: both give "".
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Puts a blank before each name, so the result can follow "not set:" directly; an empty result
// means that all are there.
std::string Missing(std::initializer_list<const char*> names) {
    std::string missing;
    for (const char* name : names)
        if (Env(name).empty()) missing += std::string(" ") + name;
    return missing;
}

// Skips without the variables, or fails when the services are required.
#define NEED_SERVICES(...)                                                              \
    do {                                                                                \
        std::string missing = Missing({__VA_ARGS__});                                   \
        if (!missing.empty()) {                                                         \
            if (Env("VELLUMO_REQUIRE_SERVICES") == "1")                                 \
                FAIL() << "test services required but not set:" << missing;             \
            GTEST_SKIP() << "test services not set:" << missing;                        \
        }                                                                               \
    } while (0)

class RealPeer : public testing::Test {
protected:
    // Call it only after NEED_SERVICES has checked the name: std::stoi throws on an empty string.
    // The value must fit in 16 bits.
    static std::uint16_t Port(const char* name) { return static_cast<std::uint16_t>(std::stoi(Env(name))); }

    // A name for a maildir file that nothing else uses.
    static std::string UniqueName(const std::string& tag) {
        // Time and process id tell test runs apart, the counter tells names within one second of
        // one run apart, as in "100.vellumo42_0.eml" and "100.vellumo42_1.eml".
        static std::atomic<int> counter{0};
        return std::to_string(::time(nullptr)) + ".vellumo" + std::to_string(getpid()) + "_" +
               std::to_string(counter++) + "." + tag;
    }

    // Looks in both directories because a server may move a message from new to cur once it has
    // seen it. The order of the result is not defined.
    static std::vector<fs::path> MaildirFiles(const fs::path& maildir) {
        std::vector<fs::path> files;
        for (const char* sub : {"new", "cur"}) {
            // With an error code the iterator does not throw: a directory that cannot be opened
            // simply adds no files.
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(maildir / sub, error))
                if (entry.is_regular_file()) files.push_back(entry.path());
        }
        return files;
    }

    // Expects bare LF: "a\nb\n" becomes "a\r\nb\r\n", but a text that already has CRLF would get a
    // second CR.
    static std::string Crlf(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '\n') out += '\r';
            out += c;
        }
        return out;
    }

    // The caller of NewMessage owns the result, hence the unique_ptr, and the field is read only
    // after Parse.
    static std::string SubjectOf(const std::string& headers) {
        std::unique_ptr<CMessage> message(CMessage::NewMessage(headers));
        message->Parse();
        return message->Headers().FieldBody("Subject");
    }
};

TEST_F(RealPeer, DovecotServesStoredMessagesExactly) {
    // Must come first and stand directly in the test body, since both FAIL and GTEST_SKIP work by
    // returning from the function.
    NEED_SERVICES("VELLUMO_TEST_POP3_PORT", "VELLUMO_TEST_POP3_USER", "VELLUMO_TEST_POP3_PASS",
                  "VELLUMO_TEST_POP3_MAILDIR");
    const fs::path maildir = Env("VELLUMO_TEST_POP3_MAILDIR");
    // Deletes whatever is in the maildir, so it must belong to the tests alone. A leftover message
    // would upset the count of 2 and the check for an empty maildir at the end.
    for (const fs::path& old : MaildirFiles(maildir)) fs::remove(old);

    // Kept apart from the body because TOP with zero lines is compared with the headers alone.
    const std::string dots_headers = Crlf("From: Ann <ann@example.org>\nTo: vellumo@example.org\nSubject: dot lines\n"
                                          "Message-ID: <dots." + std::to_string(getpid()) + "@example.org>\n");
    // The lone "." would end the reply early if the server did not double leading dots, and the
    // client has to take the added dots off again.
    const std::string dots = dots_headers + Crlf("\n.leading dot line\n..two dots\n.\nend of text\n");
    // Every byte but NUL, CR and LF, in lines.
    std::string binary_body;
    // Values 1 to 255 without CR and LF are 253 bytes; with CRLF a line has 255, so the body has
    // 20 * 255 = 5100 bytes.
    for (int line = 0; line < 20; ++line) {
        for (int b = 1; b < 256; ++b)
            if (b != '\r' && b != '\n') binary_body += static_cast<char>(b);
        binary_body += "\r\n";
    }
    const std::string binary_headers = Crlf("From: bob@example.org\nSubject: eight bit\n");
    const std::string binary = binary_headers + "\r\n" + binary_body;
    // Both maps are keyed by subject, since the test does not rely on the order in which the
    // server numbers the two files. The keys must equal the Subject fields above.
    const std::map<std::string, std::string> sent = {{"dot lines", dots}, {"eight bit", binary}};
    const std::map<std::string, std::string> heads = {{"dot lines", dots_headers}, {"eight bit", binary_headers}};
    // The files have to be in place before the login, because a POP3 session works on the mailbox
    // as it was then.
    for (const auto& [subject, text] : sent) WriteFileBytes(maildir / "new" / UniqueName("eml"), text);

    CPopClient pop;
    pop.SetTimeout(10s);
    ASSERT_EQ(pop.Open("127.0.0.1", Port("VELLUMO_TEST_POP3_PORT")), '+') << pop.LastErrorStr();
    ASSERT_EQ(pop.User(Env("VELLUMO_TEST_POP3_USER").c_str()), '+');
    ASSERT_EQ(pop.Pass(Env("VELLUMO_TEST_POP3_PASS").c_str()), '+') << pop.SingleLineResponse();
    ASSERT_EQ(pop.Stat(), '+');
    ASSERT_EQ(pop.MessageCount(), 2) << pop.SingleLineResponse();

    std::map<std::string, int> numbers;
    for (int n = 1; n <= 2; ++n) {
        ASSERT_EQ(pop.Top(n, 0), '+');
        std::string subject = SubjectOf(pop.MultiLineResponse());
        // Stops at an unknown subject, where the at() below would throw.
        ASSERT_EQ(sent.count(subject), 1u) << pop.MultiLineResponse();
        // Even with zero body lines TOP sends the blank line that ends the headers, hence the
        // extra CRLF.
        EXPECT_EQ(pop.MultiLineResponse(), heads.at(subject) + "\r\n");
        numbers[subject] = n;
    }
    for (const auto& [subject, n] : numbers) {
        SCOPED_TRACE(subject);
        ASSERT_EQ(pop.Retr(n), '+');
        EXPECT_EQ(pop.MultiLineResponse(), sent.at(subject));
    }
    EXPECT_EQ(pop.Dele(numbers["dot lines"]), '+');
    EXPECT_EQ(pop.Quit(), '+');

    // The deletion counted at QUIT: one message is left.
    CPopClient again;
    again.SetTimeout(10s);
    ASSERT_EQ(again.Open("127.0.0.1", Port("VELLUMO_TEST_POP3_PORT")), '+');
    ASSERT_EQ(again.User(Env("VELLUMO_TEST_POP3_USER").c_str()), '+');
    ASSERT_EQ(again.Pass(Env("VELLUMO_TEST_POP3_PASS").c_str()), '+');
    ASSERT_EQ(again.Stat(), '+');
    EXPECT_EQ(again.MessageCount(), 1);
    // Message numbers are given anew in each session: the remaining message is number 1 now,
    // whatever it was before.
    ASSERT_EQ(again.Retr(1), '+');
    EXPECT_EQ(again.MultiLineResponse(), binary);
    EXPECT_EQ(again.Dele(1), '+');
    EXPECT_EQ(again.Quit(), '+');
    EXPECT_TRUE(MaildirFiles(maildir).empty());
}

TEST_F(RealPeer, DovecotRefusesAWrongPassword) {
    NEED_SERVICES("VELLUMO_TEST_POP3_PORT", "VELLUMO_TEST_POP3_USER");
    CPopClient pop;
    pop.SetTimeout(10s);
    ASSERT_EQ(pop.Open("127.0.0.1", Port("VELLUMO_TEST_POP3_PORT")), '+');
    EXPECT_EQ(pop.User(Env("VELLUMO_TEST_POP3_USER").c_str()), '+');
    // '-' and not 0: the server answered, so the connection stays open. STAT is then refused for
    // want of a login, while QUIT still works.
    EXPECT_EQ(pop.Pass("certainly-not-the-password"), '-');
    EXPECT_EQ(pop.SingleLineResponse().rfind("-ERR", 0), 0u) << pop.SingleLineResponse();
    EXPECT_EQ(pop.Stat(), '-');
    EXPECT_EQ(pop.Quit(), '+');
}

TEST_F(RealPeer, SinkReceivesAComposedMessageWhole) {
    NEED_SERVICES("VELLUMO_TEST_SMTP_PORT", "VELLUMO_TEST_SMTP_MAILDIR");
    TempHome home;
    std::string data;
    // As 7 is odd, 256 steps in a row reach every byte value once. The i / 256 term shifts each
    // block: i = 0 gives 0, i = 256 gives 1793 % 256 = 1.
    for (int i = 0; i < 3000; ++i) data += static_cast<char>((i * 7 + i / 256) % 256);
    std::string notes = "notes\n.a dot line\n..two\n.\nend\n";
    fs::path first = home.Root() / "data.bin";
    fs::path second = home.Root() / "Notiz f\xC3\xBCr dich.txt";
    WriteFileBytes(first, data);
    WriteFileBytes(second, notes);

    // Marks the message of this run, since the sink's maildir is not emptied and may hold others.
    const std::string token = "token-" + std::to_string(getpid()) + "-" + std::to_string(::time(nullptr));
    MessageWithAttachments message;
    message.SetAutomaticFields();
    message.SetDate(::time(nullptr));
    message.SetFrom("Vellumo Test <vellumo-test@example.org>");
    message.SetTo("Ann <ann@example.org>");
    message.SetCc("bob@example.org");
    message.SetBcc("carol@example.org");
    // The literal is split before the "e", which would otherwise be read as one more hex digit of
    // \x9F.
    message.SetSubject("Gr\xC3\xBC\xC3\x9F" "e " + token);
    message.SetText("Hello,\n.this line starts with a dot\n" + token + "\n");
    ASSERT_EQ(message.AttachBinaryFile(first.string()), 1);
    ASSERT_EQ(message.AttachBinaryFile(second.string()), 1);

    std::vector<std::string> recipients;
    // Bcc has to be read here too: its address reaches the server only through RCPT, as the stored
    // message must not show the field.
    for (const std::string& field : {message.To(), message.Cc(), message.Bcc()})
        for (const std::string& address : MailboxAddresses(field)) recipients.push_back(address);
    ASSERT_EQ(recipients, (std::vector<std::string>{"ann@example.org", "bob@example.org", "carol@example.org"}));

    CSmtpClient smtp;
    smtp.SetTimeout(10s);
    ASSERT_EQ(smtp.Open("127.0.0.1", Port("VELLUMO_TEST_SMTP_PORT")), 220) << smtp.LastErrorStr();
    EXPECT_STREQ(smtp.LastErrorStr(), "no error");
    ASSERT_EQ(smtp.Helo(), 250) << smtp.Response();
    ASSERT_EQ(smtp.Mail(message.From().c_str()), 250) << smtp.Response();
    for (const std::string& to : recipients) ASSERT_EQ(smtp.Rcpt(to.c_str()), 250) << smtp.Response();
    ASSERT_EQ(smtp.Data(), 354) << smtp.Response();
    ASSERT_EQ(smtp.SendData(message.AsString()), 250) << smtp.Response();
    EXPECT_EQ(smtp.Quit(), 221);

    // The sink stores the message before it answers 250.
    std::string stored;
    for (const fs::path& file : MaildirFiles(Env("VELLUMO_TEST_SMTP_MAILDIR"))) {
        std::string text = ReadFileBytes(file);
        if (text.find(token) != std::string::npos) stored = text;
    }
    ASSERT_FALSE(stored.empty()) << "message not in the sink's maildir";
    CMessage* parsed = CMessage::NewMessage(stored);
    parsed->Parse();
    MultipartMessage back(parsed);
    EXPECT_EQ(back.Subject(), "Gr\xC3\xBC\xC3\x9F" "e " + token);
    // The sink adds these two fields from the envelope. They show that MAIL got the bare address
    // without the display name, and that the hidden recipient was named to the server.
    EXPECT_EQ(back.Message().Headers().FieldBody("X-MailFrom"), "vellumo-test@example.org");
    EXPECT_EQ(back.Message().Headers().FieldBody("X-RcptTo"), "ann@example.org, bob@example.org, carol@example.org");
    EXPECT_FALSE(back.Message().Headers().HasField("Bcc"));
    // The text comes first, then the attachments in the order they were added.
    ASSERT_EQ(back.NumberOfParts(), 3);
    MultipartBodyPart part;
    back.BodyPart(0, part);
    // The composer may send the text as it is or as quoted-printable, so it is decoded only when
    // the part says so.
    std::string text = part.ContentTransferEncoding() == CMime::kCteQuotedPrintable ? cteDecodeQuotedPrintable(part.Body())
                                                                                    : part.Body();
    EXPECT_NE(text.find(".this line starts with a dot"), std::string::npos) << text;
    back.BodyPart(1, part);
    EXPECT_EQ(part.ContentDispositionFileName(), "data.bin");
    // Base64 has to bring back each byte, including NUL and bare line breaks.
    EXPECT_EQ(cteDecodeBase64(part.Body()), data);
    back.BodyPart(2, part);
    EXPECT_EQ(part.ContentDispositionFileName(), "Notiz f\xC3\xBCr dich.txt");
    EXPECT_EQ(cteDecodeBase64(part.Body()), notes);
}

}  // namespace
