// What comes out of the printer: cover sheets, text pages and attachments,
// read back from the capture printer of the private print server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <thread>

#include "libs/print/default_printer_switch.h"
#include "libs/print/html_pages.h"
#include "libs/print/page_drawing.h"
#include "libs/print/print.h"
#include "libs/print/shell_printer.h"
#include "libs/print/text_file_printer.h"
#include "platform/registry/registry.h"
#include "tests/print/cups_fixture.h"
#include "libs/print/print_support.h"

namespace {

// The tests that need the viewer set InstallStatus to 1 under this key, which makes it count as
// installed.
const char* const kQvpKey = "SOFTWARE\\Inso\\Quick View Plus\\CurrentVersion";

// A catalog with no pages. The tests use it for its bytes, to be passed on or refused, and never
// count pages in it.
const std::string kPdf =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 "
    ">>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";

class PrintOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_CUPS();
        // Cleared before and after each test, so that a default printer chosen in one test, or
        // left by a run that broke off, does not decide another.
        ClearPrivatePrinterSettings();
        home_ = std::make_unique<TempHome>();
    }
    void TearDown() override {
        home_.reset();
        ClearPrivatePrinterSettings();
    }

    std::string DefaultPrinter() {
        std::string name;
        // A new PrintUtil for each call reads the default as it is at that moment. The tests rely
        // on this when they ask in the middle of a switch.
        PrintUtil().GetDefaultPrinter(name, nullptr);
        return name;
    }

    std::filesystem::path Dir() const { return home_->Root(); }

    std::unique_ptr<TempHome> home_;
    // Handed to what prints attachments: no wait of the library is for real,
    // and no outside program starts.
    FakePrintSystem fake_;
};

std::string NumberedLines(const std::string& stem, int count) {
    std::string body;
    // Numbers start at 1 and each line ends in a line feed. Tests that need a last line without
    // one append it themselves.
    for (int i = 1; i <= count; ++i)
        body += stem + " " + std::to_string(i) + "\n";
    return body;
}

// Every blank and line end taken out: a line wrapped anywhere reads whole.
std::string Squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The cast is needed because std::isspace is undefined for negative values, and the bytes
        // of UTF-8 text above 0x7F are negative where char is signed.
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    }
    return out;
}

// Declared here because the tests above its definition use it. The definition stands in a later
// unnamed namespace, which is the same one within a source file.
std::filesystem::path PictureFile(const std::filesystem::path& dir, const std::string& name);

int Pages(const std::string& pdfText) {
    // Counts form feeds, one of which ends each page in the extracted text. An empty text
    // therefore has 0 pages.
    return static_cast<int>(std::count(pdfText.begin(), pdfText.end(), '\f'));
}

std::optional<ServerJob> JobNamed(const std::string& queue, const std::function<bool(const ServerJob&)>& match) {
    // Gives the first match in the order of ServerJobs. The queue also holds the jobs of other
    // tests, so match has to be narrow enough, usually by a token.
    for (const ServerJob& job : ServerJobs(queue)) {
        if (match(job))
            return job;
    }
    return std::nullopt;
}

}  // namespace

TEST_F(PrintOutputTest, TheCoverSheetShowsTheTitleTheHeadersAndFifteenPieces) {
    const std::string token = UniqueToken("cover");
    const std::string subject = "Report " + token + " with a subject longer than thirty characters";
    // 20 lines against the 15 the cover sheet takes, so row 15 must show, row 16 must not, and the
    // full flag is 0.
    const std::string body = NumberedLines("row" + token, 20);
    CaptureWatch watch;
    std::string coverSheet;
    int32_t full = -1;
    // A worker thread, as the check cycle prints.
    std::thread worker([&] {
        Print print(nullptr, "capture", nullptr, "Tue, 2 Jun 2026 09:30:00 +0000", "Ann <ann@example.org>",
                    "print@example.org", nullptr, nullptr, subject.c_str(), body.c_str(), nullptr, 0);
        // Inside the lambda a failed ASSERT ends only the worker. The test then goes on after the
        // join, and full is still -1.
        ASSERT_NE(print.GetCoverSheet(), nullptr);
        coverSheet = print.GetCoverSheet();
        full = print.GetFullMessageInCover();
        EXPECT_EQ(print.PrintCoverSheet(), 0);
    });
    // The join has to come before full is read: the worker writes it without a lock.
    worker.join();
    EXPECT_EQ(full, 0);

    std::optional<std::string> text = watch.WaitForPdfText(token);
    ASSERT_TRUE(text.has_value()) << "no cover sheet arrived";
    EXPECT_EQ(Pages(*text), 1);
    EXPECT_NE(text->find("Vellumo"), std::string::npos) << *text;
    EXPECT_NE(text->find("Date: Tue, 2 Jun 2026 09:30:00 +0000"), std::string::npos) << *text;
    EXPECT_NE(text->find("From: Ann <ann@example.org>"), std::string::npos) << *text;
    EXPECT_NE(text->find("To: print@example.org"), std::string::npos) << *text;
    // The long subject wraps inside the box: all of it shows.
    EXPECT_NE(Squeezed(*text).find(Squeezed("Subject: " + subject)), std::string::npos) << *text;
    EXPECT_EQ(text->find("Cc:"), std::string::npos) << *text;
    EXPECT_NE(text->find("row" + token + " 15"), std::string::npos) << *text;
    EXPECT_EQ(text->find("row" + token + " 16"), std::string::npos) << *text;

    std::optional<ServerJob> job = JobNamed("capture", [&](const ServerJob& j) {
        // Only 30 characters of the subject reach the job's name, and "Report " takes 7 of them. A
        // token longer than 23 characters would be cut there and never be found.
        return j.name.find(token) != std::string::npos;
    });
    ASSERT_TRUE(job.has_value());
    // The job is named after the first 30 characters of the subject.
    EXPECT_EQ(job->name, subject.substr(0, 30));
}

