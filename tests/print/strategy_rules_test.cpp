// Which attachment strategy takes which file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "libs/print/file_type.h"
#include "libs/print/office_print.h"
#include "libs/print/print_qvp.h"
#include "libs/print/shell_printer.h"
#include "libs/print/text_file_printer.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_home.h"

using namespace print_internal;

namespace {

const char* const kQvpKey = "SOFTWARE\\Inso\\Quick View Plus\\CurrentVersion";

const std::string kPdf =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 "
    ">>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde", 33);
const std::string kRtf = "{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Times;}} Hello}\n";

// Puts PATH back at the end of a test.
class PathGuard {
public:
    PathGuard() {
        const char* path = std::getenv("PATH");
        saved_ = path ? path : "";
    }
    ~PathGuard() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

}  // namespace

TEST(TextFilePrinterTest, TakesTxtFilesOnly) {
    struct Case {
        const char* path;
        int32_t taken;
    };
    const std::vector<Case> cases = {
        {"/tmp/a/notes.txt", 1}, {"/tmp/a/NOTES.TXT", 1}, {"report.Txt", 1}, {"/tmp/a.txt/readme", 0},
        {"/tmp/a/b.txt.pdf", 0}, {"/tmp/a/txt", 0},        {"/tmp/a/b.text", 0}, {"", 0},
    };
    TextFilePrinter printer;
    for (const Case& c : cases)
        EXPECT_EQ(printer.IsFileTypeSupported(c.path), c.taken) << c.path;
    EXPECT_EQ(printer.IsFileTypeSupported(nullptr), 0);
}

TEST(QueueTakesTest, RawQueuesTakeOnlyWhatPrintersRead) {
    const std::vector<std::string> everything = {"application/octet-stream", "application/pdf",
                                                 "application/postscript", "image/png", "text/plain"};
    const std::vector<std::string> pdfOnly = {"application/octet-stream", "application/pdf"};
    struct Case {
        const char* mime;
        const std::vector<std::string>* formats;
        bool raw;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"application/pdf", &everything, true, true},
        {"application/postscript", &everything, true, true},
        {"image/png", &everything, true, false},   // garbage on a printer that reads PDF
        {"text/plain", &everything, true, false},
        {"image/png", &everything, false, true},   // the server converts it
        {"image/png", &pdfOnly, false, false},
        {"application/pdf", &pdfOnly, false, true},
        {"", &everything, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueueTakes(c.mime, *c.formats, c.raw), c.taken) << c.mime << " raw " << c.raw;
    EXPECT_TRUE(IsRawQueue("Local Raw Printer"));
    EXPECT_FALSE(IsRawQueue("HP LaserJet 4250 Postscript"));
}

