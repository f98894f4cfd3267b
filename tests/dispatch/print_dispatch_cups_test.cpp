// Whole messages printed on the capture printer of the private print server:
// which jobs come out, what they show, and the one receipt that goes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "app/core/message_list.h"
#include "app/core/window/main_window.h"
#include "app/retrieval/check_cycle.h"
#include "app/retrieval/intake.h"
#include "app/retrieval/print_dispatch.h"
#include "app/retrieval/printer_name.h"
#include "libs/print/office_print.h"
#include "libs/print/print_util.h"
#include "tests/dispatch/cups_dispatch_fixture.h"
#include "tests/support/memory_transport.h"
#include "tests/support/test_util.h"
#include "tests/support/window_fakes.h"

namespace {

// Takes three bytes at a time as one 24-bit number and writes it as four 6-bit digits. Where the
// input ends inside a group, "=" fills the places without data: the single byte "M" gives "TQ==".
// Empty input gives just the closing line break.
std::string Base64(const std::string& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast matters for bytes from 0x80 up: where char is signed, they would widen to
        // negative numbers and fill the higher bits of n with ones.
        uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
        // i / 3 + 1 is the number of groups written so far. After 19 groups of four digits the
        // line is 76 characters long, the most that MIME allows for base64, so it is broken there.
        if ((i / 3 + 1) % 19 == 0)
            out += "\r\n";
    }
    // The closing line break lets callers append a boundary such as "--outer" directly, since a
    // boundary counts only at the start of a line.
    return out + "\r\n";
}

std::string Lines(const std::string& token, int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "line " + std::to_string(i) + " " + token + "\r\n";
    return text;
}

// Adds to the CUPS fixture a mail server for the receipts and a stored station that prints on
// "capture". Tests take a message in, print it, call Finish on the server and then look at jobs,
// entry and receipts.
class PrintDispatchCupsTest : public CupsDispatchTest {
protected:
    // A skip or fatal failure in the base SetUp returns from that function alone, so it has to be
    // asked for here. Without the check, a server would be started for a test whose body will not
    // run.
    void SetUp() override {
        CupsDispatchTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // SetUp runs on the fully built object, so the virtual Receipts() already gives a derived
        // fixture's number. In a constructor it would still give this class's own.
        server_ = std::make_unique<FakeMailServer>(Receipts());
        if (Receipts() > 0)
            server_->ServeSmtp();
        server_->Start();
        // The station needs the port of the running server, so it is stored after Start.
        StoreStation(server_->Port(), [](Settings& s) { s.SetPrinter("capture"); });
    }

    // Takes the message in as the check cycle does and prints it.
    std::unique_ptr<MultipartMessage> TakeIn(const std::string& text) {
        // The raw pointer from NewMessage is owned from the first moment, the message is parsed,
        // and then ownership moves into Intake. Intake records the mail in entry_ and hands back
        // the message to print. The path names no real file, so what these tests print comes from
        // the parsed message.
        std::unique_ptr<CMessage> parsed(CMessage::NewMessage(text));
        parsed->Parse();
        return Intake(entry_, std::move(parsed), "/nonexistent/1.txt");
    }