TEST_F(PrintOutputTest, ACoverSheetWithoutSubjectHasNoSubjectLine) {
    const std::string token = UniqueToken("nosubject");
    // The job to be found has no name and so carries no token. The highest id before the print
    // tells it from older nameless jobs on the same queue.
    int lastJob = 0;
    for (const ServerJob& j : ServerJobs("capture"))
        lastJob = std::max(lastJob, j.id);
    CaptureWatch watch;
    {
        Print print(nullptr, "capture", nullptr, nullptr, token.c_str(), nullptr, nullptr, nullptr, nullptr,
                    "short body\n", nullptr, 0);
        EXPECT_EQ(print.Subject(), nullptr);
        EXPECT_EQ(print.PrintCoverSheet(), 0);
    }
    std::optional<std::string> text = watch.WaitForPdfText(token);
    ASSERT_TRUE(text.has_value()) << "no cover sheet arrived";
    EXPECT_NE(text->find("From: " + token), std::string::npos) << *text;
    EXPECT_EQ(text->find("Subject:"), std::string::npos) << *text;
    // Its job has an empty name.
    std::optional<ServerJob> job =
        JobNamed("capture", [&](const ServerJob& j) { return j.id > lastJob && j.name.empty(); });
    EXPECT_TRUE(job.has_value());
}

TEST_F(PrintOutputTest, A91LineBodyPrintsOnThreePages) {
    const std::string token = UniqueToken("pages");
    // The last line has no line feed and still prints.
    std::string body = NumberedLines("L" + token, 90) + "L" + token + " last";
    const std::string subject = "Pages " + token;
    CaptureWatch watch;
    {
        Print print(nullptr, "capture", nullptr, nullptr, "bob@example.org", nullptr, nullptr, nullptr,
                    subject.c_str(), body.c_str(), nullptr, 0);
        EXPECT_EQ(print.GetFullMessageInCover(), 0);
        EXPECT_EQ(print.PrintTextBody(), 1);
    }
    std::optional<std::string> text = watch.WaitForPdfText(token);
    ASSERT_TRUE(text.has_value()) << "no text pages arrived";
    EXPECT_EQ(Pages(*text), 3) << *text;
    // Page boundaries: line 45 ends page one, line 46 starts page two.
    std::size_t firstBreak = text->find('\f');
    ASSERT_NE(firstBreak, std::string::npos);
    EXPECT_NE(text->substr(0, firstBreak).find("L" + token + " 45"), std::string::npos);
    EXPECT_EQ(text->substr(0, firstBreak).find("L" + token + " 46"), std::string::npos);
    EXPECT_NE(text->find("L" + token + " last"), std::string::npos);
    // The whole body, the lines of the cover sheet included.
    EXPECT_NE(text->find("L" + token + " 1\n"), std::string::npos);

    // Compared with the whole subject: text pages do not cut the name to 30 characters as the
    // cover sheet does.
    std::optional<ServerJob> job = JobNamed("capture", [&](const ServerJob& j) { return j.name == subject; });
    std::string names;
    for (const ServerJob& j : ServerJobs("capture"))
        names += "[" + j.name + "] ";
    EXPECT_TRUE(job.has_value()) << "the job is named after the whole subject: " << names;
}

TEST_F(PrintOutputTest, AVeryLongSubjectStillPrints) {
    const std::string token = UniqueToken("long");
    // More than 400 bytes, while a name in IPP, the protocol CUPS speaks, holds at most 255. The
    // test asks only that the pages arrive and leaves open what the job is called.
    const std::string subject = token + " " + std::string(400, 's');
    CaptureWatch watch;
    {
        Print print(nullptr, "capture", nullptr, nullptr, "bob@example.org", nullptr, nullptr, nullptr,
                    subject.c_str(), (token + " body line\n").c_str(), nullptr, 0);
        EXPECT_EQ(print.PrintTextBody(), 1);
    }
    std::optional<std::string> text = watch.WaitForPdfText(token + " body line");
    EXPECT_TRUE(text.has_value()) << "a subject too long for a job name must not stop the job";
}

