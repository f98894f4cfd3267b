// LibreOffice run to its end by the shell strategy: a stand-in soffice first
// on PATH records its arguments, writes (or does not write) its PDF and
// ends the way each test says.
#include <optional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/shell/shell.h"
#include "libs/print/office_print.h"
#include "libs/print/shell_printer.h"
#include "tests/print/cups_fixture.h"
#include "tests/support/child_process.h"

namespace {

const std::string kRtf = "{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Times;}} Hello}\n";

// Shell lines that write the PDF LibreOffice would: $6 is the folder, $7
// the document.
const std::string kWritesPdf =
    "name=$(basename \"$7\"); printf '%%PDF-1.4\\n1 0 obj << /Type /Page >> endobj\\n%%%%EOF\\n' > \"$6/${name%.*}.pdf\"";
// Holds the header and an object that is never closed, with no %%EOF at the end. A file does
// appear in the folder, yet the case that uses it expects 0.
const std::string kWritesHalfPdf = "name=$(basename \"$7\"); printf '%%PDF-1.4\\n1 0 obj' > \"$6/${name%.*}.pdf\"";

// std::getline drops the line feed and gives no empty last entry, so seven arguments written with
// printf '%s\n' come back as seven strings. An argument that held a line feed would count twice.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class OfficeRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_CUPS();
        home_ = std::make_unique<TempHome>();
        const char* path = std::getenv("PATH");
        savedPath_ = path ? path : "";
        setenv("PATH", (Bin().string() + ":" + savedPath_).c_str(), 1);
        std::filesystem::create_directories(Bin());
    }
    void TearDown() override {
        // googletest calls TearDown even when SetUp left early. home_ is then null and savedPath_
        // empty, and going on would leave the later tests with an empty PATH.
        if (!home_)
            return;
        setenv("PATH", savedPath_.c_str(), 1);
        home_.reset();
    }

    std::filesystem::path Bin() const { return home_->Root() / "bin"; }
    std::filesystem::path ArgsFile() const { return home_->Root() / "soffice-args"; }

    // soffice: writes its arguments, one a line, then runs body.
    void StandIn(const std::string& body) {
        WriteFileBytes(Bin() / "soffice",
                       "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + ArgsFile().string() + "'\n" + body + "\n");
        // A failed ASSERT here returns from StandIn only: the test counts as failed, but its body
        // goes on.
        ASSERT_EQ(chmod((Bin() / "soffice").c_str(), 0755), 0);
    }

    // The stand-in runs for real, within limit when one is given; nothing
    // waits or starts for real.
    PrintSystem System(std::optional<std::chrono::milliseconds> limit = std::nullopt) const {
        PrintSystem system = fake_.System();
        system.run = nullptr;
        // The lambda ignores the time its caller passes and uses this limit instead. It holds a
        // copy, because it is called after System has returned.
        if (limit)
            system.run = [limit](const std::vector<std::string>& argv, std::chrono::milliseconds) {
                return platform::RunAndWait(argv, *limit);
            };
        return system;
    }

    uint32_t PrintOn(const char* printer, const std::filesystem::path& file,
                     std::optional<std::chrono::milliseconds> limit = std::nullopt) {
        ShellPrinter shell(System(limit));
        EXPECT_EQ(shell.IsFileTypeSupported(file.c_str()), 1) << file;
        _tagJOBOPTIONS options{nullptr, printer, file.c_str(), 0, 1, 1, 4};
        return shell.Print(&options, nullptr);
    }

    std::unique_ptr<TempHome> home_;
    std::string savedPath_;
    FakePrintSystem fake_;
};

