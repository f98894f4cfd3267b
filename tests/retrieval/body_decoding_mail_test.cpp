/*
 * Takes complete mail texts through the parser and on to the body decoder, then compares the text
 * and files that come out with known bytes. Parts are fetched by index from a MultipartMessage and
 * handed to DecodeBodyPart together with TempFolder(), while the message without parts goes to
 * DecodeSingleBody. CMessage::Parse() runs before the message is wrapped. One test also keeps an
 * AllocProbe alive around parsing and decoding, to limit the largest single allocation.
 */
#include "app/retrieval/body_decoding.h"
#include "app/retrieval/temp_folder.h"
#include "libs/internet/decode.h"
#include "tests/retrieval/alloc_probe.h"
#include "libs/internet/multipart_message.h"
#include "tests/retrieval/tnef_builder.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::unique_ptr<MultipartMessage> Parse(const std::string& text) {
    CMessage* message = CMessage::NewMessage(text);
    message->Parse();
    return std::make_unique<MultipartMessage>(message);
}

std::string Tnef() { return TnefBuilder().Data("inside one").Title("one.txt").Data("inside two").Title("two.doc").Bytes(); }

std::string MixedMessage() {
    // The TNEF bytes are encoded at run time and joined on outside Crlf, so the line ends of the
    // encoder's output go in as they are.
    return Crlf(
               "From: a@example.org\n"
               "To: print@example.org\n"
               "Subject: parts\n"
               "MIME-Version: 1.0\n"
               "Content-Type: multipart/mixed; boundary=\"XX\"\n"
               "\n"
               "--XX\n"
               "Content-Type: text/plain; charset=iso-8859-1\n"
               "Content-Transfer-Encoding: 8bit\n"
               "\n"
               "Gr\xFC\xDF" "e\n"
               "--XX\n"
               "Content-Type: image/jpeg\n"
               "Content-Transfer-Encoding: base64\n"
               "\n"
               "/9j/4AAQ\n"
               "--XX\n"
               "Content-Type: application/octet-stream; name=\"..\\\\..\\\\plan.doc\"\n"
               "Content-Transfer-Encoding: x-uuencode\n"
               "\n"
               "begin 644 report.doc\n"
               "#0V%T\n"
               "`\n"
               "end\n"
               "--XX\n"
               "Content-Type: text/plain\n"
               "Content-Transfer-Encoding: quoted-printable\n"
               "\n"
               "a=3Db=\n"
               "c\n"
               "--XX\n"
               "Content-Type: application/ms-tnef; name=\"winmail.dat\"\n"
               "Content-Transfer-Encoding: base64\n"
               "\n") +
           cteEncodeBase64(Tnef()) + Crlf("--XX--\n");
}

class MailDecoding : public ::testing::Test {
protected:
    fs::path Folder() const { return home_.Runtime() / "vellumo" / "tmp"; }
    TempHome home_;
};

TEST_F(MailDecoding, EveryPartOfAMixedMessage) {
    auto message = Parse(MixedMessage());
    ASSERT_EQ(message->NumberOfParts(), 5);
    std::vector<DecodedPart> decoded;
    for (int i = 0; i < message->NumberOfParts(); ++i) {
        MultipartBodyPart part;
        ASSERT_EQ(message->BodyPart(i, part), 1);
        decoded.push_back(DecodeBodyPart(part, TempFolder()));
    }

    // Text stays text, bytes as sent; the charset comes along for showing.
    EXPECT_EQ(decoded[0].count, 0);
    // The literal is split after \xDF because a hex escape swallows the hex digits that follow it,
    // and "e" is one.
    EXPECT_EQ(decoded[0].text, "Gr\xFC\xDF" "e");
    EXPECT_EQ(decoded[0].charset, "iso-8859-1");

    ASSERT_EQ(decoded[1].count, 1);
    EXPECT_TRUE(std::regex_match(fs::path(decoded[1].files[0]).filename().string(), std::regex("[0-9]{3,}\\.jpg")));
    // Eight base64 characters give six bytes. The length is spelled out because the fifth byte is
    // zero and would otherwise end the string there.
    EXPECT_EQ(ReadFileBytes(decoded[1].files[0]), std::string("\xFF\xD8\xFF\xE0\x00\x10", 6));

    ASSERT_EQ(decoded[2].count, 1);
    // The name on the uuencode begin line wins over the plan.doc of the Content-Type header.
    EXPECT_EQ(decoded[2].files[0], (Folder() / "report.doc").string());
    // In "#0V%T" the "#" (35 - 32) announces three bytes, and the other characters less 32 are 16,
    // 54, 5 and 52, whose 24 bits spell "Cat".
    EXPECT_EQ(ReadFileBytes(decoded[2].files[0]), "Cat");

    ASSERT_EQ(decoded[3].count, 1);
    EXPECT_TRUE(std::regex_match(fs::path(decoded[3].files[0]).filename().string(), std::regex("[0-9]{3,}\\.txt")));
    // "=3D" is an escaped equals sign and the "=" at the line end is a soft break, which joins
    // "a=b" and "c".
    EXPECT_EQ(ReadFileBytes(decoded[3].files[0]), "a=bc");

    EXPECT_EQ(decoded[4].unpacked, 1);
    ASSERT_EQ(decoded[4].count, 2);
    EXPECT_EQ(ReadFileBytes(Folder() / "one.txt"), "inside one");
    EXPECT_EQ(ReadFileBytes(Folder() / "two.doc"), "inside two");
    EXPECT_EQ(decoded[4].files, (std::vector<std::string>{(Folder() / "one.txt").string(), (Folder() / "two.doc").string()}));
}

