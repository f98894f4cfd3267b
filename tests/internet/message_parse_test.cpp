/*
 * Parses stored mails and texts made on the spot, and compares the fields, parts and bodies with
 * what is expected. The kCases table drives two tests over the same fixture files: one checks the
 * values of each part, the other where the bodies lie in memory and how long they last. Further
 * tests look at single areas such as Message-Ids, Content-IDs, the raw header block and bodies
 * that are not multipart. The last ones feed damaged mail and parse in several threads at once,
 * where the point is that each call returns and gives usable answers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "libs/internet/charset.h"
#include "libs/internet/decode.h"
#include "libs/internet/multipart_message.h"
#include "tests/support/temp_home.h"

namespace {

// The directory comes in as a macro. A file that reads as empty fails the test here, with its
// name, but the empty text is still returned and the test goes on.
std::string Fixture(const std::string& name) {
    std::string text = ReadFileBytes(std::filesystem::path(VELLUMO_INTERNET_FIXTURES) / name);
    EXPECT_FALSE(text.empty()) << "missing fixture " << name;
    return text;
}

// Hands back a message that is ready to read: Parse has run, and the raw pointer has gone to the
// wrapper, so callers delete nothing themselves.
std::unique_ptr<MultipartMessage> ParseText(const std::string& text) {
    CMessage* message = CMessage::NewMessage(text, nullptr);
    message->Parse();
    return std::make_unique<MultipartMessage>(message);
}

// What one part must report. The body is the text as it stands in the mail, still in its transfer
// encoding, so a base64 part is listed with its letters and not its bytes. The last two members
// have defaults, so rows can leave them out.
struct PartWant {
    int subtype;
    int cte;
    // Comes from the Content-Type field, whereas filename comes from Content-Disposition. They are
    // kept apart because a mail may give only one of them, or two that differ.
    std::string name;
    std::string filename;
    std::string body;
    // When set, body need only occur somewhere in the part, for bodies too long or too variable to
    // list in full.
    bool body_contains = false;
    std::string content_id;
};

// An empty parts list means that NumberOfParts is 0, which is the case for a message with a single
// body as well as for one whose boundary is never found.
struct ParseCase {
    const char* file;
    std::string from;
    std::string subject;
    std::vector<PartWant> parts;
};

// Nested multiparts are flattened, so the parts are numbered straight through, and an alternative
// contributes only the choice taken. The line break before a boundary belongs to the boundary,
// which is why "First." has none. Names are handed on as parsed, directory parts included, so code
// that writes files cannot use them as they are.
const ParseCase kCases[] = {
    {"mixed_alternative.eml", "Ann Example <ann@example.org>", "Report with alternatives",
     {{CMime::kSubtypePlain, CMime::kCte7bit, "", "", "Hello plain.\r\nSecond line.\r\n"},
      {CMime::kSubtypeUnknown, CMime::kCteBase64, "report.pdf", "report.pdf", "JVBERi0xLjQK\r\nJSVFT0YK"}}},
    // An alternative without text/plain gives its first choice.
    {"mixed_related.eml", "bob@example.org", "Related inside mixed",
     {{CMime::kSubtypeHtml, CMime::kCteNull, "", "", "<img src=\"cid:logo\">"},
      {CMime::kSubtypeGif, CMime::kCteBase64, "", "", "R0lGODlhAQABAAAAACw=", false, "logo"},
      {CMime::kSubtypeOctetStream, CMime::kCteBase64, "", "", "AAECAw=="}}},
    // The plain text lies deeper in another choice: that choice is taken.
    {"alternative_deep_plain.eml", "kim@example.org", "Plain text deeper",
     {{CMime::kSubtypePlain, CMime::kCteNull, "", "", "The plain choice."},
      {CMime::kSubtypeGif, CMime::kCteBase64, "", "", "R0lGODlhAQABAAAAACw="}}},
    {"rfc2231_filename.eml", "carol@example.org", "Names",
     {{CMime::kSubtypePlain, CMime::kCteNull, "", "", "See attachments."},
      {CMime::kSubtypeOctetStream, CMime::kCteBase64, "", "\xE2\x82\xAC rates.txt", "eHl6"},
      {CMime::kSubtypeUnknown, CMime::kCteBase64, "Gr\xC3\xBC\xC3\x9F" "e.doc", "", "eHl6"},
      {CMime::kSubtypeOctetStream, CMime::kCteBase64, "..\\..\\windows\\evil.exe", "../../etc/passwd", "eHl6"}}},
    {"subject_latin1.eml", "J\xC3\xB6rg M\xC3\xBCller <joerg@example.de>", "Caf\xC3\xA9 cr\xC3\xA8me and more", {}},
    {"subject_utf8.eml", "zoe@example.org", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, sch\xC3\xB6ne Tage", {}},
    {"uuencode.eml", "dave@example.org", "Old style",
     {{CMime::kSubtypePlain, CMime::kCteNull, "", "", "Here it is."},
      {CMime::kSubtypeOctetStream, CMime::kCteUnknown, "report.doc", "", "begin 644 report.doc\r\n#0V%T\r\n`\r\nend"}}},
    // A boundary that never comes: no parts, the body stays whole.
    {"broken_boundary.eml", "eve@example.org", "Wrong boundary", {}},
    // A closing boundary that never comes: the last part runs to the end.
    {"missing_end.eml", "eve@example.org", "No closing boundary",
     {{CMime::kSubtypePlain, CMime::kCteNull, "", "", "First."},
      {CMime::kSubtypePlain, CMime::kCteNull, "tail.txt", "", "Cut off here\r\n"}}},
    {"no_message_id.eml", "frank@example.org", "No id", {}},
    // Raw 8-bit texts: UTF-8 where they are, windows-1252 otherwise.
    {"eight_bit_header.eml", "Zo\xC3\xAB <zoe@example.org>", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln", {}},
    {"nul_bytes.eml", "gina@example.org", "Nul", {}},
    {"headers_only.eml", "hal@example.org", "Only headers", {}},
    {"no_headers.eml", "", "", {}},
    {"lf_only.eml", "ivy@example.org", "Unix line ends",
     {{CMime::kSubtypePlain, CMime::kCteNull, "", "", "unix text"},
      {CMime::kSubtypeJpeg, CMime::kCteBase64, "photo.jpg", "", "/9j/4AAQ"}}},
    {"forwarded.eml", "jack@example.org", "Fwd: inner",
     {{CMime::kSubtypePlain, CMime::kCteNull, "", "", "See below."},
      {CMime::kSubtypeRfc822, CMime::kCteNull, "", "", "Subject: Inner subject", true}}},
    {"quoted_printable.eml", "kim@example.org", "QP single part", {}},
    // HTML with an inline picture that it names by Content-ID.
    {"related_inline_image.eml", "Lena <lena@example.org>", "Newsletter with a logo",
     {{CMime::kSubtypeHtml, CMime::kCteQuotedPrintable, "", "",
       "<p>Hello <b>friends</b></p><img src=3D\"cid:logo.1@example.org\">"},
      {CMime::kSubtypeUnknown, CMime::kCteBase64, "logo.png", "logo.png", "iVBORw0KGgo", true, "logo.1@example.org"},
      {CMime::kSubtypeGif, CMime::kCteBase64, "", "", "R0lGODlhAQABAAAAACw="}}},
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.file; }

class ParseFixture : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseFixture, HeadersAndLeafParts) {
    const ParseCase& c = GetParam();
    auto message = ParseText(Fixture(c.file));
    EXPECT_EQ(message->From(), c.from);
    EXPECT_EQ(message->Subject(), c.subject);
    // Must stop the test on a mismatch, since the loop below counts by the table and would ask for
    // parts that do not exist.
    ASSERT_EQ(message->NumberOfParts(), static_cast<int>(c.parts.size()));
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
        SCOPED_TRACE("part " + std::to_string(i));
        const PartWant& want = c.parts[i];
        MultipartBodyPart part;
        ASSERT_EQ(message->BodyPart(static_cast<int>(i), part), 1);
        EXPECT_EQ(part.Subtype(), want.subtype) << part.SubtypeStr();
        EXPECT_EQ(part.ContentTransferEncoding(), want.cte) << part.ContentTransferEncodingStr();
        EXPECT_EQ(part.TypeNameParam(), want.name);
        EXPECT_EQ(part.ContentDispositionFileName(), want.filename);
        EXPECT_EQ(part.ContentId(), want.content_id);
        // Body and BodyView are both checked in either branch, because they have to show the same
        // text.
        if (want.body_contains) {
            EXPECT_NE(part.Body().find(want.body), std::string::npos) << part.Body();
            EXPECT_NE(part.BodyView().find(want.body), std::string::npos);
        } else {
            EXPECT_EQ(part.Body(), want.body);
            EXPECT_EQ(part.BodyView(), want.body);
        }
    }
    // Numbers just past the last part and below zero are refused with 0, so callers can rely on
    // the return value.
    MultipartBodyPart beyond;
    EXPECT_EQ(message->BodyPart(static_cast<int>(c.parts.size()), beyond), 0);
    EXPECT_EQ(message->BodyPart(-1, beyond), 0);
}

// Test names may not contain a dot, so the name is cut there: "mixed_related.eml" becomes
// "mixed_related". This instantiation also serves the next TEST_P, which uses the same class.
INSTANTIATE_TEST_SUITE_P(Fixtures, ParseFixture, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
});

// Parts point into their message's text instead of copying it, keep it
// alive after the message is gone, and are plain values all the same.
TEST_P(ParseFixture, PartBodiesLieInTheMessageAndOutliveIt) {
    const ParseCase& c = GetParam();
    std::string text = Fixture(c.file);
    // The text is moved in, so the message holds the only copy the test knows of. Here Parse runs
    // after the wrapping; that works too, as long as it comes before the first read.
    auto message = std::make_unique<MultipartMessage>(CMessage::NewMessage(std::move(text)));
    message->Message().Parse();
    ASSERT_EQ(message->NumberOfParts(), static_cast<int>(c.parts.size()));
    std::vector<MultipartBodyPart> parts(c.parts.size());
    // Real copies, taken while the message exists, to compare with after it is gone.
    std::vector<std::string> bodies;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE("part " + std::to_string(i));
        ASSERT_EQ(message->BodyPart(static_cast<int>(i), parts[i]), 1);
        bodies.push_back(parts[i].Body());
        // Read twice, the same bytes in the same place: no copy was made. A
        // forwarded message is written out afresh, so it is a copy.
        MultipartBodyPart again;
        ASSERT_EQ(message->BodyPart(static_cast<int>(i), again), 1);
        // Empty bodies are left out as well, since the address of an empty view says nothing.
        if (c.parts[i].subtype != CMime::kSubtypeRfc822 && !bodies.back().empty()) {
            EXPECT_EQ(again.BodyView().data(), parts[i].BodyView().data());
        }
    }
    // From here on the views are valid only if the parts themselves keep the text alive.
    message.reset();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE("part " + std::to_string(i));
        EXPECT_EQ(parts[i].BodyView(), bodies[i]);
        // A copy may share the text with its original, so giving the copy a new body must leave
        // the original's bytes alone.
        MultipartBodyPart copy = parts[i];
        copy.SetBody("replaced");
        EXPECT_EQ(copy.BodyView(), "replaced");
        EXPECT_EQ(parts[i].Body(), bodies[i]);
    }
}

TEST(ParseMessage, PartBodyInATextHeldElsewhere) {
    // Held by a shared_ptr, so a part can point into the text and keep it alive along with its
    // other holders.
    auto text = std::make_shared<const CString>("0123456789");
    MultipartBodyPart part;
    // Offset first, then length: three characters from offset 2 are "234".
    part.SetBodyIn(text, 2, 3);
    EXPECT_EQ(part.BodyView(), "234");
    part.SetBodyIn(text, 8, 100);  // cut to the text's end
    EXPECT_EQ(part.Body(), "89");
    // An offset past the end gives an empty body, and so does a null text below; neither throws.
    part.SetBodyIn(text, 50, 1);
    EXPECT_EQ(part.Body(), "");
    part.SetBodyIn(nullptr, 0, 5);
    EXPECT_EQ(part.Body(), "");
}

// The Content-ID as a cid: URL names it, whatever blanks and brackets the
// sender wrote around it.
TEST(ParseMessage, ContentIdOfAPart) {
    struct Case {
        std::string field;
        std::string want;
    };
    // Angle brackets, the blanks in and around them, and comments are removed, while an id without
    // brackets is accepted as it is. Empty brackets and an empty field give the same as no field
    // at all.
    const Case cases[] = {
        {"Content-ID: <logo@example.org>", "logo@example.org"},
        {"Content-Id:   <  logo@example.org  >  ", "logo@example.org"},
        {"content-id: <part1.06090408.01060107@example.org>", "part1.06090408.01060107@example.org"},
        {"Content-ID: <logo>", "logo"},
        {"Content-ID: bare@example.org", "bare@example.org"},
        {"Content-ID: (a comment) <c@example.org>", "c@example.org"},
        {"Content-ID: <>", ""},
        {"Content-ID:", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // The field is read from a part inside a multipart, so every case is wrapped in a small
        // related message with one image.
        std::string text = "Content-Type: multipart/related; boundary=b\r\n\r\n--b\r\nContent-Type: image/png\r\n";
        // The empty case writes no line, because an empty line here would end the part's header
        // early.
        if (!c.field.empty())
            text += c.field + "\r\n";
        text += "\r\nAAAA\r\n--b--\r\n";
        auto message = ParseText(text);
        MultipartBodyPart part;
        ASSERT_EQ(message->BodyPart(0, part), 1);
        EXPECT_EQ(part.ContentId(), c.want);
    }
    // A part that never belonged to a message starts without an id and takes one without brackets.
    MultipartBodyPart made;
    EXPECT_EQ(made.ContentId(), "");
    made.SetContentId("id@example.org");
    EXPECT_EQ(made.ContentId(), "id@example.org");
}

// Covers messages without parts, whose body must be everything after the header, byte for byte and
// not decoded. A text with no header fields is all body, and where the boundary never matches, the
// lines that look like boundaries stay in.
TEST(ParseMessage, SingleBodyIsTheBytesAfterTheBlankLine) {
    struct Want {
        const char* file;
        std::string body;
    };
    const Want wants[] = {
        {"nul_bytes.eml", std::string("before\0after\r\n\0\0\r\nend\r\n", 23)},
        {"headers_only.eml", ""},
        {"no_headers.eml", "this is not a mail message\r\njust some text\r\n"},
        {"broken_boundary.eml", "--actual\r\nContent-Type: text/plain\r\n\r\nLost text.\r\n--actual--\r\n"},
        {"quoted_printable.eml", "Gr=FC=DFe, a soft=\r\n break.\r\n"},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.file);
        EXPECT_EQ(ParseText(Fixture(w.file))->Body(), w.body);
    }
}

TEST(ParseMessage, SingleBodyEncodingAndCharsetDecodeToUtf8) {
    auto message = ParseText(Fixture("quoted_printable.eml"));
    EXPECT_EQ(message->ContentTransferEncoding(), CMime::kCteQuotedPrintable);
    EXPECT_EQ(message->Type(), CMime::kTypeText);
    EXPECT_EQ(message->Charset(), "iso-8859-1");
    // The order matters: the transfer encoding comes off first and gives the byte \xFC, which only
    // then can be read as iso-8859-1 and written as \xC3\xBC. The other way round, "=FC" would
    // pass the charset step as plain ASCII.
    std::string decoded = cteDecodeQuotedPrintable(message->Body());
    EXPECT_EQ(CharsetToUtf8(decoded, message->Charset()), "Gr\xC3\xBC\xC3\x9F" "e, a soft break.\r\n");

    auto plain = ParseText(Fixture("no_message_id.eml"));
    // This mail has no Content-Transfer-Encoding field, and that is reported differently from a
    // written "7bit", which gives kCte7bit.
    EXPECT_EQ(plain->ContentTransferEncoding(), CMime::kCteNull);
}

TEST(ParseMessage, MessageIdFromHeadersAlone) {
    struct Want {
        const char* file;
        bool present;
        std::string local, domain;
    };
    const Want wants[] = {
        {"mixed_alternative.eml", true, "abc.123", "mail.example.org"},
        {"headers_only.eml", true, "only.headers", "example.org"},
        {"forwarded.eml", true, "outer", "example.org"},
        {"no_message_id.eml", false, "", ""},
        {"no_headers.eml", false, "", ""},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.file);
        // Uses CMessage without the multipart wrapper, so here the test owns the message and the
        // unique_ptr deletes it.
        std::unique_ptr<CMessage> message(CMessage::NewMessage(Fixture(w.file)));
        message->Parse();
        std::optional<CMsgId> id = message->Headers().MessageId();
        // Stops before the id is used if it is there when it should not be, or the reverse.
        ASSERT_EQ(id.has_value(), w.present);
        if (id) {
            EXPECT_EQ(id->LocalPart(), w.local);
            EXPECT_EQ(id->Domain(), w.domain);
        }
    }
}

TEST(ParseMessage, MsgIdTexts) {
    struct Want {
        const char* text;
        bool present;
        std::string local, domain;
    };
    // The last '@' divides the id, so "<a@b@c>" gives "a@b" and "c". Without an '@' everything is
    // the local part and the domain stays empty. Comments on either side are ignored, and where
    // nothing else is left there is no id.
    const Want wants[] = {
        {"<abc@xyz>", true, "abc", "xyz"},
        {"  <a.b@c.d> (added by relay)", true, "a.b", "c.d"},
        {"(comment) <x@y>", true, "x", "y"},
        {"abc@xyz", true, "abc", "xyz"},
        {"<no-at-sign>", true, "no-at-sign", ""},
        {"<a@b@c>", true, "a@b", "c"},
        {"", false, "", ""},
        {"  (only a comment)  ", false, "", ""},
        {"<>", false, "", ""},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.text);
        std::optional<CMsgId> id = CMsgId::Parse(w.text);
        ASSERT_EQ(id.has_value(), w.present);
        if (id) {
            EXPECT_EQ(id->LocalPart(), w.local);
            EXPECT_EQ(id->Domain(), w.domain);
        }
    }
}

TEST(ParseMessage, HeaderBlockAsReceived) {
    std::unique_ptr<CMessage> message(CMessage::NewMessage(Fixture("no_message_id.eml")));
    message->Parse();
    // The block ends with the last field's line break and does not include the blank line after
    // it.
    EXPECT_EQ(message->Headers().AsString(), "From: frank@example.org\r\nSubject: No id\r\n");
    EXPECT_EQ(message->Headers().NumFields(), 2);
    // Field names are found whatever their case, as mail headers require.
    EXPECT_TRUE(message->Headers().HasField("subject"));
    EXPECT_EQ(message->Headers().FieldBody("SUBJECT"), "No id");
    // Parsing must not rewrite anything: the whole text comes back exactly as it was read.
    EXPECT_EQ(message->AsString(), Fixture("no_message_id.eml"));
}

TEST(ParseMessage, OtherHeaderFieldsDecoded) {
    auto latin = ParseText(Fixture("subject_latin1.eml"));
    // Decoding turns the name into UTF-8 but keeps the quotes around it.
    EXPECT_EQ(latin->To(), "\"Andr\xC3\xA9\" <andre@example.be>");
    EXPECT_EQ(latin->DateStr(), "Tue, 5 Mar 2024 08:00:00 +0000");
    // Fields the mail does not have read as empty, with no error.
    EXPECT_EQ(latin->Cc(), "");
    EXPECT_EQ(latin->Bcc(), "");
    auto mixed = ParseText(Fixture("eight_bit_header.eml"));
    EXPECT_EQ(mixed->Message().Headers().FieldBody("X-Mixed"), "caf\xC3\xA9 na\xC3\xAFve");
}

TEST(ParseMessage, UnparsedAndEmptyMessagesAreEmpty) {
    // Parse is left out on purpose. The text does have a Subject, but nothing is found before
    // parsing, and asking must do no harm.
    MultipartMessage unparsed(CMessage::NewMessage("Subject: x\r\n\r\nbody"));
    EXPECT_EQ(unparsed.Subject(), "");
    EXPECT_EQ(unparsed.NumberOfParts(), 0);
    EXPECT_FALSE(unparsed.Message().Headers().MessageId());

    auto empty = ParseText("");
    EXPECT_EQ(empty->From(), "");
    EXPECT_EQ(empty->Body(), "");
    EXPECT_EQ(empty->NumberOfParts(), 0);

    // The cast gives the null the type CMessage*. A wrapper without a message has to answer like
    // an empty one.
    MultipartMessage none(static_cast<CMessage*>(nullptr));
    EXPECT_EQ(none.Subject(), "");
}

// Broken copies of every fixture: cut short, bytes changed, NULs put in.
// Each must parse and answer every accessor without crashing.
TEST(ParseMessage, MangledMailNeverCrashes) {
    const char* files[] = {"mixed_alternative.eml", "mixed_related.eml", "rfc2231_filename.eml", "uuencode.eml",
                           "forwarded.eml", "lf_only.eml", "subject_utf8.eml"};
    // The fixed seed produces the same damage on every run, so a crash can be repeated.
    std::mt19937 random(12345);
    const char junk[] = {'\0', '\r', '\n', '-', '=', '"', ';', '\xff', ':', '<'};
    int parsed = 0;
    for (const char* file : files) {
        std::string original = Fixture(file);
        for (int round = 0; round < 60; ++round) {
            std::string text = original;
            // Every third round cuts the mail to a random length, from nothing at all up to its
            // full size.
            if (round % 3 == 0) text.resize(random() % (text.size() + 1));
            // One to five bytes are overwritten with characters that matter to the parser, such as
            // line breaks, dashes, quotes and NULs. A mail cut down to nothing is left as it is,
            // since there is no position to pick.
            for (int k = 0; k < 1 + round % 5; ++k)
                if (!text.empty()) text[random() % text.size()] = junk[random() % sizeof junk];
            auto message = ParseText(text);
            (void)message->From();
            (void)message->Subject();
            (void)message->DateStr();
            (void)message->Body();
            (void)message->ContentTransferEncoding();
            (void)message->Message().Headers().MessageId();
            // However broken the mail is, each number below NumberOfParts must still deliver a
            // part.
            for (int i = 0; i < message->NumberOfParts(); ++i) {
                MultipartBodyPart part;
                EXPECT_EQ(message->BodyPart(i, part), 1);
                (void)part.TypeNameParam();
            }
            ++parsed;
        }
    }
    // Seven files with 60 rounds each make 420, which shows that no round was skipped.
    EXPECT_EQ(parsed, 420);
}

// Messages are parsed on the check cycle's worker while the window thread
// shows another one.
TEST(ParseMessage, ThreadsParseAtTheSameTime) {
    // The threads share only this constant text and the counter. Each builds its own messages, so
    // a wrong result would point to state shared inside the parser.
    const std::string text = Fixture("rfc2231_filename.eml");
    std::vector<std::thread> threads;
    // Atomic because all threads add to it. Counting the good results also leaves the check itself
    // to the main thread.
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                auto message = ParseText(text);
                MultipartBodyPart part;
                // The part number is checked before the name is read. That name needs charset
                // decoding, so this code runs in parallel too.
                if (message->NumberOfParts() == 4 && message->BodyPart(1, part) &&
                    part.ContentDispositionFileName() == "\xE2\x82\xAC rates.txt")
                    ++good;
            }
        });
    // The count is final only once all threads have ended: four threads with 200 messages each
    // make 800.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good, 800);
}

}  // namespace