    // Looks at the queue's jobs by name. Each test makes its own token, which keeps jobs of other
    // tests on the same queue out of the count. Two jobs of the same name stay two entries, so the
    // size is a true number of jobs.
    std::vector<std::string> JobsNamedWith(const std::string& token) {
        std::vector<std::string> names;
        for (const ServerJob& job : ServerJobs("capture"))
            if (job.name.find(token) != std::string::npos)
                names.push_back(job.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    // SMTP sessions the test expects: one receipt unless it says otherwise.
    virtual int Receipts() const { return 1; }

    // A pointer because the number of sessions comes from Receipts(), which is first asked in
    // SetUp. It stays null when the base fixture skips.
    std::unique_ptr<FakeMailServer> server_;
    // One entry for each test. Its printed and replied marks carry over from one PrintMessage call
    // to the next within that test.
    FaxListEntry entry_;
    // Handed to print dispatch: no wait of the printing library is for real,
    // and no outside program starts.
    FakePrintSystem fake_;
};

// A message that does not print whole gets no receipt.
class UnprintedDispatchTest : public PrintDispatchCupsTest {
protected:
    // With 0, SetUp offers no SMTP service, so these tests check the entry and the outcome instead
    // of a receipt.
    int Receipts() const override { return 0; }
};

TEST_F(PrintDispatchCupsTest, TextAndTwoAttachmentsGiveCoverTextPagesAndBothFiles) {
    const std::string token = UniqueToken("dispatch");
    // The words after the token are 30 characters by themselves, so the subject is longer than 30
    // whatever the token is. The shortened job name of the cover sheet and the full name of the
    // text pages can therefore never be equal.
    const std::string subject = token + " with text and two attachments";
    // A PDF without pages is enough, as it is compared byte for byte and not drawn. The token in
    // its comment line makes the bytes this test's own.
    const std::string pdf = "%PDF-1.4\n% " + token +
                            "\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages "
                            "/Kids [] /Count 0 >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    const std::string notes = "notes " + token + "\n";
    const std::string message =
        "From: Ann Example <ann@example.org>\r\n"
        "To: print@example.org\r\n"
        "Subject: " + subject + "\r\n"
        "Date: Tue, 2 Jun 2026 09:30:00 +0000\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
        "\r\n"
        "--outer\r\n"
        "Content-Type: text/plain; charset=us-ascii\r\n"
        "\r\n" + Lines(token, 20) +
        "--outer\r\n"
        "Content-Type: application/pdf; name=\"doc-" + token + ".pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n" + Base64(pdf) +
        "--outer\r\n"
        "Content-Type: text/plain; name=\"notes-" + token + ".txt\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n" + Base64(notes) +
        "--outer--\r\n";

    // Made before the message prints. The same holds in the other tests that look at what reaches
    // the capture printer.
    CaptureWatch watch;
    std::unique_ptr<MultipartMessage> parsed = TakeIn(message);
    PrintMessage(nullptr, &entry_, *parsed, tray_, fake_.System());
    // The server is finished before its messages are read, so the receipt's session is over by the
    // time of the checks below.
    server_->Finish();

    // Four jobs: the cover sheet (30 characters of the subject), the text
    // pages (the subject) and one per attachment (its path).
    std::vector<std::string> jobs = JobsNamedWith(token);
    // A fatal check, with the names printed on failure: the counts below would say little if a job
    // were missing or doubled.
    ASSERT_EQ(jobs.size(), 4u) << ::testing::PrintToString(jobs);
    // std::count compares whole names, so the job with the full subject is not counted here
    // although it begins with the same 30 characters.
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), subject.substr(0, 30)), 1);
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), subject), 1);
    // The attachments' jobs are searched for the file name rather than compared, because the
    // decoded file's folder is not known here.
    EXPECT_EQ(std::count_if(jobs.begin(), jobs.end(),
                            [&](const std::string& j) { return j.find("doc-" + token + ".pdf") != std::string::npos; }),
              1);
    EXPECT_EQ(std::count_if(jobs.begin(), jobs.end(),
                            [&](const std::string& j) { return j.find("notes-" + token + ".txt") != std::string::npos; }),
              1);

    // Every job is a PDF: the text attachment is drawn as pages too.
    std::map<std::string, std::string> found;
    // Called with the bytes of arriving jobs until it returns true. It sorts them into four kinds,
    // and since the kinds are map keys, a second job of a kind would replace the first and not
    // raise the size.
    watch.WaitFor([&](const std::string& bytes) {
        // The PDF attachment must reach the printer unchanged, so equal bytes are the test. It is
        // asked first because this file has no page whose text could be searched.
        if (bytes == pdf) {
            found["pdf"] = bytes;
        } else if (bytes.compare(0, 5, "%PDF-") == 0) {
            std::string text = PdfText(bytes);
            // The notes are tried before the general search, as their text holds the token too.
            // The space in "notes " keeps the file name "notes-" plus token from matching if
            // another page lists it.
            if (text.find("notes " + token) != std::string::npos)
                found["notes"] = text;
            else if (text.find(token) != std::string::npos)
                found[text.find("Vellumo") != std::string::npos ? "cover" : "pages"] = text;
        }
        return found.size() == 4;
    });
    // Fatal, because found[...] below would otherwise create empty texts for missing kinds and the
    // searches for absent lines would pass on them.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_NE(found["cover"].find("line 15 " + token), std::string::npos) << found["cover"];
    EXPECT_EQ(found["cover"].find("line 16 " + token), std::string::npos) << found["cover"];
    EXPECT_NE(found["pages"].find("line 20 " + token), std::string::npos) << found["pages"];

    EXPECT_EQ(entry_.GetPrinted(), 1);
    EXPECT_EQ(entry_.GetReplied(), 1);
    // The receipt carries the cover sheet back to the sender's mailbox.
    ASSERT_EQ(server_->Messages().size(), 1u);
    EXPECT_EQ(server_->Messages()[0].recipients, std::vector<std::string>{"ann@example.org"});
    ReceivedMail receipt = ReadMail(server_->Messages()[0].data);
    EXPECT_EQ(receipt.subject, "[by Vellumo] re: " + subject);
    EXPECT_NE(receipt.text.find("From: Ann Example <ann@example.org>\n"), std::string::npos) << receipt.text;
    // The receipt is cut at the same line as the cover sheet, so a change to the sheet's length
    // has to keep the two in step.
    EXPECT_NE(receipt.text.find("line 15 " + token + "\n"), std::string::npos) << receipt.text;
    EXPECT_EQ(receipt.text.find("line 16 " + token), std::string::npos) << receipt.text;
    // And says what printed, piece by piece.
    EXPECT_NE(receipt.text.find("\nCover sheet and text: 2 pages\n"), std::string::npos) << receipt.text;
    // The line breaks at both ends demand a whole line, so extra words after "printed" would fail
    // the test.
    EXPECT_NE(receipt.text.find("\ndoc-" + token + ".pdf: printed\n"), std::string::npos) << receipt.text;
    EXPECT_NE(receipt.text.find("\nnotes-" + token + ".txt: printed\n"), std::string::npos) << receipt.text;
}