// Quoted-printable text with escapes, soft breaks and blanks at line ends
// all over, so some of them straddle the ends of the pieces read.
std::string QuotedPrintableBody(std::size_t size) {
    // The fixed seed gives the same body on each run, so a failure can be repeated.
    std::mt19937 random(99);
    const char* shapes[] = {"=C3=A9", "word ", "=\r\n", "tail \t\r\n", "=3D", "plain", "= \r\n", "x\r\n", "=\r"};
    std::string body;
    // The longest shape has eight bytes, so the body can overshoot size by up to seven. The 9 must
    // follow the number of shapes.
    while (body.size() < size)
        body += shapes[random() % 9];
    // The closing CRLF lets the boundary start on a line of its own; the test cuts these two bytes
    // off again for its expected value.
    return body + "\r\n";
}

// A message much larger than a piece: the message takes its text over, the
// parts point into it and each file is written a piece at a time, so no
// single block of memory comes near the size of the message. The files
// hold what the one-call decoders give.
TEST_F(MailDecoding, LargeAttachmentsAreDecodedInPiecesIntoTheirFiles) {
    std::string bytes(6 << 20, '\0');
    std::mt19937 random(5);
    for (char& c : bytes)
        c = static_cast<char>(random());
    const std::string base64 = cteEncodeBase64(bytes);
    // Longer than three pieces by an uneven rest, so the body is larger than the allocation limit
    // checked below and cannot end on a piece boundary by design of its size alone.
    const std::string qp = QuotedPrintableBody(3 * kDecodePieceBytes + 12345);
    std::string text = Crlf("From: a@example.org\n"
                            "Subject: large\n"
                            "MIME-Version: 1.0\n"
                            "Content-Type: multipart/mixed; boundary=\"XX\"\n"
                            "\n"
                            "--XX\n"
                            "Content-Type: text/plain\n"
                            "\n"
                            "Printed as text.\n"
                            "--XX\n"
                            "Content-Type: application/octet-stream; name=\"big.bin\"\n"
                            "Content-Transfer-Encoding: base64\n"
                            "\n") +
                       base64 +
                       Crlf("--XX\n"
                            "Content-Type: text/plain; name=\"notes.txt\"\n"
                            "Content-Transfer-Encoding: quoted-printable\n"
                            "\n") +
                       qp + Crlf("--XX--\n");
    // Taken now because text is moved from below, and the size is still wanted for the failure
    // message.
    const std::size_t size = text.size();

    std::vector<DecodedPart> decoded;
    std::size_t largest = 0;
    {
        // Started only after the large strings are built, so that their own allocations stay out
        // of the measurement.
        AllocProbe probe;
        // The text is moved in: qp alone is longer than the limit of three pieces, so one copy of
        // the whole text in here would fail the check.
        std::unique_ptr<CMessage> message(CMessage::NewMessage(std::move(text)));
        message->Parse();
        MultipartMessage multipart(std::move(message));
        for (int i = 0; i < multipart.NumberOfParts(); ++i) {
            MultipartBodyPart part;
            ASSERT_EQ(multipart.BodyPart(i, part), 1);
            decoded.push_back(DecodeBodyPart(part, TempFolder()));
        }
        largest = probe.Largest();
    }
    EXPECT_LT(largest, 3 * kDecodePieceBytes) << "message of " << size << " bytes";

    ASSERT_EQ(decoded.size(), 3u);
    EXPECT_EQ(decoded[0].text, "Printed as text.");
    ASSERT_EQ(decoded[1].count, 1);
    EXPECT_EQ(decoded[1].files[0], (Folder() / "big.bin").string());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both multi-megabyte strings on a
    // failure.
    EXPECT_TRUE(ReadFileBytes(decoded[1].files[0]) == bytes) << "base64 attachment differs";
    EXPECT_TRUE(decoded[1].text.empty());
    ASSERT_EQ(decoded[2].count, 1);
    // The part's body ends before the line break that leads to the boundary.
    std::string want = cteDecodeQuotedPrintable(qp.substr(0, qp.size() - 2));
    EXPECT_TRUE(ReadFileBytes(decoded[2].files[0]) == want) << "quoted-printable attachment differs";
}

TEST_F(MailDecoding, MessageWithoutPartsInBase64IsTextOnly) {
    auto message = Parse(Crlf("From: a@example.org\n"
                              "Subject: one body\n"
                              "MIME-Version: 1.0\n"
                              "Content-Type: text/plain; charset=utf-8\n"
                              "Content-Transfer-Encoding: base64\n"
                              "\n"
                              "SGVsbG8sIHdvcmxkIQ==\n"));
    ASSERT_EQ(message->NumberOfParts(), 0);
    DecodedPart d = DecodeSingleBody(*message);
    EXPECT_EQ(d.text, "Hello, world!");
    EXPECT_EQ(d.count, 0);
    EXPECT_EQ(d.charset, "utf-8");
    // Passes both when the folder was never made and when it is there but empty; is_empty would
    // throw on a missing path, hence the order.
    EXPECT_FALSE(fs::exists(Folder()) && !fs::is_empty(Folder()));
}

}  // namespace