TEST_F(PrintOutputTest, AShortBodyFitsTheCoverSheet) {
    Print print(nullptr, "capture", nullptr, nullptr, "bob@example.org", nullptr, nullptr, nullptr, "Short",
                "one\ntwo\n", nullptr, 0);
    // Nothing is sent to the printer here. The cover text and its full flag are ready as soon as
    // the object exists.
    EXPECT_EQ(print.GetFullMessageInCover(), 1);
    EXPECT_EQ(print.GetPartNumber(), 0);
    EXPECT_STREQ(print.Subject(), "Short");
    EXPECT_EQ(print.Attachment(), nullptr);
}

TEST_F(PrintOutputTest, EmptyHeadersStayNone) {
    // An empty string has to count the same as null in each of these places. The made-up pointer
    // is only handed back by GethDlg, so it needs no window behind it.
    Print print(reinterpret_cast<void*>(0x1234), "capture", nullptr, "", "", "", "", "", "", "", "", 3);
    EXPECT_EQ(print.Subject(), nullptr);
    EXPECT_EQ(print.Attachment(), nullptr);
    EXPECT_EQ(print.GethDlg(), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(print.GetPartNumber(), 3);
    ASSERT_NE(print.GetCoverSheet(), nullptr);
    // With no header line left, only the two empty lines that come before the body remain.
    EXPECT_STREQ(print.GetCoverSheet(), "\n\n");
    EXPECT_EQ(print.GetFullMessageInCover(), 1);
    // An empty body gives no pages and no job.
    EXPECT_EQ(print.PrintTextBody(), 1);
}

TEST_F(PrintOutputTest, CoverNotesFollowTheBodyAfterABlankLine) {
    struct Case {
        const char* what;
        const char* body;
        std::string cover;
        int32_t full;
    };
    const std::vector<Case> cases = {
        {"a short body", "one\ntwo\n", "From: bob\n\n\none\ntwo\n\nreport.zip: not printed\nphoto.heic: not printed\n", 1},
        {"no body", nullptr, "From: bob\n\n\nreport.zip: not printed\nphoto.heic: not printed\n", 1},
        {"a body longer than the cover", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n",
         "From: bob\n\n\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n\nreport.zip: not printed\n"
         "photo.heic: not printed\n",
         0},
    };
    for (const Case& c : cases) {
        Print print(nullptr, "capture", nullptr, nullptr, "bob", nullptr, nullptr, nullptr, nullptr, c.body, nullptr,
                    0);
        print.AddCoverNote("report.zip: not printed");
        // This note brings its own line feed and must not get a second one; the note before it has
        // none and gets it.
        print.AddCoverNote("photo.heic: not printed\n");
        ASSERT_NE(print.GetCoverSheet(), nullptr) << c.what;
        // One side is a const char* and the other a std::string, so the characters are compared
        // and not the addresses.
        EXPECT_EQ(print.GetCoverSheet(), c.cover) << c.what;
        EXPECT_EQ(print.GetFullMessageInCover(), c.full) << c.what;
    }
    // No printer, no cover sheet: a note makes none.
    Print nowhere(nullptr, "no-such-printer", nullptr, nullptr, "bob", nullptr, nullptr, nullptr, nullptr, "x\n",
                  nullptr, 0);
    nowhere.AddCoverNote("a note");
    EXPECT_EQ(nowhere.GetCoverSheet(), nullptr);
}

TEST_F(PrintOutputTest, NothingPrintsOnAPrinterThatDoesNotExist) {
    WriteFileBytes(Dir() / "notes.txt", "words\n");
    const std::string path = (Dir() / "notes.txt").string();
    Print print(nullptr, "no-such-printer", nullptr, "today", "ann@example.org", nullptr, nullptr, nullptr, "Hi",
                "body\n", path.c_str(), 0);
    EXPECT_EQ(print.GetCoverSheet(), nullptr);
    EXPECT_EQ(print.GetFullMessageInCover(), 0);
    // The three calls report a missing printer differently: 0, 1 and 0xFFFFFFFF. The first two are
    // also what a good print returns, so a caller has to read Report().failure to know.
    EXPECT_EQ(print.PrintCoverSheet(), 0);
    EXPECT_EQ(print.PrintTextBody(), 1);
    EXPECT_EQ(print.PrintAttachment(), 0xFFFFFFFFu);
    EXPECT_TRUE(ServerJobs("no-such-printer").empty());
    EXPECT_NE(print.Report().failure.find("no printer \"no-such-printer\""), std::string::npos)
        << print.Report().failure;
}

TEST_F(PrintOutputTest, ATextAttachmentIsDrawnAsPagesNotCopied) {
    const std::string token = UniqueToken("drawn");
    // CR LF and a tab; more than one 8192-byte chunk of the old raw copy.
    std::string bytes = "Invoice " + token + "\r\n\tamount: 12\r\n";
    for (int i = 2; i < 2000; ++i)
        bytes += "filler line " + std::to_string(i) + "\n";
    const std::filesystem::path file = Dir() / "My Invoice.TXT";
    WriteFileBytes(file, bytes);
    CaptureWatch watch;
    uint32_t result = 0;
    PieceReport report;
    {
        Print print(nullptr, "capture", nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr, "Invoice",
                    nullptr, file.c_str(), 1, fake_.System());
        EXPECT_STREQ(print.Attachment(), file.c_str());
        result = print.PrintAttachment();
        report = print.Report();
    }
    // A text file gives 0 when it has printed, while the shell strategy gives 1 in the tests
    // below. attachmentPrinted says it the same way for both.
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(report.attachmentPrinted);
    // 2,000 lines of 45 a page.
    EXPECT_EQ(report.attachmentPages, 45);
    std::optional<std::string> text = watch.WaitForPdfText("Invoice " + token);
    ASSERT_TRUE(text.has_value()) << "no text pages arrived";
    EXPECT_EQ(Pages(*text), 45);
    EXPECT_NE(text->find("filler line 1999"), std::string::npos);
    // One job, named after the path.
    std::optional<ServerJob> job = JobNamed("capture", [&](const ServerJob& j) { return j.name == file.string(); });
    EXPECT_TRUE(job.has_value());
    EXPECT_TRUE(fake_.Sleeps().empty()) << "text pages have no waits";
}

TEST_F(PrintOutputTest, TextFilePrinterFailures) {
    TextFilePrinter printer;
    PrintUtil util;
    PrinterHandle capture = nullptr;
    // The handle is opened here and belongs to the caller, so it has to be closed at the end of
    // the test.
    ASSERT_EQ(util.GetPrinterInfo("capture", &capture, nullptr), 1);
    const std::string missing = (Dir() / "missing.txt").string();
    _tagJOBOPTIONS options{nullptr, "capture", missing.c_str(), 0, 1, 1, 4};
    // For this printer 1 means failure. It comes back for a file that is not there and, further
    // down, for a file that is there but has no printer handle.
    EXPECT_EQ(printer.Print(&options, capture), 1u);
    WriteFileBytes(Dir() / "there.txt", "x\n");
    const std::string there = (Dir() / "there.txt").string();
    // The options hold only a pointer, so the path needs a named string that lives through the
    // next Print call.
    options.fileName = there.c_str();
    EXPECT_EQ(printer.Print(&options, nullptr), 1u);
    PrintUtil::ClosePrinter(capture);
}

// The shell strategy names its queue, so it neither switches the user's
// default printer nor waits.
TEST_F(PrintOutputTest, APdfAttachmentGoesToTheJobsPrinterWithoutWaitsOrASwitch) {
    const std::string token = UniqueToken("pdf");
    // The token goes in as a PDF comment after the end mark, which makes the bytes unique to this
    // test so that the capture can be compared byte for byte.
    const std::string pdf = kPdf + "% " + token + "\n";
    const std::filesystem::path file = Dir() / "paper.pdf";
    WriteFileBytes(file, pdf);
    // The user's own default is another printer than the job's.
    ASSERT_EQ(PrintUtil(fake_.System()).SetDefaultPrinter("draft"), 1);
    const std::filesystem::path userOptions = print_internal::UserOptionsFile();
    const std::string lpoptions = ReadFileBytes(userOptions);
    ASSERT_NE(lpoptions.find("Default draft"), std::string::npos) << lpoptions;
    // Switching the default and putting it back could leave the same text in the file. The time of
    // the last write shows that as well.
    const auto written = std::filesystem::last_write_time(userOptions);
    PrivateQueue other("shellq");
    // Setting the default above may have left waits in fake_. A second fake starts empty, so the
    // check for no waits speaks of the attachments alone.
    FakePrintSystem strategy;  // sees only the strategy's waits

    // On a raw queue the PDF goes to the printer as it is.
    CaptureWatch watch;
    uint32_t result = 0;
    {
        Print print(nullptr, "capture", nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr, "Paper",
                    nullptr, file.c_str(), 1, strategy.System());
        result = print.PrintAttachment();
    }
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(watch.WaitFor([&](const std::string& b) { return b == pdf; }).has_value());
    {
        Print print(nullptr, other.Name().c_str(), nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr,
                    "Paper", nullptr, file.c_str(), 1, strategy.System());
        EXPECT_EQ(print.PrintAttachment(), 1u);
    }
    EXPECT_EQ(ServerJobs(other.Name()).size(), 1u);
    EXPECT_TRUE(strategy.Sleeps().empty()) << strategy.Sleeps().size() << " waits";
    // lpoptions was not even written again.
    EXPECT_EQ(ReadFileBytes(userOptions), lpoptions);
    EXPECT_EQ(std::filesystem::last_write_time(userOptions), written);
    EXPECT_EQ(DefaultPrinter(), "draft");
}

// A picture is drawn into a PDF for every queue, one with a driver too,
// again without waits or a switch.
TEST_F(PrintOutputTest, APictureIsDrawnForAQueueWithADriver) {
    const std::filesystem::path file = PictureFile(Dir(), "picture.png");
    // The queue's output goes to /dev/null, so there is nothing to read back. The test looks at
    // the job list and the settings instead.
    PrivateQueue queue("converts", "file:/dev/null", "lsb/usr/cupsfilters/Generic-PDF_Printer-PDF.ppd");
    const std::string title = "Picture " + UniqueToken("png");
    uint32_t result = 0;
    {
        Print print(nullptr, queue.Name().c_str(), nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr,
                    "Picture", nullptr, file.c_str(), 1, fake_.System());
        result = print.PrintAttachment();
    }
    EXPECT_EQ(result, 1u);
    std::vector<ServerJob> jobs = ServerJobs(queue.Name());
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].name, file.string());
    EXPECT_TRUE(fake_.Sleeps().empty());
    // The file with the user's options would exist if the default had been switched even for a
    // moment.
    EXPECT_FALSE(std::filesystem::exists(print_internal::UserOptionsFile()));
    EXPECT_EQ(DefaultPrinter(), "capture");
}