// The same parsed message and the same entry go through PrintMessage twice, so the first print
// must leave both fit for use.
TEST_F(PrintDispatchCupsTest, PrintingAStoredMessageAgainPrintsAgainWithoutASecondReceipt) {
    const std::string token = UniqueToken("twice");
    const std::string message = "From: Ann <ann@example.org>\r\n"
                                "Subject: " + token + "\r\n"
                                "\r\n"
                                "Short note " + token + "\r\n";
    std::unique_ptr<MultipartMessage> parsed = TakeIn(message);
    PrintMessage(nullptr, &entry_, *parsed, tray_, fake_.System());
    EXPECT_EQ(entry_.GetPrinted(), 1);
    // The job count is taken between the prints as well, so the total of 2 at the end can only
    // mean one job from each.
    EXPECT_EQ(JobsNamedWith(token).size(), 1u);
    // The user's Print command on the stored message.
    PrintMessage(nullptr, &entry_, *parsed, tray_, fake_.System());
    // The server stays up through both prints. A second receipt would have had its chance to
    // arrive by now, which gives the count of 1 its meaning.
    server_->Finish();
    // The note fits the cover sheet: one job per print.
    EXPECT_EQ(JobsNamedWith(token).size(), 2u);
    EXPECT_EQ(server_->Messages().size(), 1u);
}

// The outside viewer still reads the attachment when another use (here the
// count of a second intake) decodes the same message: neither takes the
// other's file, and each use's files go when it ends.
TEST_F(PrintDispatchCupsTest, AFileBeingPrintedIsNeverTakenByAnotherUse) {
    // Marks the outside viewer as installed, so that the .doc attachment is handed to a program
    // the fake can observe.
    ASSERT_TRUE(platform::RegistrySetNumber(platform::HKEY_LOCAL_MACHINE,
                                            "SOFTWARE\\Inso\\Quick View Plus\\CurrentVersion", "InstallStatus", 1));
    const std::string token = UniqueToken("shared");
    const std::string message = "From: Ann <ann@example.org>\r\n"
                                "Subject: " + token + "\r\n"
                                "MIME-Version: 1.0\r\n"
                                "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                                "--b\r\nContent-Type: text/plain\r\n\r\nSee the plan.\r\n"
                                "--b\r\nContent-Type: application/msword; name=\"plan.doc\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n" + Base64("the plan " + token) +
                                "--b--\r\n";
    std::unique_ptr<MultipartMessage> parsed = TakeIn(message);
    // Filled from inside the viewer's start and checked after PrintMessage returns, by which time
    // the file itself is gone.
    std::string path;
    std::string readWhilePrinting;
    // Runs in the middle of PrintMessage, at the moment the viewer would open the file. That makes
    // the overlap of the two uses certain, with no threads or timing involved.
    fake_.OnStart([&](const std::vector<std::string>& argv) {
        // A failed ASSERT leaves this callback and not the test. path and readWhilePrinting then
        // stay empty, and the checks after the print fail on them.
        ASSERT_EQ(argv.size(), 3u);
        path = argv[1];
        FaxListEntry other;
        std::unique_ptr<CMessage> again(CMessage::NewMessage(message));
        again->Parse();
        // The returned message is not kept, so it is destroyed at the end of this statement. The
        // read below thus comes after the second use has both made and dropped its own files.
        Intake(other, std::move(again), "/nonexistent/2.txt");
        // Shows that the second intake really reached the attachment; otherwise the unharmed file
        // would prove nothing.
        EXPECT_EQ(other.GetAttachmentCount(), 1u);
        readWhilePrinting = ReadFileBytes(path);
    });
    PrintMessage(nullptr, &entry_, *parsed, tray_, fake_.System());
    server_->Finish();

    EXPECT_EQ(readWhilePrinting, "the plan " + token);
    // The file keeps its plain name, so two uses of one message are kept apart by their folders
    // and not by altered file names.
    EXPECT_EQ(std::filesystem::path(path).filename(), "plan.doc");
    // First the folder of this use must be gone, then the folder above it must exist and hold
    // nothing. The second check also catches files that the other intake left behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path()));
    const std::filesystem::path parent = std::filesystem::path(path).parent_path().parent_path();
    EXPECT_TRUE(std::filesystem::is_empty(parent));
    EXPECT_EQ(entry_.GetPrinted(), 1);
}

