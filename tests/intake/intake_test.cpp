/*
 * Feeds parsed messages to Intake and checks the list entry it fills in: sender, subject, dates,
 * path, flags and attachment count. Several tests first put leftover values in the entry, so a
 * field that Intake failed to overwrite would show. The clock is passed in as a function, which
 * makes the received date exact, and each test has its own temporary home, whose decode folder
 * must be empty again afterwards.
 */
#include "app/retrieval/intake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/core/fax_list_entry.h"
#include "app/retrieval/temp_folder.h"
#include "libs/internet/message.h"
#include "libs/internet/multipart_message.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_util.h"

namespace fs = std::filesystem;

namespace {

// Fixtures are brought to CRLF line ends, as mail has on the wire; the tests that search for
// "\r\n" or compare a body depend on it.
std::string Fixture(const char* name) { return Crlf(ReadFileBytes(fs::path(VELLUMO_INTAKE_FIXTURES) / name)); }

std::unique_ptr<CMessage> Parsed(const std::string& text) {
    std::unique_ptr<CMessage> message(CMessage::NewMessage(text));
    message->Parse();
    return message;
}

// A leap day just before midnight, with no field left at zero, so a dropped or shifted field
// cannot pass unnoticed. 29 February 2024 was a Thursday, hence day of week 4.
SYSTEMTIME FixedNow() {
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 2;
    t.wDayOfWeek = 4;
    t.wDay = 29;
    t.wHour = 23;
    t.wMinute = 59;
    t.wSecond = 58;
    t.wMilliseconds = 7;
    return t;
}

// Comparing raw bytes works because SYSTEMTIME is eight 16-bit fields without padding.
bool SameDate(const SYSTEMTIME& a, const SYSTEMTIME& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Uses the error_code forms throughout, so a folder that does not exist counts as 0 files instead
// of throwing.
std::size_t FilesIn(const std::string& folder) {
    std::error_code ec;
    std::size_t count = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        ++count;
    return count;
}

class IntakeTest : public ::testing::Test {
protected:
    // Runs after home_ is constructed, so the folder is looked up inside the test's own home.
    void SetUp() override {
        folder_ = TempFolder();
        ASSERT_FALSE(folder_.empty());
    }

    std::unique_ptr<MultipartMessage> Take(FaxListEntry& entry, const std::string& text,
                                           const std::string& path = "/srv/mail/001.txt") {
        return Intake(entry, Parsed(text), path, FixedNow);
    }

    TempHome home_;
    std::string folder_;
};

TEST_F(IntakeTest, CountsEveryDecodedFileAndLeavesNone) {
    FaxListEntry entry;
    auto message = Take(entry, Fixture("three_attachments.eml"));
    ASSERT_TRUE(message);
    // Four parts but three attachments: the count follows the files that decoding produced, not
    // the number of parts.
    EXPECT_EQ(message->NumberOfParts(), 4);
    EXPECT_EQ(entry.GetAttachmentCount(), 3u);
    EXPECT_EQ(FilesIn(folder_), 0u);

    EXPECT_STREQ(entry.GetFrom(), "Ann Example <ann@example.org>");
    EXPECT_STREQ(entry.GetSubject(), "Quarterly figures");
    EXPECT_STREQ(entry.GetFilePath(), "/srv/mail/001.txt");
    const SYSTEMTIME& sent = entry.GetDateSent();
    EXPECT_EQ(sent.wYear, 1999);
    EXPECT_EQ(sent.wMonth, 4);
    EXPECT_EQ(sent.wDay, 13);
    EXPECT_EQ(sent.wHour, 14);
    EXPECT_EQ(sent.wMinute, 23);
    EXPECT_EQ(sent.wSecond, 5);
    EXPECT_TRUE(SameDate(entry.GetDateReceived(), FixedNow()));
    // The parts are there to be decoded again for printing.
    MultipartBodyPart part;
    EXPECT_EQ(message->BodyPart(1, part), 1);
    EXPECT_EQ(part.TypeNameParam(), "figures.pdf");
}

TEST_F(IntakeTest, PlainTextHasNoAttachments) {
    FaxListEntry entry;
    // A leftover count, which must be reset to 0 even though there are no parts to count.
    entry.SetAttachmentCount(9);
    auto message = Take(entry, Fixture("plain.eml"));
    EXPECT_EQ(message->NumberOfParts(), 0);
    EXPECT_EQ(entry.GetAttachmentCount(), 0u);
    EXPECT_EQ(FilesIn(folder_), 0u);
    EXPECT_STREQ(entry.GetSubject(), "Just text");
    EXPECT_EQ(message->Body(), "Nothing attached here.\r\n");
}

// The entry starts with a valid sent date, so the zero date proves that Intake replaced it. The
// received date comes from the clock and does not depend on the header.
TEST_F(IntakeTest, NoDateGivesTheZeroDate) {
    FaxListEntry entry;
    SYSTEMTIME old = FixedNow();
    entry.SetDateSent(old);
    Take(entry, Fixture("no_date.eml"));
    EXPECT_TRUE(SameDate(entry.GetDateSent(), SYSTEMTIME{}));
    EXPECT_TRUE(SameDate(entry.GetDateReceived(), FixedNow()));
}

TEST_F(IntakeTest, MissingOrEmptySubject) {
    const std::string cases[] = {
        Fixture("no_subject.eml"),
        Crlf("From: a@example.org\nSubject:\n\nbody\n"),
    };
    for (const std::string& text : cases) {
        FaxListEntry entry;
        entry.SetSubject("left over");
        Take(entry, text);
        EXPECT_STREQ(entry.GetSubject(), "(No Subject)") << text;
    }
}

TEST_F(IntakeTest, LongFromIsCutTo99Bytes) {
    const std::string text = Fixture("long_from.eml");
    // The 6 skips "From: ", so the extracted value starts at the first byte of the address text.
    const std::size_t start = text.find("From: ") + 6;
    const std::string from = text.substr(start, text.find("\r\n", start) - start);
    ASSERT_EQ(from.size(), 200u);
    FaxListEntry entry;
    Take(entry, text);
    EXPECT_EQ(std::string(entry.GetFrom()), from.substr(0, 99));
}

TEST_F(IntakeTest, FromIsNeverCutInsideACharacter) {
    // 97 ASCII bytes, then a two-byte and a three-byte character: byte 99
    // falls inside the second.
    const std::string name = std::string(97, 'a') + "\xC3\xA9\xE2\x82\xAC" + " <a@example.org>";
    FaxListEntry entry;
    Take(entry, "From: " + name + "\r\nSubject: s\r\n\r\nbody\r\n");
    // 97 + 2 = 99 bytes fill the limit exactly: the two-byte character stays whole, and nothing of
    // the three-byte one that follows may appear.
    EXPECT_EQ(std::string(entry.GetFrom()), std::string(97, 'a') + "\xC3\xA9");
}

TEST_F(IntakeTest, ClearsTheFlagsAndTakesThePath) {
    FaxListEntry entry;
    entry.SetArchived(1);
    entry.SetPrinted(1);
    entry.SetReplied(1);
    Take(entry, Fixture("plain.eml"), "dummy path");
    EXPECT_EQ(entry.GetArchived(), 0);
    EXPECT_EQ(entry.GetPrinted(), 0);
    EXPECT_EQ(entry.GetReplied(), 0);
    EXPECT_STREQ(entry.GetFilePath(), "dummy path");
}

// Text without headers still gives a usable entry: empty sender, placeholder subject, zero sent
// date.
TEST_F(IntakeTest, MessageWithoutHeaders) {
    FaxListEntry entry;
    entry.SetFrom("left over");
    auto message = Take(entry, "just some text\r\nwithout any header\r\n");
    ASSERT_TRUE(message);
    EXPECT_STREQ(entry.GetFrom(), "");
    EXPECT_STREQ(entry.GetSubject(), "(No Subject)");
    EXPECT_TRUE(SameDate(entry.GetDateSent(), SYSTEMTIME{}));
    EXPECT_EQ(entry.GetAttachmentCount(), 0u);

    FaxListEntry empty;
    // A null message is accepted too. The result is still non-null and the subject gets the same
    // placeholder.
    auto none = Intake(empty, nullptr, "p", FixedNow);
    ASSERT_TRUE(none);
    EXPECT_STREQ(empty.GetSubject(), "(No Subject)");
}

// Leaves out the clock argument, so the real time is used and only plausible bounds can be
// checked.
TEST_F(IntakeTest, ClockDefaultsToNow) {
    FaxListEntry entry;
    Intake(entry, Parsed(Fixture("plain.eml")), "p");
    const SYSTEMTIME& got = entry.GetDateReceived();
    EXPECT_GE(got.wYear, 2024);
    EXPECT_GE(got.wMonth, 1);
    EXPECT_LE(got.wMonth, 12);
}

}  // namespace
