/*
 * Builds outgoing mails with MessageWithAttachments, turns them into text with AsString and checks
 * that text both as raw bytes and by parsing it again. Most tests take the same path: set fields
 * and text, attach something, call AsString, then pass the result to Reparse and compare what
 * comes back with what went in. Going through the parser means a wrong boundary, header or
 * encoding shows up as a changed value. The Compose fixture supplies a temporary directory for the
 * tests that attach real files.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libs/internet/decode.h"
#include "libs/internet/message_with_attachments.h"
#include "tests/support/temp_home.h"

namespace {

using namespace std::string_literals;

// Parse has to run before anything is read, because an unparsed message reports empty fields and
// no parts. The raw pointer is handed to the MultipartMessage and is not deleted here.
std::unique_ptr<MultipartMessage> Reparse(const std::string& text) {
    CMessage* message = CMessage::NewMessage(text);
    message->Parse();
    return std::make_unique<MultipartMessage>(message);
}

// Undoes the transfer encoding the part declares; a part with another encoding, or none, gives its
// body unchanged.
std::string Decode(const MultipartBodyPart& part) {
    if (part.ContentTransferEncoding() == CMime::kCteBase64) return cteDecodeBase64(part.Body());
    if (part.ContentTransferEncoding() == CMime::kCteQuotedPrintable) return cteDecodeQuotedPrintable(part.Body());
    return part.Body();
}

// Puts a CR before every LF, so the input must hold bare LFs: "a\r\n" would become "a\r\r\n".
std::string Crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Every line ends with CRLF and none is longer than RFC 5322 allows.
void ExpectWireText(const std::string& text) {
    ASSERT_FALSE(text.empty());
    // With an LF as the last byte, the find in the loop below cannot fail, so end is a real offset
    // throughout.
    ASSERT_EQ(text.back(), '\n') << "text does not end with a line break";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // An LF at the start of a line has no CR before it. Testing that first also keeps end - 1
        // from wrapping round when the text begins with an LF.
        if (end == start || text[end - 1] != '\r') {
            ADD_FAILURE() << "bare LF at " << end;
            return;
        }
        // Neither CR nor LF counts towards the limit: 998 characters from offset 0 put the LF at
        // 999, and 999 - 0 - 1 is 998.
        EXPECT_LE(end - start - 1, 998u) << "line too long at " << start;
        start = end + 1;
    }
}

class Compose : public testing::Test {
protected:
    TempHome home;
    std::filesystem::path Write(const std::string& name, const std::string& bytes) {
        std::filesystem::path path = home.Root() / "files" / name;
        WriteFileBytes(path, bytes);
        return path;
    }
};

TEST_F(Compose, TwoAttachmentsRoundTripByteForByte) {
    std::string binary;
    // 31 is odd, so i * 31 runs through all 256 byte values before it repeats.
    for (int i = 0; i < 5000; ++i) binary += static_cast<char>((i * 31) % 256);
    // The s suffix keeps the NUL and the CR after it; a plain literal would be appended only up to
    // the NUL.
    binary += "\r\n.\r\n\0\r"s;  // things a transport could spoil
    // Bare LFs on purpose: an attached file must come back with them, whereas the message text is
    // expected back with CRLF.
    std::string text_file = "line one\n.starts with a dot\nFrom the start\n";
    auto first = Write("data.bin", binary);
    auto second = Write("Bericht f\xC3\xBCr M\xC3\xA4rz.txt", text_file);

    MessageWithAttachments message;
    message.SetAutomaticFields();
    message.SetDate(1709543700);
    message.SetFrom("vellumo@example.org");
    message.SetTo("Ann Example <ann@example.org>, J\xC3\xB6rg <joerg@example.de>");
    message.SetCc("cc@example.org");
    message.SetBcc("hidden@example.org");
    // The literal is split because a hex escape takes as many hex digits as follow, so the e would
    // be read as part of \x9F.
    message.SetSubject("Gr\xC3\xBC\xC3\x9F" "e: your report");
    // Longer than the 998 characters a line may have, so the wire check passes only if the
    // encoding folds it.
    std::string long_line(1500, 'x');
    std::string text = "Hello,\n.a dot line\n" + long_line + "\nend caf\xC3\xA9\n";
    message.SetText(text);
    ASSERT_EQ(message.AttachBinaryFile(first.string()), 1);
    ASSERT_EQ(message.AttachBinaryFile(second.string()), 1);
    EXPECT_EQ(message.NumberOfAttachments(), 2);

    std::string wire = message.AsString();
    ExpectWireText(wire);
    EXPECT_EQ(wire.find("Bcc:"), std::string::npos);
    EXPECT_EQ(wire.find("hidden@example.org"), std::string::npos);
    EXPECT_NE(wire.find("MIME-Version: 1.0\r\n"), std::string::npos);
    EXPECT_NE(wire.find("\r\nMessage-Id: <"), std::string::npos) << wire.substr(0, 600);
    EXPECT_NE(wire.find("\r\nDate: "), std::string::npos);
    // The loop variable is unsigned because a signed char would make bytes from 0x80 up negative,
    // and they would pass the comparison.
    for (unsigned char c : wire.substr(0, wire.find("\r\n\r\n"))) EXPECT_LT(c, 0x80) << "8-bit header byte";
    EXPECT_EQ(message.Bcc(), "hidden@example.org");  // still known for the envelope

    auto back = Reparse(wire);
    EXPECT_EQ(back->From(), "vellumo@example.org");
    EXPECT_EQ(back->To(), "Ann Example <ann@example.org>, J\xC3\xB6rg <joerg@example.de>");
    EXPECT_EQ(back->Cc(), "cc@example.org");
    EXPECT_EQ(back->Bcc(), "");
    EXPECT_EQ(back->Subject(), "Gr\xC3\xBC\xC3\x9F" "e: your report");
    EXPECT_EQ(back->Message().Headers().MessageId().has_value(), true);
    // The text comes first, then the attachments in the order they were attached.
    ASSERT_EQ(back->NumberOfParts(), 3);

    MultipartBodyPart part;
    back->BodyPart(0, part);
    EXPECT_EQ(part.Subtype(), CMime::kSubtypePlain);
    EXPECT_EQ(part.ContentTransferEncoding(), CMime::kCteQuotedPrintable);
    EXPECT_EQ(part.Charset(), "utf-8");
    EXPECT_EQ(Decode(part), Crlf(text));

    back->BodyPart(1, part);
    EXPECT_EQ(part.Type(), CMime::kTypeApplication);
    EXPECT_EQ(part.Subtype(), CMime::kSubtypeOctetStream);
    EXPECT_EQ(part.ContentTransferEncoding(), CMime::kCteBase64);
    EXPECT_EQ(part.ContentDispositionFileName(), "data.bin");
    EXPECT_EQ(part.TypeNameParam(), "data.bin");
    EXPECT_EQ(Decode(part), binary);

    back->BodyPart(2, part);
    EXPECT_EQ(part.ContentDispositionFileName(), "Bericht f\xC3\xBCr M\xC3\xA4rz.txt");
    EXPECT_EQ(Decode(part), text_file);
}

TEST_F(Compose, PlainTextWithoutAttachmentsIsOnePart) {
    MessageWithAttachments message;
    message.SetTo("ann@example.org");
    message.SetSubject("Status");
    // The text opens with empty lines, which must not be lost next to the blank line that ends the
    // header.
    message.SetText("\n\nAnn at ann@example.org reports:\n\nPrinter status: idle\n");
    std::string wire = message.AsString();
    ExpectWireText(wire);
    EXPECT_NE(wire.find("Content-Transfer-Encoding: 7bit"), std::string::npos);
    auto back = Reparse(wire);
    // A message that is not multipart counts no parts at all; its text is read with Body instead.
    EXPECT_EQ(back->NumberOfParts(), 0);
    EXPECT_EQ(back->Body(), "\r\n\r\nAnn at ann@example.org reports:\r\n\r\nPrinter status: idle\r\n");
    EXPECT_EQ(message.Body(), back->Body());
}

TEST_F(Compose, AutomaticFieldsOnlyWhereMissing) {
    MessageWithAttachments message;
    // Zero is a date like any other here: SetAutomaticFields must not take it for a missing one.
    message.SetDate(0);
    std::string date = message.DateStr();
    message.SetAutomaticFields();
    EXPECT_EQ(message.DateStr(), date);
    auto back = Reparse(message.AsString());
    std::optional<CMsgId> id = back->Message().Headers().MessageId();
    ASSERT_TRUE(id);
    EXPECT_FALSE(id->LocalPart().empty());
    EXPECT_FALSE(id->Domain().empty());
    // A second call must leave the Message-Id from the first in place, or the same mail would go
    // out under two ids.
    message.SetAutomaticFields();
    auto again = Reparse(message.AsString());
    EXPECT_EQ(again->Message().Headers().MessageId()->AsString(), id->AsString());
}

TEST_F(Compose, LineBreaksInHeaderTextsCannotAddFields) {
    MessageWithAttachments message;
    message.SetSubject("hello\r\nBcc: victim@example.org");
    message.SetTo("a@example.org\nX-Injected: yes");
    std::string wire = message.AsString();
    // The CRLF in front limits the search to line starts; the words themselves may remain inside
    // the Subject, as the last check expects.
    EXPECT_EQ(wire.find("\r\nBcc:"), std::string::npos);
    EXPECT_EQ(wire.find("\r\nX-Injected:"), std::string::npos);
    auto back = Reparse(wire);
    EXPECT_FALSE(back->Message().Headers().HasField("X-Injected"));
    EXPECT_NE(back->Subject().find("Bcc: victim"), std::string::npos);
}

TEST_F(Compose, SemicolonListsKeepEveryAddress) {
    MessageWithAttachments message;
    message.SetTo("a@example.org; b@example.org");
    auto back = Reparse(message.AsString());
    EXPECT_NE(back->To().find("a@example.org"), std::string::npos);
    EXPECT_NE(back->To().find("b@example.org"), std::string::npos);
    // An empty value takes the field out instead of writing an empty To line.
    message.SetTo("");
    EXPECT_FALSE(Reparse(message.AsString())->Message().Headers().HasField("To"));
}

TEST_F(Compose, MissingFileIsNotAttached) {
    MessageWithAttachments message;
    message.SetText("x");
    EXPECT_EQ(message.AttachBinaryFile((home.Root() / "nope.pdf").string()), 0);
    EXPECT_EQ(message.AttachBinaryFile(home.Root().string()), 0);  // a folder
    EXPECT_EQ(message.AttachBinaryFile(""), 0);
    EXPECT_EQ(message.NumberOfAttachments(), 0);
    EXPECT_EQ(Reparse(message.AsString())->NumberOfParts(), 0);
}

TEST_F(Compose, ClearedAttachmentsAreGone) {
    MessageWithAttachments message;
    message.SetText("text");
    ASSERT_EQ(message.AttachBinaryData("a.bin", "abc"), 1);
    EXPECT_EQ(message.NumberOfParts(), 2);
    message.ClearAttachments();
    // Back to zero, not one: with only the text left the message is no longer multipart.
    EXPECT_EQ(message.NumberOfParts(), 0);
    ASSERT_EQ(message.AttachBinaryData("b.bin", "xyz"), 1);
    auto back = Reparse(message.AsString());
    ASSERT_EQ(back->NumberOfParts(), 2);
    MultipartBodyPart part;
    back->BodyPart(1, part);
    EXPECT_EQ(part.ContentDispositionFileName(), "b.bin");
}

TEST_F(Compose, ComposedPartsGiveTheirEncodedBodies) {
    MessageWithAttachments message;
    message.SetText("hi");
    message.AttachBinaryData("z.bin", "\x00\x01\x02"s);
    ASSERT_EQ(message.NumberOfParts(), 2);
    MultipartBodyPart part;
    // Read from the composed message directly, without AsString or a parse in between.
    message.BodyPart(1, part);
    EXPECT_EQ(part.ContentTransferEncoding(), CMime::kCteBase64);
    EXPECT_EQ(cteDecodeBase64(part.Body()), "\x00\x01\x02"s);
}

// A stored message forwarded whole: its 8-bit text must still go as 7-bit
// data, and the recipient's program must find the message in it.
TEST_F(Compose, AForwardedMessageTravelsAsAMessageIn7Bit) {
    const std::string stored = Crlf(
        "From: Ann <ann@example.org>\nSubject: Gr\xC3\xBC\xC3\x9F" "e\nMIME-Version: 1.0\n"
        "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n"
        "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e\n.a dot line\n");
    MessageWithAttachments message;
    message.SetText("See below.");
    ASSERT_EQ(message.AttachMessage("Gr\xC3\xBC\xC3\x9F" "e.eml", stored), 1);
    EXPECT_EQ(message.NumberOfAttachments(), 1);

    const std::string wire = message.AsString();
    ExpectWireText(wire);
    // Covers the whole text, so the forwarded message inside must be 7-bit too.
    for (unsigned char c : wire) ASSERT_LT(c, 0x80) << "8-bit byte on the wire";
    auto back = Reparse(wire);
    ASSERT_EQ(back->NumberOfParts(), 2);
    MultipartBodyPart part;
    back->BodyPart(1, part);
    EXPECT_EQ(part.Type(), CMime::kTypeMessage);
    EXPECT_EQ(part.Subtype(), CMime::kSubtypeRfc822);
    EXPECT_EQ(part.ContentDisposition(), "attachment");
    EXPECT_EQ(part.ContentDispositionFileName(), "Gr\xC3\xBC\xC3\x9F" "e.eml");
    // The part itself declares no transfer encoding; the forwarded message's own body is
    // re-encoded instead, which is why the part's body can be parsed directly as a message.
    EXPECT_EQ(part.ContentTransferEncoding(), CMime::kCteNull);

    auto inner = Reparse(part.Body());
    EXPECT_EQ(inner->From(), "Ann <ann@example.org>");
    EXPECT_EQ(inner->Subject(), "Gr\xC3\xBC\xC3\x9F" "e");
    // Either encoding will do, as long as the 8-bit body was converted and decodes to the same
    // bytes.
    const int cte = inner->ContentTransferEncoding();
    ASSERT_TRUE(cte == CMime::kCteBase64 || cte == CMime::kCteQuotedPrintable) << cte;
    EXPECT_EQ(cte == CMime::kCteBase64 ? cteDecodeBase64(inner->Body()) : cteDecodeQuotedPrintable(inner->Body()),
              Crlf("Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e\n.a dot line\n"));
    EXPECT_EQ(message.AttachMessage("empty.eml", ""), 0);
}

}  // namespace