// The check cycle prints through the system its actions give: the viewer it
// starts and the wait after are the fake's, not real ones.
TEST_F(PrintDispatchCupsTest, TheCheckCyclePrintsThroughTheSystemOfItsActions) {
    ASSERT_TRUE(platform::RegistrySetNumber(platform::HKEY_LOCAL_MACHINE,
                                            "SOFTWARE\\Inso\\Quick View Plus\\CurrentVersion", "InstallStatus", 1));
    const std::string token = UniqueToken("cycle");
    // Shared between the test and the transports made from it, so both work on one mailbox however
    // many connections the cycle opens.
    auto box = std::make_shared<MemoryPop3Transport::Mailbox>();
    box->messages = {"From: Ann <ann@example.org>\r\nSubject: " + token + "\r\nMessage-ID: <" + token +
                     "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                     "--b\r\nContent-Type: text/plain\r\n\r\nSee the plan.\r\n"
                     "--b\r\nContent-Type: application/msword; name=\"plan.doc\"\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\n" + Base64("the plan") + "--b--\r\n"};
    const std::filesystem::path folder = home_->Root() / "messages";
    {
        // RunCheckCycle takes no settings as an argument, so they have to be saved before it runs.
        // The mail itself comes from memory; the server address is there to make the account
        // complete.
        Settings settings;
        settings.SetPOPServer("127.0.0.1");
        settings.SetPOPUserName("user");
        settings.SetPOPPassword("pass");
        settings.SetFaxList(folder.c_str());
        settings.Save();
    }
    MessageList list([folder] { return folder.string(); }, 350);
    CycleActions actions;
    // These two stand in for the decisions on a mail: it is not a command, and it is to be
    // printed. What is left to observe is the way the print system is passed on.
    actions.respondToCommand = [](FaxListEntry&, TrayMenu&) { return 0; };
    actions.shouldPrint = [](const FaxListEntry&) { return 1; };
    // A factory and not a transport: each call makes a new one over the same mailbox.
    actions.transport = [box] { return std::make_unique<MemoryPop3Transport>(box); };
    // The point of the test. Everything the cycle starts or waits for while printing must show up
    // in fake_.
    actions.printSystem = fake_.System();

    // Entry and message are made by the cycle itself here, so entry_ and TakeIn have no part in
    // this test.
    const CycleResult result = RunCheckCycle(nullptr, list, tray_, actions);
    server_->Finish();

    EXPECT_FALSE(result.error) << ::testing::PrintToString(result.problems);
    EXPECT_EQ(result.stored, 1);
    const std::vector<std::vector<std::string>> started = fake_.Started();
    // Fatal, like the next check, because the elements are then read by index.
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(started[0].size(), 3u);
    EXPECT_EQ(started[0][0], "QVP32.EXE");
    EXPECT_EQ(std::filesystem::path(started[0][1]).filename(), "plan.doc");
    const std::vector<std::chrono::milliseconds> sleeps = fake_.Sleeps();
    // Looks for one wait of 20 seconds among the recorded ones. Other, shorter waits would not
    // fail the test, and since the fake records them, none costs real time.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(20000)), 1);
}

