// Messages as real mail programs write them (tests/dispatch/fixtures/clients,
// described in expected.tsv), each printed on a print server of its own:
// every job is a PDF, the text shows its words, the pictures print, and
// what cannot be printed is named on the cover sheet. The pages are kept
// as pictures in the test output folder for a person to look at.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <QString>

#include "app/retrieval/intake.h"
#include "app/retrieval/print_dispatch.h"
#include "libs/internet/message.h"
#include "tests/dispatch/cups_dispatch_fixture.h"
#include "tests/support/test_output.h"

namespace {

namespace fs = std::filesystem;

const fs::path kClients = fs::path(VELLUMO_DISPATCH_FIXTURES) / "clients";

// One row of expected.tsv. The test takes pictures as the least number to find over all jobs,
// while words and notPrinted must each be found in the printed text.
struct ClientCase {
    std::string file;
    std::vector<std::string> words;
    int pictures = 0;
    std::vector<std::string> notPrinted;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of ClientCase;
// failures then name the mail file instead of dumping the bytes of the struct.
void PrintTo(const ClientCase& c, std::ostream* os) { *os << c.file; }

// Empty parts and a lone "-" are dropped, so a column holding just "-" gives an empty list, and
// "a,,b" gives a and b.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        if (!part.empty() && part != "-")
            parts.push_back(part);
    return parts;
}

// GoogleTest calls this while it registers the tests, before any of them runs, and each case
// returned becomes a test of its own.
std::vector<ClientCase> Cases() {
    std::vector<ClientCase> cases;
    std::ifstream in(kClients / "expected.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> columns;
        std::stringstream row(line);
        std::string column;
        while (std::getline(row, column, '\t'))
            columns.push_back(column);
        // getline yields no part after a final tab, so a row with an empty fourth column has only
        // three parts here and is skipped. Such a column has to be written as "-" for the row to
        // count.
        if (columns.size() < 4)
            continue;
        // Documents for a real LibreOffice are for a person's run, not for
        // the stand-in here.
        if (columns[0].find("-real.") != std::string::npos)
            continue;
        ClientCase c;
        c.file = columns[0];
        c.words = Split(columns[1], ' ');
        // atoi gives 0 for text that is no number, so "-" asks for no pictures.
        c.pictures = std::atoi(columns[2].c_str());
        c.notPrinted = Split(columns[3], ',');
        cases.push_back(c);
    }
    return cases;
}

// A PDF whose one page shows the word, as LibreOffice would make of a
// document that says it.
std::string PdfWithWord(const std::string& word) {
    // The word goes into a PDF string as it is; one with a parenthesis or a backslash would have
    // to be escaped first.
    const std::string stream = "BT /F1 24 Tf 72 720 Td (" + word + ") Tj ET";
    // An object's number is its index plus one, and references such as "4 0 R" rely on that order.
    // Moving an entry means renumbering the references.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
        ">> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the byte where the object starts: 9 for
        // the first, just after "%PDF-1.4" and its line end.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The table counts one entry more than there are objects, here 6 for 5, because entry 0 heads
    // the list of free objects.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[32];
        // A cross-reference entry must be exactly 20 bytes long, hence the padded offset and the
        // space before the line end: the first one reads "0000000009 00000 n ".
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Text as pdftotext gives it, made comparable: shaped Arabic comes back as
// presentation forms (NFKC makes them letters again) and right-to-left runs
// carry direction marks.
std::string Comparable(const std::string& text) {
    QString normal = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                         .normalized(QString::NormalizationForm_KC);
    // NFKC keeps these marks, and one left inside a phrase would make a plain find miss it.
    for (char16_t mark : {u'\u200E', u'\u200F', u'\u202A', u'\u202B', u'\u202C', u'\u202D', u'\u202E'})
        normal.remove(QChar(mark));
    return normal.toStdString();
}

class ClientMailTest : public CupsDispatchTest, public ::testing::WithParamInterface<ClientCase> {
protected:
    // The captured jobs once the server has finished every job it took.
    static std::vector<std::string> CapturedJobs(const fs::path& folder) {
        // After the limit the files found so far are returned, and the checks of the caller show
        // what is missing.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const std::vector<ServerJob> jobs = ServerJobs("capture");
            std::vector<fs::path> files;
            // With an error code a folder that does not exist yet reads as empty instead of
            // throwing, and the next round looks again.
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(folder, ec))
                if (e.path().filename().string()[0] != '.')
                    files.push_back(e.path());
            const bool done = std::all_of(jobs.begin(), jobs.end(), [](const ServerJob& j) { return j.state >= 7; });
            // Finished jobs alone are not enough: there must also be one file for each. With no
            // jobs and no files both conditions hold, so the wait ends at once and the caller's
            // check for an empty list reports it.
            if ((done && files.size() == jobs.size()) || std::chrono::steady_clock::now() > until) {
                // Directories are listed in no fixed order; sorting keeps the job numbers in
                // messages and picture names steady.
                std::sort(files.begin(), files.end());
                std::vector<std::string> bytes;
                for (const fs::path& f : files)
                    bytes.push_back(ReadFileBytes(f));
                return bytes;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
};

TEST_P(ClientMailTest, PrintsReadablyAsPdfOnly) {
    const ClientCase& c = GetParam();
    // A server for each case keeps the jobs of other mails out of the captured folder, whose every
    // file is counted and read.
    OwnPrintServer server;
    ASSERT_TRUE(server.Started());
    cupsSetServer(server.Socket().c_str());
    const fs::path captured = fs::path(server.Socket()).parent_path() / "captured";
    StoreStation(1, [](Settings& s) {
        s.SetPrinter("capture");
        // No receipt here: the table is about the paper.
        s.SetSMTPServer("");
    });

    // LibreOffice's stand-in: found on PATH, makes the PDF it is asked for.
    const fs::path bin = home_->Root() / "bin";
    // The script itself writes nothing; the PDF comes from the OnRun handler below.
    WriteFileBytes(bin / "soffice", "#!/bin/sh\nexit 0\n");
    fs::permissions(bin / "soffice", fs::perms::owner_all);
    // Put in front, this soffice wins over an installed one, and the rest of PATH stays for the
    // tools the test runs.
    ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));
    FakePrintSystem fake;
    fake.OnRun([](const std::vector<std::string>& argv) {
        const auto outdir = std::find(argv.begin(), argv.end(), "--outdir");
        if (outdir == argv.end() || outdir + 1 == argv.end())
            return;
        // The input is the last argument and the PDF takes its stem: report.docx with --outdir /t
        // gives /t/report.pdf.
        const fs::path input(argv.back());
        WriteFileBytes(fs::path(*(outdir + 1)) / (input.stem().string() + ".pdf"), PdfWithWord("Capybara"));
    });

    const std::string text = ReadFileBytes(kClients / c.file);
    ASSERT_FALSE(text.empty()) << c.file;
    std::unique_ptr<CMessage> parsed(CMessage::NewMessage(text));
    parsed->Parse();
    FaxListEntry entry;
    std::unique_ptr<MultipartMessage> message = Intake(entry, std::move(parsed), "/nonexistent/1.txt");
    const PrintOutcome outcome = PrintMessage(nullptr, &entry, *message, tray_, fake.System());
    // This holds for rows with unprintable parts too: those are named on paper, not among the
    // problems.
    EXPECT_TRUE(outcome.problems.empty()) << ::testing::PrintToString(outcome.problems);
    EXPECT_EQ(entry.GetPrinted(), 1);

    const std::vector<std::string> jobs = CapturedJobs(captured);
    ASSERT_FALSE(jobs.empty());
    std::string allText;
    int pictures = 0;
    const fs::path pictureFolder = TestOutputFolder() / "client-mail";
    fs::create_directories(pictureFolder);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(jobs[i].compare(0, 5, "%PDF-"), 0) << c.file << " job " << i << " is no PDF";
        allText += PdfText(jobs[i]);
        pictures += static_cast<int>(PdfImageList(jobs[i]).size());
        const fs::path pdf = home_->Root() / ("job" + std::to_string(i) + ".pdf");
        WriteFileBytes(pdf, jobs[i]);
        const std::string stem = fs::path(c.file).stem().string() + "-" + std::to_string(i + 1);
        // Only the first three pages of a job are drawn, and the result is not checked, since the
        // pictures are for looking at.
        RunProgram({"pdftoppm", "-r", "40", "-png", "-f", "1", "-l", "3", pdf.string(),
                    (pictureFolder / stem).string()});
    }
    allText = Comparable(allText);
    for (const std::string& word : c.words)
        EXPECT_NE(allText.find(Comparable(word)), std::string::npos) << c.file << ": no \"" << word << "\" in\n" << allText;
    EXPECT_GE(pictures, c.pictures) << c.file;
    for (const std::string& name : c.notPrinted) {
        // Names are searched from this point on, so a file name that the mail mentions earlier in
        // the text does not count as listed.
        const std::size_t at = allText.find("Not printed: ");
        ASSERT_NE(at, std::string::npos) << c.file << "\n" << allText;
        EXPECT_NE(allText.find(name, at), std::string::npos) << c.file << ": " << name << " not listed\n" << allText;
    }
    if (c.notPrinted.empty())
        EXPECT_EQ(allText.find("Not printed: "), std::string::npos) << c.file << "\n" << allText;
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientMailTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ClientCase>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ, so two files whose stems differ just in punctuation, such
                             // as a-b and a_b, would clash.
                             std::string name;
                             for (char ch : fs::path(info.param.file).stem().string())
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

}  // namespace
