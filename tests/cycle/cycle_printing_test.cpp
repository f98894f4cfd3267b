// The check cycle with the real print dispatch: the private folder of
// decoded attachments is left empty however many messages pass, and an
// attachment that cannot be written out is a failure the user sees, with
// the message left unprinted and on the server.
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/retrieval/temp_folder.h"
#include "tests/cycle/cycle_fixture.h"
#include "tests/support/fault_pop3_server.h"

namespace {

namespace fs = std::filesystem;

// A message with a text part and a base64 attachment of the given size.
std::string WithAttachment(int n, std::size_t size = 3000) {
    std::string data;
    for (std::size_t i = 0; i < size / 3 * 4; ++i)
        data += "QUJD"[i % 4];
    std::string body;
    for (std::size_t at = 0; at < data.size(); at += 76)
        body += data.substr(at, 76) + "\r\n";
    const std::string id = std::to_string(n);
    return "From: Sender <sender@example.com>\r\nTo: printer@example.com\r\nSubject: Attached " + id +
           "\r\nMessage-ID: <a" + id + "@test>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n"
           "--b\r\nContent-Type: application/octet-stream; name=\"data" + id + ".bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" + body + "--b--\r\n";
}

// Each prints a cover sheet on a real queue: enough to find a leak.
constexpr int kMany = 300;

class CyclePrintingTest : public CycleTest {
protected:
    // Real print dispatch on the raw queue of the test command's print
    // server (its jobs go nowhere): the parts are decoded and handed on.
    void SetUp() override {
        if (!std::getenv("VELLUMO_TEST_CUPS_DIR")) {
            const char* required = std::getenv("VELLUMO_REQUIRE_SERVICES");
            if (required && std::string(required) == "1")
                FAIL() << "VELLUMO_TEST_CUPS_DIR is not set";
            GTEST_SKIP() << "no private cupsd (VELLUMO_TEST_CUPS_DIR unset)";
        }
    }
    CycleActions Actions() {
        CycleActions actions;
        actions.respondToCommand = [](FaxListEntry&, TrayMenu&) { return 0; };
        actions.shouldPrint = [](const FaxListEntry&) { return 1; };
        return actions;
    }
    void Station(std::uint16_t port, int rule) {
        Account(port, rule);
        Settings settings;
        settings.SetUseDefaultPrinter(0);
        settings.SetPrinter("raw");
        // Mail from the station itself gets no receipt.
        settings.SetRealEmailAddress("sender@example.com");
        settings.Save();
    }
    fs::path Private() const { return home_.Runtime() / "vellumo" / "tmp"; }
    std::vector<std::string> LeftInPrivate() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Private(), ec))
            names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(CyclePrintingTest, ManyMessagesWithAttachmentsLeaveThePrivateFolderEmpty) {
    std::vector<std::string> texts;
    for (int i = 1; i <= kMany; ++i)
        texts.push_back(WithAttachment(i));
    FaultPop3Server server("user", "pass", texts);
    Station(server.Port(), 0);
    // A crashed use left its folder behind.
    ASSERT_EQ(TempFolder(), Private().string());
    WriteFileBytes(Private() / "use-crashed" / "data0.bin", "left over");

    const CycleResult result = RunCheckCycle(nullptr, list_, tray_, Actions(), limits_);
    ASSERT_FALSE(result.error) << testing::PrintToString(result.problems);
    EXPECT_EQ(result.stored, kMany);
    for (FaxListEntry* entry : Entries()) {
        EXPECT_EQ(entry->GetAttachmentCount(), 1u) << entry->GetSubject();
        EXPECT_EQ(entry->GetPrinted(), 1) << entry->GetSubject();
    }
    EXPECT_TRUE(LeftInPrivate().empty()) << testing::PrintToString(LeftInPrivate());
}

// A sender's 2 MB of 200,000 empty parts once held the cycle for minutes.
TEST_F(CyclePrintingTest, AMessageOfTooManyPartsIsStoredAndListedButItsPartsNotTaken) {
    std::string parts = "From: Sender <sender@example.com>\r\nSubject: Many parts\r\nMessage-ID: <many@test>\r\n"
                        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    for (int i = 0; i < 200000; ++i)
        parts += "--b\r\n\r\n";
    parts += "--b--\r\n";
    FaultPop3Server server("user", "pass", {parts, WithAttachment(2)});
    Station(server.Port(), 1);

    const CycleResult result = RunCheckCycle(nullptr, list_, tray_, Actions(), limits_);
    ASSERT_FALSE(result.error) << testing::PrintToString(result.problems);
    EXPECT_EQ(result.stored, 2);
    const std::vector<FaxListEntry*> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(entries[0]->GetSubject(), "Many parts");
    EXPECT_EQ(entries[0]->GetAttachmentCount(), 0u);
    EXPECT_EQ(ReadFileBytes(entries[0]->GetFilePath()), parts);
    // Its parts were not printed: it stays for the mail program.
    EXPECT_EQ(entries[0]->GetPrinted(), 0);
    EXPECT_EQ(entries[1]->GetPrinted(), 1);
    EXPECT_EQ(server.Remaining(), std::vector<std::string>{parts});
}

class FullPrivateFolderTest : public CyclePrintingTest {
protected:
    void SetUp() override {
        CyclePrintingTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        fs::create_directories(Private());
        if (::mount("tmpfs", Private().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
            GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_)
            ::umount2(Private().c_str(), MNT_DETACH);
    }
    bool mounted_ = false;
};

TEST_F(FullPrivateFolderTest, AnAttachmentThatCannotBeWrittenLeavesTheMessageUnprintedAndOnTheServer) {
    const std::string big = WithAttachment(1, 200000);
    const std::string small = WithAttachment(2);
    FaultPop3Server server("user", "pass", {big, small});
    // Delete what was printed: the message that was not stays for the mail program.
    Station(server.Port(), 1);

    const CycleResult result = RunCheckCycle(nullptr, list_, tray_, Actions(), limits_);
    EXPECT_TRUE(result.error);
    EXPECT_EQ(result.stored, 2);
    const std::vector<FaxListEntry*> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    for (FaxListEntry* entry : entries)
        EXPECT_EQ(entry->GetPrinted(), std::string(entry->GetSubject()) == "Attached 2" ? 1 : 0)
            << entry->GetSubject();
    EXPECT_EQ(server.Remaining(), std::vector<std::string>{big});
    EXPECT_EQ(host_.Last().icon, 200u);
    const std::vector<std::string> notes = host_.Notes();
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& note) {
        return note.find("data1.bin") != std::string::npos && note.find("Attached 1") != std::string::npos &&
               note.find("No space") != std::string::npos;
    })) << testing::PrintToString(notes);
    EXPECT_TRUE(LeftInPrivate().empty()) << testing::PrintToString(LeftInPrivate());
}

}  // namespace