// Seven PDFs and an office document: every PDF goes to the queue at once,
// with no wait of any kind, and LibreOffice (found on PATH) is run on the
// printer and waited for, with its time limit.
TEST_F(PrintDispatchCupsTest, SevenPdfsAndAnOfficeDocumentTakeNoFixedWait) {
    const std::string token = UniqueToken("seven");
    const std::filesystem::path bin = home_->Root() / "bin";
    // The script needs only to be found: the run itself goes to the fake, so its exit status plays
    // no part.
    WriteFileBytes(bin / "soffice", "#!/bin/sh\nexit 0\n");
    // A newly written file has no execute permission, and a search of PATH passes over files that
    // cannot be executed.
    ASSERT_EQ(chmod((bin / "soffice").c_str(), 0755), 0);
    // The test's folder comes first, so its soffice wins over an installed one. The old PATH
    // returns when this object leaves scope, even if an ASSERT ends the test early.
    ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));

    std::string message = "From: Ann <ann@example.org>\r\nSubject: " + token +
                          "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                          "--b\r\nContent-Type: text/plain\r\n\r\nEight documents.\r\n";
    std::vector<std::string> pdfs;
    for (int i = 1; i <= 7; ++i) {
        // The number in the comment line makes the seven files differ in their bytes; equal files
        // would collapse into one entry of the set at the end.
        pdfs.push_back("%PDF-1.4\n% " + token + " " + std::to_string(i) +
                       "\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages "
                       "/Kids [] /Count 0 >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
        message += "--b\r\nContent-Type: application/pdf; name=\"doc" + std::to_string(i) +
                   ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(pdfs.back());
    }
    const std::string odt = ReadFileBytes(std::filesystem::path(VELLUMO_PRINT_FIXTURES) / "memo.odt");
    // A fixture that cannot be read would otherwise become an empty attachment, and the test would
    // fail later for a reason hard to see.
    ASSERT_FALSE(odt.empty());
    message += "--b\r\nContent-Type: application/vnd.oasis.opendocument.text; name=\"memo.odt\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" + Base64(odt) + "--b--\r\n";

    // A stand-in LibreOffice that makes the PDF where it is asked to.
    const std::string memoPdf = pdfs.front();
    fake_.OnRun([memoPdf](const std::vector<std::string>& argv) {
        const auto outdir = std::find(argv.begin(), argv.end(), "--outdir");
        // The folder is the argument after "--outdir". A run without the option, or with nothing
        // after it, writes no file.
        if (outdir != argv.end() && outdir + 1 != argv.end())
            WriteFileBytes(std::filesystem::path(*(outdir + 1)) / "memo.pdf", memoPdf);
    });
    CaptureWatch watch;
    std::unique_ptr<MultipartMessage> parsed = TakeIn(message);
    const PrintOutcome outcome = PrintMessage(nullptr, &entry_, *parsed, tray_, fake_.System());
    server_->Finish();
    EXPECT_TRUE(outcome.problems.empty()) << ::testing::PrintToString(outcome.problems);

    // The PDFs must cause no sleep at all, not even a short one; the wait for LibreOffice shows up
    // as a run instead.
    EXPECT_TRUE(fake_.Sleeps().empty()) << fake_.Sleeps().size() << " waits";
    const std::vector<FakePrintSystem::Run> runs = fake_.Runs();
    // A single run for eight documents: the seven PDFs start no program.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv.front(), "soffice");
    // The document is the last argument. The limit must be the library's own constant, so changing
    // that value needs no change here.
    EXPECT_EQ(std::filesystem::path(runs[0].argv.back()).filename(), "memo.odt");
    EXPECT_EQ(runs[0].limit, print_office::kTimeLimit);
    EXPECT_EQ(entry_.GetPrinted(), 1);
    std::set<std::string> arrived;
    // WaitFor also sees the cover sheet and the memo. They are compared like the rest and do no
    // harm, as the set takes in just the known PDFs and ends the wait at seven.
    watch.WaitFor([&](const std::string& bytes) {
        for (const std::string& pdf : pdfs)
            if (bytes == pdf)
                arrived.insert(pdf);
        return arrived.size() == pdfs.size();
    });
    EXPECT_EQ(arrived.size(), pdfs.size());
}