TEST_F(OfficeRunTest, TheResultIsACompletePdf) {
    const std::filesystem::path rtf = home_->Root() / "letter.rtf";
    WriteFileBytes(rtf, kRtf);
    const std::filesystem::path odt = home_->Root() / "memo.odt";
    std::filesystem::copy_file(std::filesystem::path(VELLUMO_PRINT_FIXTURES) / "memo.odt", odt);
    const std::filesystem::path profile = home_->Cache() / "vellumo" / "office-profile";
    struct Case {
        std::filesystem::path file;
        std::string body;
        uint32_t result;
    };
    const std::vector<Case> cases = {
        {rtf, kWritesPdf + "\nexit 0", 1},
        {odt, kWritesPdf + "\nexit 0", 1},
        // The PDF counts, not the exit status.
        {rtf, kWritesPdf + "\nexit 3", 1},
        {rtf, "exit 0", 0},
        {odt, kWritesHalfPdf + "\nexit 0", 0},
        {odt, "kill -KILL $$", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.filename().string() + ": " + c.body);
        // Removed before each case, so that the file found after the print can only come from this
        // case's soffice and not from the one before.
        std::filesystem::remove(ArgsFile());
        StandIn(c.body);
        EXPECT_EQ(PrintOn("raw", c.file), c.result);
        // Written by soffice before it ended: the call waited for it.
        ASSERT_TRUE(std::filesystem::exists(ArgsFile()));
        const std::vector<std::string> args = Lines(ReadFileBytes(ArgsFile()));
        // The script's $1 to $7 are args[0] to args[6] here: the profile, four fixed words, the
        // folder for the PDF and the document.
        ASSERT_EQ(args.size(), 7u);
        EXPECT_EQ(args[0], "-env:UserInstallation=file://" + profile.string());
        EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.begin() + 5),
                  (std::vector<std::string>{"--headless", "--convert-to", "pdf", "--outdir"}));
        EXPECT_EQ(args[6], c.file.string());
        // The folder for the PDF was private and is gone.
        EXPECT_EQ(std::filesystem::path(args[5]).filename().string().rfind("vellumo-office-", 0), 0u) << args[5];
        EXPECT_FALSE(std::filesystem::exists(args[5]));
    }
    struct stat st;
    ASSERT_EQ(stat(profile.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits that st_mode also carries and keeps the permissions with
    // the set-id and sticky bits, so 0700 means the owner alone and nothing extra.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(profile.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(LeftoverProcesses(home_->Root(), "soffice").empty());
}

TEST_F(OfficeRunTest, ALibreOfficeThatNeverEndsIsEndedAtTheLimit) {
    // Opening a FIFO that nobody writes blocks for good.
    const std::filesystem::path fifo = home_->Root() / "never";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The shell hangs in the open itself and never reaches exit 0, so no PDF is written. With a
    // limit of 0 ms the call has to give up, return 0 and leave no soffice process behind.
    StandIn("exec 3<'" + fifo.string() + "'\nexit 0");
    const std::filesystem::path rtf = home_->Root() / "letter.rtf";
    WriteFileBytes(rtf, kRtf);
    EXPECT_EQ(PrintOn("raw", rtf, std::chrono::milliseconds(0)), 0u);
    std::vector<std::string> left = LeftoverProcesses(home_->Root(), "soffice");
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

TEST_F(OfficeRunTest, OneLibreOfficeAtATime) {
    // Two soffice on one profile would both find the folder below taken.
    const std::filesystem::path busy = home_->Root() / "busy";
    // mkdir makes the folder or fails in one step, so it shows whether another run is still
    // inside. A second soffice would exit with 7 and write no PDF, and Print would not give 1. The
    // counting loop keeps the folder in place longer, which makes an overlap easier to hit.
    StandIn("mkdir '" + busy.string() + "' 2>/dev/null || exit 7\n"
            "i=0; while [ $i -lt 300 ]; do i=$((i+1)); done\n"
            "rmdir '" + busy.string() + "'\n" + kWritesPdf + "\nexit 0");
    const std::filesystem::path rtf = home_->Root() / "letter.rtf";
    WriteFileBytes(rtf, kRtf);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 3; ++i) {
                // Each round builds its own ShellPrinter, so the runs have to take turns across
                // objects and threads, not just within one object. Four threads with three rounds
                // make 12 runs.
                ShellPrinter shell(System());
                _tagJOBOPTIONS options{nullptr, "raw", rtf.c_str(), 0, 1, 1, 4};
                if (shell.Print(&options, nullptr) != 1)
                    ++failed;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failed.load(), 0);
}

}  // namespace
