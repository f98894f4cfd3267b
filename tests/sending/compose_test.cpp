// What a compose window opens with and how it fills the message, without a
// window: the fields go to FillMessage as the user left them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/sending/compose.h"
#include "libs/internet/message.h"
#include "libs/internet/message_with_attachments.h"
#include "libs/internet/multipart_message.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_util.h"

namespace fs = std::filesystem;

namespace {

// The request is written in braces as a pointer, the recipient, the subject and the path of a
// stored message. A path makes it a forward; without one it is a reply or a new message.
struct StartCase {
    const char* name;
    SendRequest request;
    ComposeFields fields;
    ComposeFocus focus;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartFieldsTest : public testing::TestWithParam<StartCase> {};

TEST_P(StartFieldsTest, FillTheWindowForTheCommand) {
    const ComposeStart start = StartFields(GetParam().request);
    EXPECT_EQ(start.fields, GetParam().fields);
    EXPECT_EQ(start.focus, GetParam().focus);
}

// Sets the three fields a command can fill in and leaves the others as ComposeFields creates them.
ComposeFields Fields(const char* to, const char* subject, const char* attach) {
    ComposeFields f;
    f.to = to;
    f.subject = subject;
    f.attach = attach;
    return f;
}

// A stored message gives "FW: " and focus on the text, even with an empty subject. Without one, a
// subject gives "RE: " and focus on the text, and an empty subject stays empty with the focus on
// the recipient, as in a new message. The prefix is added without looking for an earlier one, so
// "RE: Report" becomes "RE: RE: Report".
INSTANTIATE_TEST_SUITE_P(
    Commands, StartFieldsTest,
    testing::Values(
        StartCase{"New", {}, Fields("", "", ""), ComposeFocus::kTo},
        StartCase{"Reply", {nullptr, "Ann <ann@example.org>", "Report", ""},
                  Fields("Ann <ann@example.org>", "RE: Report", ""), ComposeFocus::kText},
        StartCase{"ReplyToAReply", {nullptr, "ann@example.org", "RE: Report", ""},
                  Fields("ann@example.org", "RE: RE: Report", ""), ComposeFocus::kText},
        StartCase{"ReplyWithoutSubject", {nullptr, "ann@example.org", "", ""}, Fields("ann@example.org", "", ""),
                  ComposeFocus::kTo},
        StartCase{"Forward", {nullptr, "", "Report", "/m/001.txt"}, Fields("", "FW: Report", "/m/001.txt"),
                  ComposeFocus::kText},
        StartCase{"ForwardWithoutSubject", {nullptr, "", "", "/m/001.txt"}, Fields("", "FW: ", "/m/001.txt"),
                  ComposeFocus::kText}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// The semicolon goes in without a blank and only when the field already holds something. The blank
// inside "b c.txt" needs no quoting, as the field is split at semicolons.
TEST(ComposeAttach, ABrowsedFileJoinsTheFieldWithASemicolon) {
    EXPECT_EQ(WithAttachment("", "/home/u/a.pdf"), "/home/u/a.pdf");
    EXPECT_EQ(WithAttachment("/home/u/a.pdf", "/home/u/b c.txt"), "/home/u/a.pdf;/home/u/b c.txt");
}

// Separators, colons and question marks become underscores and leading dots are dropped, so
// "../../etc/passwd" turns into the single name "_.._etc_passwd.eml". A subject that is empty or
// blank falls back to "message".
TEST(ComposeAttach, AForwardIsNamedAfterItsSubject) {
    EXPECT_EQ(ForwardName("Quarterly report"), "Quarterly report.eml");
    EXPECT_EQ(ForwardName(""), "message.eml");
    EXPECT_EQ(ForwardName("  "), "message.eml");
    EXPECT_EQ(ForwardName("Re: a/b\\c?"), "Re_ a_b_c_.eml");
    EXPECT_EQ(ForwardName("../../etc/passwd"), "_.._etc_passwd.eml");
    // The literal is split before the "e" because that letter is a hex digit and would otherwise
    // be read as part of the escape.
    EXPECT_EQ(ForwardName("Gr\xC3\xBC\xC3\x9F" "e"), "Gr\xC3\xBC\xC3\x9F" "e.eml");
    // The two-byte character takes up bytes 120 and 121. A cut after 120 would halve it, so the
    // whole character goes, along with what follows.
    const std::string name = ForwardName(std::string(119, 'x') + "\xC3\xBC" + "yyyy");
    EXPECT_EQ(name, std::string(119, 'x') + ".eml");  // never half a character
}

// message_ and missing_ live through the whole test, so a second Fill meets the message left by
// the first one, as when the user presses Send again in the same window.
class FillMessageTest : public testing::Test {
protected:
    fs::path File(const std::string& name, const std::string& bytes) {
        const fs::path path = home_.Root() / "files" / name;
        WriteFileBytes(path, bytes);
        return path;
    }
    // The message as it would go on the wire, read back.
    std::unique_ptr<MultipartMessage> Sent() const {
        // Going through the text and parsing it anew means the tests see what AsString() writes
        // out, not the state held inside message_.
        CMessage* parsed = CMessage::NewMessage(message_.AsString());
        parsed->Parse();
        return std::make_unique<MultipartMessage>(parsed);
    }
    std::vector<std::string> AttachmentNames() const {
        std::vector<std::string> names;
        auto sent = Sent();
        MultipartBodyPart part;
        // BodyPart reports failure past the last part, which ends the loop. Parts with another
        // disposition, such as the text, are left out of the list.
        for (int i = 0; sent->BodyPart(i, part); ++i)
            if (part.ContentDisposition() == "attachment")
                names.push_back(part.ContentDispositionFileName());
        return names;
    }
    // Sender and time are fixed so that the headers don't depend on the machine. The default
    // request stands for a new message, in which no attachment is a stored one.
    int Fill(const ComposeFields& fields, const SendRequest& request = {}) {
        return FillMessage(fields, request, "station@example.org", 1709543700, message_, missing_);
    }

    TempHome home_;
    MessageWithAttachments message_;
    std::vector<std::string> missing_;
};

TEST_F(FillMessageTest, TwoPathsWithBlanksAroundAttachBoth) {
    const fs::path a = File("first file.txt", "one");
    const fs::path b = File("second.bin", "two");
    ComposeFields fields;
    fields.to = "ann@example.org";
    // Blanks and a tab surround the paths and have to be trimmed, while the blank inside "first
    // file.txt" belongs to the name.
    fields.attach = "  " + a.string() + " ;\t" + b.string() + "  ";
    EXPECT_EQ(Fill(fields), 1);
    EXPECT_TRUE(missing_.empty());
    EXPECT_EQ(AttachmentNames(), (std::vector<std::string>{"first file.txt", "second.bin"}));
}

TEST_F(FillMessageTest, AMissingPathRefusesTheSendAndARetryAttachesOnce) {
    const fs::path a = File("a.txt", "one");
    const std::string missing = (home_.Root() / "files" / "gone.pdf").string();
    ComposeFields fields;
    fields.to = "ann@example.org";
    fields.attach = a.string() + ";" + missing;
    // One bad path refuses the whole message, and only that path is reported, although the other
    // file exists.
    EXPECT_EQ(Fill(fields), 0);
    EXPECT_EQ(missing_, std::vector<std::string>{missing});
    // The user corrects the field and presses Send again.
    fields.attach = a.string();
    EXPECT_EQ(Fill(fields), 1);
    EXPECT_TRUE(missing_.empty());
    // The good file was named in both attempts but may appear once. Fill therefore has to drop the
    // attachments of the refused attempt, just as it empties the list of missing paths.
    EXPECT_EQ(AttachmentNames(), std::vector<std::string>{"a.txt"});
}

TEST_F(FillMessageTest, AFolderOrAnEmptyPieceIsNoFile) {
    ComposeFields fields;
    fields.to = "ann@example.org";
    // Splits into the home folder, an empty piece, one of blanks and another empty one. The folder
    // exists but isn't a file, so it is reported as missing; the blank pieces are passed over in
    // silence.
    fields.attach = home_.Root().string() + ";;  ;";
    EXPECT_EQ(Fill(fields), 0);
    EXPECT_EQ(missing_, std::vector<std::string>{home_.Root().string()});
}

// The result is 1 when the message can go out and 0 when it is refused. An empty string stands for
// a field the user left blank.
struct RecipientCase {
    const char* name;
    const char* to;
    const char* cc;
    const char* bcc;
    int result;
};

class FillRecipientsTest : public FillMessageTest, public testing::WithParamInterface<RecipientCase> {};

// The text is filled in for all cases, so in the None case the lack of a recipient is the one
// reason for the refusal. The address fields are compared after that refusal too.
TEST_P(FillRecipientsTest, AnyRecipientFieldSuffices) {
    ComposeFields fields;
    fields.to = GetParam().to;
    fields.cc = GetParam().cc;
    fields.bcc = GetParam().bcc;
    fields.text = "Hello";
    EXPECT_EQ(Fill(fields), GetParam().result);
    EXPECT_EQ(std::string(message_.To()), GetParam().to);
    EXPECT_EQ(std::string(message_.Cc()), GetParam().cc);
    EXPECT_EQ(std::string(message_.Bcc()), GetParam().bcc);
}

INSTANTIATE_TEST_SUITE_P(Fields, FillRecipientsTest,
                         testing::Values(RecipientCase{"ToOnly", "ann@example.org", "", "", 1},
                                         RecipientCase{"CcOnly", "", "bob@example.org", "", 1},
                                         RecipientCase{"BccOnly", "", "", "eve@example.org", 1},
                                         RecipientCase{"None", "", "", "", 0}),
                         [](const testing::TestParamInfo<RecipientCase>& info) { return std::string(info.param.name); });

TEST_F(FillMessageTest, EachFillStartsAfresh) {
    ComposeFields fields;
    fields.to = "ann@example.org";
    fields.cc = "bob@example.org";
    fields.subject = "First";
    fields.text = "one";
    ASSERT_EQ(Fill(fields), 1);
    // Cleared between the two fills to show that the header disappears altogether: an empty Cc
    // line left from the first message would still satisfy HasField.
    fields.cc.clear();
    fields.subject = "Second";
    ASSERT_EQ(Fill(fields), 1);
    auto sent = Sent();
    EXPECT_FALSE(sent->Message().Headers().HasField("Cc"));
    EXPECT_EQ(sent->Subject(), "Second");
    EXPECT_EQ(sent->From(), "station@example.org");
    // Looks for month and year only. The fixed time lies several days inside the month, so the
    // time zone of the machine can't change the answer.
    EXPECT_NE(sent->Message().Headers().FieldBody("Date").find("Mar 2024"), std::string::npos);
}

TEST_F(FillMessageTest, TheStoredMessageOfAForwardGoesAsAMessage) {
    const fs::path stored = File("017.txt", Crlf("From: Ann <ann@example.org>\nSubject: Quarterly report\n\nFigures\n"));
    const fs::path other = File("notes.txt", "notes");
    // The stored path appears twice, here and in the attachment field that StartFields fills from
    // it. Fill needs the request as well to tell the forwarded message from files the user added.
    SendRequest request{nullptr, "", "Quarterly report", stored.string()};
    ComposeFields fields = StartFields(request).fields;
    fields.to = "bob@example.org";
    fields.text = "FYI";
    fields.attach += ";" + other.string();
    ASSERT_EQ(Fill(fields, request), 1);
    auto sent = Sent();
    // Part 0 is the text, followed by the attachments in the order of the field: the stored
    // message, then the notes.
    ASSERT_EQ(sent->NumberOfParts(), 3);
    MultipartBodyPart part;
    sent->BodyPart(1, part);
    EXPECT_EQ(part.TypeStr() + "/" + part.SubtypeStr(), "message/rfc822");
    // The name comes from the subject in the request, so it is neither the stored file name
    // "017.txt" nor the new subject with its "FW: ".
    EXPECT_EQ(part.ContentDispositionFileName(), "Quarterly report.eml");
    EXPECT_NE(part.Body().find("Subject: Quarterly report"), std::string::npos);
    sent->BodyPart(2, part);
    EXPECT_EQ(part.TypeStr() + "/" + part.SubtypeStr(), "application/octet-stream");
    EXPECT_EQ(part.ContentDispositionFileName(), "notes.txt");
    EXPECT_EQ(sent->Subject(), "FW: Quarterly report");
}

TEST_F(FillMessageTest, AForwardWhoseStoredFileIsGoneIsRefused) {
    const std::string gone = (home_.Root() / "017.txt").string();
    SendRequest request{nullptr, "", "Report", gone};
    ComposeFields fields = StartFields(request).fields;
    // A valid recipient is set so that the missing stored file is the only cause of the refusal.
    // Its path is reported just like one the user typed.
    fields.to = "bob@example.org";
    EXPECT_EQ(Fill(fields, request), 0);
    EXPECT_EQ(missing_, std::vector<std::string>{gone});
}

// The full text is compared, with blank lines around the path, so any change to the wording has to
// be made here as well.
TEST(ComposeTexts, TheBoxNamesThePath) {
    EXPECT_EQ(InvalidAttachmentText("/tmp/x.pdf"),
              "Unable to find the file:\n\n/tmp/x.pdf\n\nPlease enter a valid attachment filename and path. You can "
              "include several attachments at one time by using semicolons to separate the filenames.");
}

}  // namespace