// Mail whose text is HTML prints it laid out, never as tags, and the
// pictures it shows inline are drawn on its pages rather than printed apart.
// LibreOffice is waited for, so a run that ends badly is known: the user
// hears of it and the message stays unprinted.
TEST_F(UnprintedDispatchTest, AnOfficeDocumentLibreOfficeCouldNotPrintLeavesTheMessageUnprinted) {
    const std::string token = UniqueToken("office");
    const std::filesystem::path bin = home_->Root() / "bin";
    WriteFileBytes(bin / "soffice", "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(chmod((bin / "soffice").c_str(), 0755), 0);
    ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
    // The fake's runs now give 3 instead of success, and no OnRun is set, so no memo.pdf appears
    // either.
    fake_.RunsGive(3);
    const std::string odt = ReadFileBytes(std::filesystem::path(VELLUMO_PRINT_FIXTURES) / "memo.odt");
    const std::string message = "From: Ann <ann@example.org>\r\nSubject: " + token +
                                "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                                "--b\r\nContent-Type: text/plain\r\n\r\nThe memo.\r\n"
                                "--b\r\nContent-Type: application/vnd.oasis.opendocument.text; name=\"memo.odt\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n" + Base64(odt) + "--b--\r\n";
    std::unique_ptr<MultipartMessage> parsed = TakeIn(message);
    const PrintOutcome outcome = PrintMessage(nullptr, &entry_, *parsed, tray_, fake_.System());
    server_->Finish();
    // One run: a failed conversion is not tried again within the same print.
    ASSERT_EQ(fake_.Runs().size(), 1u);
    ASSERT_EQ(outcome.problems.size(), 1u);
    // Compared whole, since this is the text that reaches the user: it must name the mail by
    // subject and sender, then the cause and the file.
    EXPECT_EQ(outcome.problems[0],
              "Cannot print \"" + token + "\" from Ann <ann@example.org>: LibreOffice made no PDF of memo.odt");
    // Both marks belong together. One attachment that failed is enough to withhold them, whatever
    // became of the mail's text.
    EXPECT_EQ(entry_.GetReplied(), 0);
    EXPECT_EQ(entry_.GetPrinted(), 0);
}

TEST_F(PrintDispatchCupsTest, AnHtmlOnlyMessagePrintsReadablePages) {
    const std::string token = UniqueToken("htmlonly");
    // The "=" at the end of a line is a soft break of quoted-printable, so "Autumn =" and "news"
    // must join into "Autumn news". =C3=A9 is the UTF-8 form of é. Thirty paragraphs are more than
    // the cover sheet holds, which makes a second job for the pages.
    const std::string message = "From: Ann <ann@example.org>\r\nSubject: News " + token +
                                "\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n"
                                "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                                "<html><body><h1>Autumn =\r\nnews</h1>" + Lines("<p>Paragraph " + token + "</p>", 30) +
                                "<p>Caf=C3=A9 &amp; more</p></body></html>\r\n";
    CaptureWatch watch;
    std::unique_ptr<MultipartMessage> parsed = TakeIn(message);
    PrintMessage(nullptr, &entry_, *parsed, tray_, fake_.System());
    server_->Finish();
    EXPECT_EQ(entry_.GetPrinted(), 1);

    std::map<std::string, std::string> found;
    watch.WaitFor([&](const std::string& bytes) {
        if (bytes.compare(0, 5, "%PDF-") == 0) {
            const std::string text = PdfText(bytes);
            // The token picks out this test's jobs, and the word "Vellumo" tells the cover sheet
            // from the text pages, which do not carry it.
            if (text.find(token) != std::string::npos)
                found[text.find("Vellumo") != std::string::npos ? "cover" : "pages"] = text;
        }
        return found.size() == 2;
    });
    ASSERT_EQ(found.size(), 2u);
    // The cover sheet and the pages must both show text and not source: no tags, no undecoded
    // entities, and the heading joined across the soft break.
    for (const auto& [which, text] : found) {
        EXPECT_EQ(text.find("<p>"), std::string::npos) << which << ": " << text;
        EXPECT_EQ(text.find("&amp;"), std::string::npos) << which << ": " << text;
        EXPECT_NE(text.find("Autumn news"), std::string::npos) << which << ": " << text;
    }
    // Looked for in the pages alone: it is the last paragraph, after thirty others, and so beyond
    // the cut of the cover sheet.
    EXPECT_NE(found["pages"].find("Caf\xC3\xA9 & more"), std::string::npos) << found["pages"];
    // The receipt shows the text the cover sheet shows.
    ASSERT_EQ(server_->Messages().size(), 1u);
    EXPECT_EQ(server_->Messages()[0].data.find("<p>"), std::string::npos);
}

TEST_F(PrintDispatchCupsTest, AnInlinePictureIsDrawnOnTheHtmlPagesAndNotPrintedApart) {
    const std::string token = UniqueToken("related");
    // Already base64, so it goes into the message as it is, with a line break of its own before
    // the closing boundary.
    const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    // The picture's Content-ID stands in angle brackets and the link in the HTML does not, so the
    // two match only once the brackets are removed.
    const std::string message =
        "From: Ann <ann@example.org>\r\nSubject: Logo " + token +
        "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"r\"\r\n\r\n"
        "--r\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        Base64("<p>Our logo " + token + "</p><img src=\"cid:logo@example.org\">") +
        "--r\r\nContent-Type: image/png\r\nContent-ID: <logo@example.org>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        png + "\r\n--r--\r\n";
    CaptureWatch watch;
    std::unique_ptr<MultipartMessage> parsed = TakeIn(message);
    PrintMessage(nullptr, &entry_, *parsed, tray_, fake_.System());
    server_->Finish();

    // Waits for the HTML pages themselves: a PDF with the text but without the cover sheet's mark.
    // The result holds that job's bytes, or nothing if none came, which is checked before they are
    // used.
    std::optional<std::string> pages = watch.WaitFor([&](const std::string& bytes) {
        return bytes.compare(0, 5, "%PDF-") == 0 && PdfText(bytes).find("Our logo " + token) != std::string::npos &&
               PdfText(bytes).find("Vellumo") == std::string::npos;
    });
    ASSERT_TRUE(pages.has_value());
    // The picture (its alpha channel is listed apart, as a mask).
    const std::vector<std::string> images = PdfImageList(*pages);
    // Counts the lines whose third column is "image". Exactly one means the picture was drawn and
    // not drawn twice; a mask has another word in that column and is left out.
    EXPECT_EQ(std::count_if(images.begin(), images.end(),
                            [](const std::string& line) {
                                std::istringstream columns(line);
                                std::string page, number, type;
                                columns >> page >> number >> type;
                                return type == "image";
                            }),
              1)
        << ::testing::PrintToString(images);
    // No job of the picture alone: such a job would be named after its
    // decoded file in this test's folder.
    EXPECT_TRUE(JobsNamedWith(home_->Root().string()).empty())
        << ::testing::PrintToString(JobsNamedWith(home_->Root().string()));
    EXPECT_EQ(entry_.GetPrinted(), 1);
}