// A raw queue passes bytes to the printer: it gets the drawn PDF, never
// the picture's own bytes.
TEST_F(PrintOutputTest, APictureIsDrawnForARawQueue) {
    const std::filesystem::path file = PictureFile(Dir(), "picture.png");
    // A queue of its own, so that one job in its list can only be this one.
    PrivateQueue queue("pictures");
    Print print(nullptr, queue.Name().c_str(), nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr,
                "Picture", nullptr, file.c_str(), 1, fake_.System());
    EXPECT_EQ(print.PrintAttachment(), 1u);
    EXPECT_EQ(ServerJobs(queue.Name()).size(), 1u);
    // The count comes from the drawing step, so 1 shows that a page was made for the picture.
    EXPECT_EQ(print.Report().attachmentPages, 1);
}

TEST_F(PrintOutputTest, QuickViewPlusGetsThePathAsOneArgumentOnTheJobsPrinter) {
    ASSERT_TRUE(platform::RegistrySetNumber(platform::HKEY_LOCAL_MACHINE, kQvpKey, "InstallStatus", 1));
    // The space in the name is the point: the path has to reach the viewer as one argument, not as
    // two.
    const std::filesystem::path file = Dir() / "annual report.doc";
    WriteFileBytes(file, "not really a document\n");
    const std::string before = DefaultPrinter();
    std::string defaultWhenStarted;
    // The hook runs at the moment the viewer would start, so it sees the default while it is
    // switched. Reading it after the print would only show the restored one.
    fake_.OnStart([&](const std::vector<std::string>&) { defaultWhenStarted = DefaultPrinter(); });

    uint32_t result = 0;
    {
        Print print(nullptr, "raw", nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr, "Report",
                    nullptr, file.c_str(), 2, fake_.System());
        result = print.PrintAttachment();
    }
    EXPECT_EQ(result, 1u);
    ASSERT_EQ(fake_.Started().size(), 1u);
    // The viewer is given no printer name. It prints on whatever is the default, which is why the
    // default has to be the job's printer while it runs.
    EXPECT_EQ(fake_.Started()[0], (std::vector<std::string>{"QVP32.EXE", file.string(), "-prn"}));
    EXPECT_EQ(defaultWhenStarted, "raw");
    EXPECT_EQ(DefaultPrinter(), before);
    // The user had no default of their own and has none after.
    EXPECT_EQ(print_internal::UserOwnDefault(), "");
    // A short pause after each change of the default, and the viewer's 20 s.
    EXPECT_EQ(fake_.Sleeps(),
              (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(100), std::chrono::milliseconds(20000),
                                                      std::chrono::milliseconds(100)}));
}