TEST(ShellPrinterTest, TakesFilesByTheirContent) {
    TempHome home;
    PathGuard path;
    setenv("PATH", "/nonexistent", 1);
    const std::filesystem::path dir = home.Root();
    WriteFileBytes(dir / "paper.pdf", kPdf);
    WriteFileBytes(dir / "no-extension", kPdf);
    WriteFileBytes(dir / "picture.png", kPng);
    WriteFileBytes(dir / "notes.txt", "just some words\n");
    WriteFileBytes(dir / "letter.rtf", kRtf);

    EXPECT_EQ(FileMimeType((dir / "paper.pdf").c_str()), "application/pdf");
    EXPECT_EQ(FileMimeType((dir / "picture.png").c_str()), "image/png");

    ShellPrinter shell;
    struct Case {
        std::string path;
        int32_t taken;
    };
    const std::vector<Case> cases = {
        {(dir / "paper.pdf").string(), 1},
        {(dir / "no-extension").string(), 1},  // the content counts, not the name
        {(dir / "picture.png").string(), 1},
        {(dir / "notes.txt").string(), 0},     // plain text has no document class
        {(dir / "letter.rtf").string(), 0},    // an office document, but no office suite
        {(dir / "missing.pdf").string(), 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell.IsFileTypeSupported(c.path.c_str()), c.taken) << c.path;
    EXPECT_EQ(shell.IsFileTypeSupported(nullptr), 0);
}

TEST(ShellPrinterTest, TakesOfficeDocumentsWhenLibreOfficeIsInstalled) {
    TempHome home;
    PathGuard path;
    const std::filesystem::path bin = home.Root() / "bin";
    WriteFileBytes(bin / "soffice", "#!/bin/sh\nexit 0\n");
    chmod((bin / "soffice").c_str(), 0755);
    WriteFileBytes(home.Root() / "letter.rtf", kRtf);
    ASSERT_TRUE(IsOfficeType(FileMimeType((home.Root() / "letter.rtf").c_str())))
        << FileMimeType((home.Root() / "letter.rtf").c_str());

    ShellPrinter shell;
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(shell.IsFileTypeSupported((home.Root() / "letter.rtf").c_str()), 0);
    setenv("PATH", ("/nonexistent:" + bin.string()).c_str(), 1);
    EXPECT_EQ(shell.IsFileTypeSupported((home.Root() / "letter.rtf").c_str()), 1);
}

TEST(PrintQvpTest, TakesFilesOnlyWhenInstalled) {
    TempHome home;
    PrintQVP qvp;
    // Not installed: the key is missing.
    EXPECT_EQ(qvp.IsFileTypeSupported(nullptr), 0);
    EXPECT_EQ(qvp.IsFileTypeSupported("/tmp/report.doc"), 0);

    ASSERT_TRUE(platform::RegistrySetNumber(platform::HKEY_LOCAL_MACHINE, kQvpKey, "InstallStatus", 0));
    EXPECT_EQ(qvp.IsFileTypeSupported(nullptr), 0);
    EXPECT_EQ(qvp.IsFileTypeSupported("/tmp/report.doc"), 0);

    ASSERT_TRUE(platform::RegistrySetNumber(platform::HKEY_LOCAL_MACHINE, kQvpKey, "InstallStatus", 1));
    struct Case {
        const char* path;
        int32_t taken;
    };
    const std::vector<Case> cases = {
        {"/tmp/report.doc", 1},     {"/tmp/REPORT.DOC", 1},       {"/tmp/sheet.xls", 1},
        {"/tmp/paper.pdf", 0},      {"/tmp/PAPER.PDF", 0},        {"/tmp/page.htm", 0},
        {"/tmp/page.html", 0},      {"/tmp/x.pdf.doc", 0},        {"/tmp/dir.pdf/notes.txt", 0},
        {"/tmp/my report.doc", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qvp.IsFileTypeSupported(c.path), c.taken) << c.path;
    // With no file: whether it is there at all.
    EXPECT_EQ(qvp.IsFileTypeSupported(nullptr), 1);
}

TEST(PrintQvpTest, AStringValueIsNotAnInstallStatus) {
    TempHome home;
    ASSERT_TRUE(platform::RegistrySetString(platform::HKEY_LOCAL_MACHINE, kQvpKey, "InstallStatus", "1"));
    PrintQVP qvp;
    EXPECT_EQ(qvp.IsFileTypeSupported("/tmp/report.doc"), 0);
}

TEST(OfficeProfileTest, LivesInTheCacheFolder) {
    const char* saved[2] = {std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")};
    const std::string keep[2] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : ""};
    struct Case {
        const char* cache;  // nullptr: unset
        std::string profile;
    };
    setenv("HOME", "/home/ann", 1);
    const std::vector<Case> cases = {
        {"/var/cache/ann", "/var/cache/ann/vellumo/office-profile"},
        {"/var/cache/ann/", "/var/cache/ann/vellumo/office-profile"},
        {nullptr, "/home/ann/.cache/vellumo/office-profile"},
        {"", "/home/ann/.cache/vellumo/office-profile"},
        {"relative/cache", "/home/ann/.cache/vellumo/office-profile"},  // not absolute: ignored
    };
    for (const Case& c : cases) {
        if (c.cache)
            setenv("XDG_CACHE_HOME", c.cache, 1);
        else
            unsetenv("XDG_CACHE_HOME");
        EXPECT_EQ(print_office::ProfileDir(), c.profile) << (c.cache ? c.cache : "(unset)");
    }
    for (int i = 0; i < 2; ++i) {
        const char* name = i == 0 ? "XDG_CACHE_HOME" : "HOME";
        if (saved[i])
            setenv(name, keep[i].c_str(), 1);
        else
            unsetenv(name);
    }
}

TEST(OfficeProfileTest, TheCommandNamesProfilePrinterAndFile) {
    EXPECT_EQ(print_office::FileUrl("/home/ann/.cache/vellumo/office-profile"),
              "file:///home/ann/.cache/vellumo/office-profile");
    // LibreOffice takes a URL: what is not plain is escaped.
    EXPECT_EQ(print_office::FileUrl("/home/Ann Lee/50%/caf\xc3\xa9#1"),
              "file:///home/Ann%20Lee/50%25/caf%C3%A9%231");
    EXPECT_EQ(print_office::Command("Office Jet", "-report.doc", "/p"),
              (std::vector<std::string>{"soffice", "-env:UserInstallation=file:///p", "--headless", "--pt",
                                        "Office Jet", "./-report.doc"}));
}