TEST_F(UnprintedDispatchTest, AMessageOverTheLimitsPrintsACoverSheetThatSaysSo) {
    const std::string token = UniqueToken("limits");
    std::string message = "From: Ann <ann@example.org>\r\nSubject: " + token +
                          "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    // Many tiny parts rather than a few large ones, so it is their number that goes over the
    // limit.
    for (int i = 0; i < 20000; ++i)
        message += "--b\r\nContent-Type: text/plain\r\n\r\nPart " + std::to_string(i) + "\r\n";
    message += "--b--\r\n";
    CaptureWatch watch;
    // Going over the limit must not make parsing or intake fail: a message comes back, and it can
    // still be printed as a cover sheet.
    std::unique_ptr<MultipartMessage> parsed = TakeIn(message);
    PrintMessage(nullptr, &entry_, *parsed, tray_, fake_.System());
    server_->Finish();
    const std::optional<std::string> cover = watch.WaitForPdfText(token);
    ASSERT_TRUE(cover.has_value());
    EXPECT_NE(cover->find("did not print the parts"), std::string::npos) << *cover;
    // As a plain search, this also rules out "Part 10", "Part 199" and the other numbers that
    // begin with 1.
    EXPECT_EQ(cover->find("Part 1"), std::string::npos) << *cover;
    // The start of the token is enough to find the job even under a shortened name. One job means
    // that the parts were not printed separately.
    EXPECT_EQ(JobsNamedWith(token.substr(0, 20)).size(), 1u);
    // The notice on paper does not count as printing the message, so the entry stays unprinted.
    EXPECT_EQ(entry_.GetPrinted(), 0);
}

TEST_F(PrintDispatchCupsTest, ALatin1TextPrintsAsReadableText) {
    const std::string token = UniqueToken("latin");
    // The same letters come in two forms: as encoded words in the headers, where =E9 is é, and as
    // raw Latin-1 bytes in the body, where \xe9 is. Both must go through the charset named beside
    // them; taken as UTF-8, the raw bytes would be invalid.
    const std::string message = "From: =?iso-8859-1?q?Jos=E9?= <jose@example.org>\r\n"
                                "Subject: =?iso-8859-1?q?Re=E7u?= " + token + "\r\n"
                                "MIME-Version: 1.0\r\n"
                                "Content-Type: text/plain; charset=iso-8859-1\r\n"
                                "Content-Transfer-Encoding: 8bit\r\n"
                                "\r\n"
                                "Caf\xe9 cr\xe8me " + token + "\r\n";
    CaptureWatch watch;
    std::unique_ptr<MultipartMessage> parsed = TakeIn(message);
    PrintMessage(nullptr, &entry_, *parsed, tray_, fake_.System());
    server_->Finish();

    std::optional<std::string> cover = watch.WaitForPdfText(token);
    ASSERT_TRUE(cover.has_value()) << "no cover sheet arrived";
    // The expected text is UTF-8, so é has to arrive as two bytes where the mail had one. The
    // headers shown on the sheet are converted as well.
    EXPECT_NE(cover->find("Caf\u00e9 cr\u00e8me " + token), std::string::npos) << *cover;
    EXPECT_NE(cover->find("Subject: Re\u00e7u " + token), std::string::npos) << *cover;

    ASSERT_EQ(server_->Messages().size(), 1u);
    // The encoded display name must not find its way into the envelope address.
    EXPECT_EQ(server_->Messages()[0].recipients, std::vector<std::string>{"jose@example.org"});
    ReceivedMail receipt = ReadMail(server_->Messages()[0].data);
    // The receipt's subject is built from the decoded text, with the space between the encoded
    // word and the token kept.
    EXPECT_EQ(receipt.subject, "[by Vellumo] re: Re\u00e7u " + token);
    EXPECT_NE(receipt.text.find("Caf\u00e9 cr\u00e8me " + token), std::string::npos) << receipt.text;
}