TEST_F(PrintOutputTest, QuickViewPlusThatCannotStart) {
    // Each start now fails with ENOENT, as for a program that is not installed, although the
    // registry says it is.
    fake_.StartsGive(ENOENT);
    ASSERT_TRUE(platform::RegistrySetNumber(platform::HKEY_LOCAL_MACHINE, kQvpKey, "InstallStatus", 1));
    const std::filesystem::path file = Dir() / "report.doc";
    WriteFileBytes(file, "x\n");
    Print print(nullptr, "raw", nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr, "Report", nullptr,
                file.c_str(), 2, fake_.System());
    EXPECT_EQ(print.PrintAttachment(), 0xFFFFFFFFu);
    // One try and no second one after the failure.
    EXPECT_EQ(fake_.Started().size(), 1u);
    // The same wait as when it starts.
    std::vector<std::chrono::milliseconds> sleeps = fake_.Sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(20000)), 1);
}

TEST_F(PrintOutputTest, WinmailDatIsNeverPrinted) {
    ASSERT_TRUE(platform::RegistrySetNumber(platform::HKEY_LOCAL_MACHINE, kQvpKey, "InstallStatus", 1));
    for (const char* name : {"winmail.dat", "WINMAIL.DAT", "WinMail.Dat"}) {
        const std::filesystem::path file = Dir() / name;
        // The bytes are those of a PDF and the viewer counts as installed, so there are ways to
        // print this file. Only its name keeps it from being printed, in whatever mix of capitals.
        WriteFileBytes(file, kPdf);
        Print print(nullptr, "raw", nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr, "Tnef",
                    nullptr, file.c_str(), 1, fake_.System());
        EXPECT_EQ(print.PrintAttachment(), 0xFFFFFFFFu) << name;
    }
    // Checked after the loop, for the three names together: no viewer was started and no wait was
    // spent on them.
    EXPECT_TRUE(fake_.Started().empty());
    EXPECT_TRUE(fake_.Sleeps().empty());
}

TEST_F(PrintOutputTest, AFileNoStrategyTakesIsNotPrinted) {
    const std::filesystem::path file = Dir() / "archive.zip";
    WriteFileBytes(file, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    PrivateQueue queue("nobody");
    Print print(nullptr, queue.Name().c_str(), nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr,
                "Zip", nullptr, file.c_str(), 1, fake_.System());
    EXPECT_EQ(print.PrintAttachment(), 0xFFFFFFFFu);
    EXPECT_TRUE(ServerJobs(queue.Name()).empty());
    // A kind of file that nothing prints is not an error. The return value is the same 0xFFFFFFFF
    // as for a real failure, so the two are told apart by notPrinted, failure and
    // AttachmentFailed.
    EXPECT_EQ(print.Report().notPrinted, "no program prints this kind of file");
    EXPECT_EQ(print.Report().failure, "");
    EXPECT_FALSE(print.AttachmentFailed());
}

// Two threads that switch the default printer never see each other's.
TEST_F(PrintOutputTest, DefaultPrinterSwitchesDoNotInterleave) {
    ASSERT_TRUE(platform::RegistrySetNumber(platform::HKEY_LOCAL_MACHINE, kQvpKey, "InstallStatus", 1));
    const std::filesystem::path file = Dir() / "report.doc";
    WriteFileBytes(file, "x\n");
    const std::string before = DefaultPrinter();
    const std::vector<std::string> printers = {"raw", "tuned", "draft"};
    // Atomic because the hook below runs on whichever thread is waiting.
    std::atomic<int> mismatches{0};
    // Each wait checks that the default is still the printer of its thread.
    thread_local std::string mine;
    fake_.OnSleep([&](std::chrono::milliseconds d) {
        // Only the viewer's long wait is checked. The last 100 ms pause comes after the default
        // has been put back, when it rightly is another printer.
        if (d == std::chrono::milliseconds(20000) && DefaultPrinter() != mine)
            ++mismatches;
    });
    std::vector<std::thread> threads;
    for (const std::string& printer : printers) {
        threads.emplace_back([&, printer] {
            mine = printer;
            for (int i = 0; i < 4; ++i) {
                Print print(nullptr, printer.c_str(), nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr,
                            "Report", nullptr, file.c_str(), 1, fake_.System());
                print.PrintAttachment();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    std::vector<std::chrono::milliseconds> sleeps = fake_.Sleeps();
    // Three printers with four prints each. All 12 have to wait in full, so none may skip the
    // viewer because another thread is at work.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(20000)), 12);
    EXPECT_EQ(DefaultPrinter(), before);
}

namespace {

// A small opaque picture file, as the decoding of an inline part leaves it.
std::filesystem::path PictureFile(const std::filesystem::path& dir, const std::string& name) {
    const std::filesystem::path path = dir / name;
    // Some tests pass a subfolder that does not exist yet, and saving a picture does not make
    // folders.
    std::filesystem::create_directories(dir);
    // The size is checked again in the printed PDF, so it has to change in both places. The format
    // has no alpha channel; a transparent picture could add a mask as a second entry to the list
    // of images.
    QImage picture(60, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
    return path;
}

// A listening socket on loopback that nobody is meant to reach.
class Listener {
public:
    Listener() {
        // Non-blocking, so that accept4 returns at once when nobody has connected.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in address is still 0, so the system picks a free one and getsockname then
        // reads it back. The steps run from left to right and stop at the first that fails.
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            // ASSERT cannot be used in a constructor. The failure is recorded and port_ stays 0,
            // which the test checks before it goes on.
            ADD_FAILURE() << "no listening socket";
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() {
        if (fd_ >= 0)
            close(fd_);
    }
    int Port() const { return port_; }
    // True when a connection came in; never waits.
    bool Contacted() {
        // The system completes a connection before anyone accepts it, so even a client that has
        // already gone is still seen here. Each call takes one connection out of the queue.
        int client = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            return false;
        close(client);
        return true;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace

TEST_F(PrintOutputTest, AnHtmlBodyPrintsItsTextWithoutTags) {
    const std::string token = UniqueToken("html");
    const std::string html = "<html><head><title>Title " + token + "-title</title><style>p { margin: 0 }</style>"
                             "</head><body><p>Hello <b>bold</b> " + token + " world</p><p>Caf&eacute; &amp; more</p>"
                             "<script>document.write('" + token + "-script')</script></body></html>";
    const std::string subject = "Html " + token;
    const std::string plain = HtmlToPlainText(html);
    CaptureWatch watch;
    int32_t full = -1;
    // A worker thread, as the check cycle prints.
    std::thread worker([&] {
        Print print(nullptr, "capture", nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr,
                    subject.c_str(), plain.c_str(), nullptr, 0);
        print.SetHtmlBody(html, {});
        // Read after SetHtmlBody, which may change the answer: a picture would turn it to 0.
        full = print.GetFullMessageInCover();
        EXPECT_EQ(print.PrintTextBody(), 1);
    });
    worker.join();
    // No picture: the short text stays whole on the cover sheet.
    EXPECT_EQ(full, 1);
    // Each paragraph becomes a line and the entities become characters. Nothing of the title, the
    // style or the script is left.
    EXPECT_EQ(plain, "Hello bold " + token + " world\nCaf\xC3\xA9 & more\n");

    std::optional<std::string> text = watch.WaitForPdfText(token);
    ASSERT_TRUE(text.has_value()) << "no HTML pages arrived";
    EXPECT_EQ(Pages(*text), 1) << *text;
    EXPECT_NE(text->find("Hello"), std::string::npos) << *text;
    EXPECT_NE(text->find("bold"), std::string::npos) << *text;
    EXPECT_NE(text->find("world"), std::string::npos) << *text;
    EXPECT_NE(text->find("Caf\xC3\xA9 & more"), std::string::npos) << *text;
    for (const char* tag : {"<p>", "<b>", "</b>", "<html", "<script", "&amp;", "&eacute;"})
        EXPECT_EQ(text->find(tag), std::string::npos) << tag << " in " << *text;
    // The script's source holds this text word for word, so it would be found whether the script
    // had been run or merely printed.
    EXPECT_EQ(text->find(token + "-script"), std::string::npos) << *text;
    EXPECT_EQ(text->find(token + "-title"), std::string::npos) << *text;
    EXPECT_TRUE(JobNamed("capture", [&](const ServerJob& j) { return j.name == subject; }).has_value());
}

TEST_F(PrintOutputTest, AnInlinePictureOfTheMailIsPrinted) {
    const std::string token = UniqueToken("cidimg");
    const std::filesystem::path logo = PictureFile(Dir() / "decoded", "logo.png");
    // The part after cid: has to equal the first string of the pair given to SetHtmlBody, whose
    // second string is the file to draw.
    const std::string html = "<p>Logo " + token + "</p><img src=\"cid:logo.1@example.org\" alt=\"logo\">";
    const std::string plain = HtmlToPlainText(html);
    CaptureWatch watch;
    int32_t fullBefore = -1;
    int32_t fullAfter = -1;
    {
        Print print(nullptr, "capture", nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr,
                    ("Picture " + token).c_str(), plain.c_str(), nullptr, 0);
        // Asked before and after SetHtmlBody, to show that the picture makes the difference: the
        // short text gives 1, and a picture that can be shown turns it to 0, so that the text
        // pages are needed.
        fullBefore = print.GetFullMessageInCover();
        print.SetHtmlBody(html, {{"logo.1@example.org", logo.string()}});
        fullAfter = print.GetFullMessageInCover();
        EXPECT_EQ(print.PrintTextBody(), 1);
    }
    // The text alone fits the cover sheet, the picture does not.
    EXPECT_EQ(fullBefore, 1);
    EXPECT_EQ(fullAfter, 0);
    std::string text;
    std::optional<std::string> pdf = watch.WaitFor([&](const std::string& b) {
        if (b.compare(0, 5, "%PDF-") != 0)
            return false;
        // Kept outside the predicate and written again for each PDF that is tried; after a match
        // it holds that PDF's text.
        text = PdfText(b);
        return text.find("Logo " + token) != std::string::npos;
    });
    ASSERT_TRUE(pdf.has_value()) << "no HTML pages arrived";
    std::vector<std::string> images = PdfImageList(*pdf);
    ASSERT_EQ(images.size(), 1u) << "pdfimages -list shows one picture";
    // The type column has to say image and not a mask.
    EXPECT_NE(images[0].find(" image "), std::string::npos) << images[0];
    // 60 x 30 pixels.
    EXPECT_NE(images[0].find("   60    30 "), std::string::npos) << images[0];
}

TEST_F(PrintOutputTest, RemoteContentIsNeverFetched) {
    const std::string token = UniqueToken("remote");
    Listener listener;
    ASSERT_GT(listener.Port(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(listener.Port());
    // Each address stands in another place that can cause a fetch: a linked and an imported style
    // sheet, the page background, two images and a cell's background. The https one uses the same
    // port, since even a handshake that fails has to connect first.
    const std::string html = "<html><head><link rel=\"stylesheet\" href=\"" + base + "/s.css\">"
                             "<style>@import url(" + base + "/i.css);</style></head>"
                             "<body background=\"" + base + "/bg.png\"><p>Remote " + token + "</p>"
                             "<img src=\"" + base + "/x.png\"><img src=\"https://127.0.0.1:" +
                             std::to_string(listener.Port()) + "/y.png\">"
                             "<table><tr><td style=\"background-image: url(" + base + "/cell.png)\">cell</td></tr>"
                             "</table></body></html>";
    CaptureWatch watch;
    int32_t full = -1;
    {
        Print print(nullptr, "capture", nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr,
                    ("Remote " + token).c_str(), HtmlToPlainText(html).c_str(), nullptr, 0);
        // The one picture given has a path with no file behind it and is not named in the HTML, so
        // full stays 1.
        print.SetHtmlBody(html, {{"logo", (Dir() / "absent.png").string()}});
        full = print.GetFullMessageInCover();
        EXPECT_EQ(print.PrintTextBody(), 1);
    }
    EXPECT_EQ(full, 1) << "no picture resolved";
    std::optional<std::string> pdf = watch.WaitFor([&](const std::string& b) {
        return b.compare(0, 5, "%PDF-") == 0 && PdfText(b).find("Remote " + token) != std::string::npos;
    });
    ASSERT_TRUE(pdf.has_value()) << "no HTML pages arrived";
    EXPECT_TRUE(PdfImageList(*pdf).empty());
    // Asked only after the PDF has arrived. By then the pages have been laid out, and a fetch made
    // for them would have connected.
    EXPECT_FALSE(listener.Contacted()) << "the station connected to a server named in the mail";
}

// HTML that Qt would take too long or too much memory for prints as the
// plain text pages of its text, without its pictures.
TEST_F(PrintOutputTest, CostlyHtmlPrintsAsPlainTextPages) {
    const std::filesystem::path logo = PictureFile(Dir() / "decoded", "logo.png");
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        // Mostly a style sheet that no one reads.
        {"above 2 MiB", "<style>" + std::string(print_html::kMaxHtmlBytes, ' ') + "</style>", ""},
        // Qt's layout would never finish.
        {"tables 30 deep", std::string(), std::string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string token = UniqueToken("costly");
        std::string html = "<p>Big <b>" + token + "</b></p><img src=\"cid:logo\">";
        if (c.before.empty()) {
            // Wraps from the inside out, so the paragraph and the picture end up in the innermost
            // of 30 tables.
            for (int i = 0; i < 30; ++i)
                html = "<table><tr><td>" + html + "</td></tr></table>";
        } else {
            html = c.before + html + c.after;
        }
        CaptureWatch watch;
        {
            Print print(nullptr, "capture", nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr,
                        ("Big " + token).c_str(), HtmlToPlainText(html).c_str(), nullptr, 0);
            // The picture file does exist here, unlike in the remote test, so its absence from the
            // PDF comes from the plain text path and not from a missing file.
            print.SetHtmlBody(html, {{"logo", logo.string()}});
            // Not laid out, so the picture does not print: the text is
            // whole on the cover sheet.
            EXPECT_EQ(print.GetFullMessageInCover(), 1);
            EXPECT_EQ(print.PrintTextBody(), 1);
        }
        std::optional<std::string> pdf = watch.WaitFor([&](const std::string& b) {
            // "Big " and the token stand on either side of a tag in the HTML, so they are found
            // next to each other only when the tag is gone.
            return b.compare(0, 5, "%PDF-") == 0 && PdfText(b).find("Big " + token) != std::string::npos;
        });
        ASSERT_TRUE(pdf.has_value()) << "no text pages arrived";
        const std::string text = PdfText(*pdf);
        // Were the markup printed as text, the 2 MiB style sheet or the table tags would show; one
        // page without a tag rules that out.
        EXPECT_EQ(Pages(text), 1) << text;
        EXPECT_EQ(text.find("<b>"), std::string::npos) << text;
        EXPECT_TRUE(PdfImageList(*pdf).empty());
    }
}