using PrinterNameCupsTest = CupsDispatchTest;

TEST_F(PrinterNameCupsTest, FollowsTheDefaultOrTheSetting) {
    // Given to PrintUtil below, so that changing the default printer causes no real wait.
    FakePrintSystem quiet;
    std::string serverDefault;
    ASSERT_EQ(PrintUtil().GetDefaultPrinter(serverDefault, nullptr), 1);
    Settings settings;
    settings.SetUseDefaultPrinter(1);
    // The default is read from the server first and compared, so the test does not depend on which
    // queue the server was set up with.
    EXPECT_EQ(GetPrinterName(settings), serverDefault);
    ASSERT_NE(PrintUtil(quiet.System()).SetDefaultPrinter("raw"), 0);
    // The same settings object now gives a new name, so the default has to be looked up on each
    // call and not remembered from the first.
    EXPECT_EQ(GetPrinterName(settings), "raw");
    EXPECT_EQ(settings.GetCurrentPrinter(), "raw");
    // The server's default is still "raw" at this point. "draft" can therefore only come from the
    // setting.
    settings.SetUseDefaultPrinter(0);
    settings.SetPrinter("draft");
    EXPECT_EQ(GetPrinterName(settings), "draft");
    EXPECT_EQ(settings.GetCurrentPrinter(), "draft");
}

}  // namespace

// The tray menu's Print on a stored message: read from its file and printed
// on the chosen printer although the filters would print nothing.
TEST_F(PrintDispatchCupsTest, TheMenusPrintPrintsTheStoredFileWhateverTheFilters) {
    const std::string token = UniqueToken("menu");
    // Stores the station anew over the one from SetUp, now with a filter default that prints
    // nothing. If the menu command asked the filters, no job would appear.
    StoreStation(server_->Port(), [](Settings& s) {
        s.SetPrinter("capture");
        s.SetDefaultFilterPrint(0);
    });
    const std::filesystem::path folder = home_->Data() / "messages";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "1.txt";
    WriteFileBytes(file, "From: Ann <ann@example.org>\r\nSubject: " + token + "\r\n\r\nStored note " + token + "\r\n");
    {
        // The list is saved and gone before the window builds its own, so the window knows the
        // message only from the list file.
        MessageList list([&] { return folder.string(); }, 350);
        // The entry belongs to the list, so it is filled in through this pointer and not deleted
        // here.
        FaxListEntry* e = list.Add();
        e->SetSubject(token);
        e->SetFrom("Ann <ann@example.org>");
        e->SetFilePath(file.string());
        ASSERT_EQ(list.Save(), 1);
        list.SkipPruning();
    }
    RecordingTrayHost host;
    ScriptedMenus menus;
    RecordingPlatform platform;
    WindowHooks hooks;
    hooks.stopCheck = [] {};
    // The window makes its list with this function. It refers to folder by reference, which holds
    // because folder is declared earlier and so outlives the window.
    MainWindow window(host, menus, platform, hooks,
                      [&] { return std::make_unique<MessageList>([&] { return folder.string(); }, 350); });
    window.OnCreate();
    // Chosen before the click, because the scripted menu answers as soon as it is shown. The
    // command combines the message's index, 0, with the Print action.
    menus.choice = menu_id::MessageCommand(0, menu_id::kPrint);
    window.OnTrayNotify(tray_event::kLeftButtonDown);
    server_->Finish();

    EXPECT_EQ(JobsNamedWith(token).size(), 1u);
    // The mark is set on the window's own list in memory; the reload below asks the same of the
    // file.
    EXPECT_EQ(window.List()->Head()->GetPrinted(), 1);
    EXPECT_TRUE(host.Notes().empty()) << ::testing::PrintToString(host.Notes());
    // Marked printed in the list file too.
    MessageList saved([&] { return folder.string(); }, 350);
    saved.Load();
    // Fatal, since an empty list would make the next line follow a null pointer.
    ASSERT_NE(saved.Head(), nullptr);
    EXPECT_EQ(saved.Head()->GetPrinted(), 1);
    saved.SkipPruning();
}
