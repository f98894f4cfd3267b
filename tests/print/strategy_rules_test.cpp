// Which attachment strategy takes which file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <QImage>

#include "libs/print/file_type.h"
#include "libs/print/office_print.h"
#include "libs/print/print_qvp.h"
#include "libs/print/print_support.h"
#include "libs/print/shell_printer.h"
#include "libs/print/text_decode.h"
#include "libs/print/text_file_printer.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_home.h"

using namespace print_internal;

namespace {

// Checks who prints an attachment and what is reported when nobody does. The three strategies
// decide differently: TextFilePrinter by the extension, ShellPrinter mainly by the content,
// PrintQVP by an install status in the registry and then the name. ClassifyAttachment gives the
// overall verdict with a MIME type and a reason. LibreOffice is looked for on PATH and the outside
// viewer in the registry, so tests control both instead of relying on the machine. The remaining
// tests cover the office conversion's paths and command, and the decoding of text.
const char* const kQvpKey = "SOFTWARE\\Inso\\Quick View Plus\\CurrentVersion";

// A whole file as far as the checks go, though it has no pages: it starts with the PDF mark and
// closes with %%EOF.
const std::string kPdf =
    "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Kids [] /Count 0 "
    ">>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
// The length is given because the bytes contain zeros, at which a plain literal would end. 33 is
// the 8-byte signature plus one 25-byte IHDR chunk, so the type can be recognized but there is no
// picture data.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde", 33);
const std::string kRtf = "{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Times;}} Hello}\n";

// Puts PATH back at the end of a test.
class PathGuard {
public:
    PathGuard() {
        const char* path = std::getenv("PATH");
        // Copied at once, since a later setenv may invalidate the pointer getenv returned.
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
    // Only the ending of the last path component counts, in any letter case: a folder called a.txt
    // does not make readme a text file, and a name without a dot has no extension.
    const std::vector<Case> cases = {
        {"/tmp/a/notes.txt", 1}, {"/tmp/a/NOTES.TXT", 1}, {"report.Txt", 1}, {"/tmp/a.txt/readme", 0},
        {"/tmp/a/b.txt.pdf", 0}, {"/tmp/a/txt", 0},        {"/tmp/a/b.text", 0}, {"", 0},
    };
    TextFilePrinter printer;
    for (const Case& c : cases)
        EXPECT_EQ(printer.IsFileTypeSupported(c.path), c.taken) << c.path;
    EXPECT_EQ(printer.IsFileTypeSupported(nullptr), 0);
}

TEST(ShellPrinterTest, TakesFilesByTheirContent) {
    TempHome home;
    PathGuard path;
    // No soffice can be found on this path, so the answer for the RTF file is the same whether or
    // not the machine has LibreOffice.
    setenv("PATH", "/nonexistent", 1);
    const std::filesystem::path dir = home.Root();
    WriteFileBytes(dir / "paper.pdf", kPdf);
    WriteFileBytes(dir / "no-extension", kPdf);
    WriteFileBytes(dir / "picture.png", kPng);
    WriteFileBytes(dir / "notes.txt", "just some words\n");
    WriteFileBytes(dir / "letter.rtf", kRtf);
    WriteFileBytes(dir / "notes.log", "just some words\n");
    WriteFileBytes(dir / "paper.txt", kPdf);
    // The smallest valid ZIP: a 4-byte end record signature and 18 zero bytes, which make an
    // archive without entries.
    WriteFileBytes(dir / "archive.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    WriteFileBytes(dir / "page.html", "<html><body><p>Hello</p></body></html>\n");
    WriteFileBytes(dir / "sjis.csv", "\x82\xB1\x82\xF1,\x90\xA2\x8A\x45\n");

    // The detected types are checked on their own first, so a wrong type shows up apart from a
    // wrong choice below.
    EXPECT_EQ(FileMimeType((dir / "paper.pdf").c_str()), "application/pdf");
    EXPECT_EQ(FileMimeType((dir / "picture.png").c_str()), "image/png");

    ShellPrinter shell;
    struct Case {
        std::string path;
        int32_t taken;
    };
    // The .txt rule applies to text only: notes.txt is left alone while paper.txt is taken. A
    // missing file is refused whatever its extension, as there is no content to judge.
    const std::vector<Case> cases = {
        {(dir / "paper.pdf").string(), 1},
        {(dir / "no-extension").string(), 1},  // the content counts, not the name
        {(dir / "picture.png").string(), 1},
        {(dir / "notes.txt").string(), 0},     // the text of a .txt is TextFilePrinter's
        {(dir / "notes.log").string(), 1},     // other text is drawn as pages
        {(dir / "sjis.csv").string(), 1},      // by its name, as libmagic knows no charset
        {(dir / "paper.txt").string(), 1},     // a PDF by its content
        {(dir / "page.html").string(), 1},     // drawn without an office suite
        {(dir / "archive.zip").string(), 0},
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
    // A stub that does nothing but exit, so the answer cannot depend on a working office suite.
    WriteFileBytes(bin / "soffice", "#!/bin/sh\nexit 0\n");
    // Without the execute bit the stub would not count as a program on PATH.
    chmod((bin / "soffice").c_str(), 0755);
    WriteFileBytes(home.Root() / "letter.rtf", kRtf);
    // The rest only makes sense if the sample is detected as an office type; otherwise the test
    // stops here and prints the type that was found.
    ASSERT_TRUE(IsOfficeType(FileMimeType((home.Root() / "letter.rtf").c_str())))
        << FileMimeType((home.Root() / "letter.rtf").c_str());

    // One object is asked under both paths, so the search for soffice has to happen on each
    // question and not once at construction.
    ShellPrinter shell;
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(shell.IsFileTypeSupported((home.Root() / "letter.rtf").c_str()), 0);
    // The stub's folder comes second, which shows that the search goes on past an entry that does
    // not exist.
    setenv("PATH", ("/nonexistent:" + bin.string()).c_str(), 1);
    EXPECT_EQ(shell.IsFileTypeSupported((home.Root() / "letter.rtf").c_str()), 1);
}

TEST(PrintQvpTest, TakesFilesOnlyWhenInstalled) {
    TempHome home;
    // The same object is used for all three registry states, so the status must be read again on
    // every call.
    PrintQVP qvp;
    // Not installed: the key is missing.
    EXPECT_EQ(qvp.IsFileTypeSupported(nullptr), 0);
    EXPECT_EQ(qvp.IsFileTypeSupported("/tmp/report.doc"), 0);

    // The value is there but 0, which counts the same as a missing key.
    ASSERT_TRUE(platform::RegistrySetNumber(platform::HKEY_LOCAL_MACHINE, kQvpKey, "InstallStatus", 0));
    EXPECT_EQ(qvp.IsFileTypeSupported(nullptr), 0);
    EXPECT_EQ(qvp.IsFileTypeSupported("/tmp/report.doc"), 0);

    ASSERT_TRUE(platform::RegistrySetNumber(platform::HKEY_LOCAL_MACHINE, kQvpKey, "InstallStatus", 1));
    struct Case {
        const char* path;
        int32_t taken;
    };
    // Unlike TextFilePrinter, a refused extension counts anywhere in the path: x.pdf.doc and a
    // file inside dir.pdf are both turned down. Letter case does not matter.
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
    // The digit is right but the type is not: only a number is accepted as the status.
    ASSERT_TRUE(platform::RegistrySetString(platform::HKEY_LOCAL_MACHINE, kQvpKey, "InstallStatus", "1"));
    PrintQVP qvp;
    EXPECT_EQ(qvp.IsFileTypeSupported("/tmp/report.doc"), 0);
}

TEST(OfficeProfileTest, LivesInTheCacheFolder) {
    const char* saved[2] = {std::getenv("XDG_CACHE_HOME"), std::getenv("HOME")};
    // The pointers above may go stale once setenv runs, so the values are copied here. Afterwards
    // the pointers only tell a variable that was unset from one that was empty.
    const std::string keep[2] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : ""};
    struct Case {
        const char* cache;  // nullptr: unset
        std::string profile;
    };
    // A fixed home makes the fallback path predictable.
    setenv("HOME", "/home/ann", 1);
    // A trailing slash must not be doubled in the result. An empty or relative cache folder is
    // treated like an unset one and falls back to .cache in the home folder.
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
    // The loop above uses EXPECT only, so a mismatch does not skip this and leave the changed
    // variables to later tests.
    for (int i = 0; i < 2; ++i) {
        const char* name = i == 0 ? "XDG_CACHE_HOME" : "HOME";
        if (saved[i])
            setenv(name, keep[i].c_str(), 1);
        else
            unsetenv(name);
    }
}

TEST(OfficeProfileTest, TheCommandNamesProfilePrinterAndFile) {
    // Slashes, dots and hyphens stay as they are. In the second path the space becomes %20, the
    // percent sign %25, the two UTF-8 bytes of the accented letter %C3%A9 and the hash sign %23.
    EXPECT_EQ(print_office::FileUrl("/home/ann/.cache/vellumo/office-profile"),
              "file:///home/ann/.cache/vellumo/office-profile");
    // LibreOffice takes a URL: what is not plain is escaped.
    EXPECT_EQ(print_office::FileUrl("/home/Ann Lee/50%/caf\xc3\xa9#1"),
              "file:///home/Ann%20Lee/50%25/caf%C3%A9%231");
    // The file name begins with a hyphen and would be read as an option, hence the "./" in front.
    // Each argument is an element of its own, so the space in the output folder needs no quoting.
    EXPECT_EQ(print_office::Command("-report.doc", "/tmp/out dir", "/p"),
              (std::vector<std::string>{"soffice", "-env:UserInstallation=file:///p", "--headless", "--convert-to",
                                        "pdf", "--outdir", "/tmp/out dir", "./-report.doc"}));
}

TEST(OfficeProfileTest, OnlyAWholePdfIsComplete) {
    TempHome home;
    const std::string whole = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n%%EOF\n";
    struct Case {
        const char* what;
        std::string bytes;
        bool complete;
    };
    // Both ends are checked: the PostScript file has the end mark but not the PDF start. The end
    // mark line is 6 bytes long, so with 1000 spaces it begins 1006 bytes before the end, inside
    // the last 1024; with 1100 spaces it is 1106 bytes away and no longer found.
    const std::vector<Case> cases = {
        {"whole", whole, true},
        {"a line end after the end mark", whole + "\r\n", true},
        {"the end mark within the last kilobyte", whole + std::string(1000, ' '), true},
        {"the end mark further back", whole + std::string(1100, ' '), false},
        {"cut short", whole.substr(0, 20), false},
        {"empty", "", false},
        {"not a PDF", "%!PS-Adobe-3.0\n%%EOF\n", false},
    };
    for (const Case& c : cases) {
        const std::filesystem::path file = home.Root() / "made.pdf";
        WriteFileBytes(file, c.bytes);
        EXPECT_EQ(print_office::IsCompletePdf(file.string()), c.complete) << c.what;
    }
    // A missing file is simply not complete, the answer wanted when a conversion produced nothing.
    EXPECT_FALSE(print_office::IsCompletePdf((home.Root() / "missing.pdf").string()));
}

TEST(AttachmentKindTest, WhatTheAttachmentPrinterMakesOfAFile) {
    TempHome home;
    PathGuard path;
    setenv("PATH", "/nonexistent", 1);
    const std::filesystem::path dir = home.Root();
    // Encoded by Qt so that it can be decoded in full, in contrast to the header-only sample.
    QImage picture(8, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((dir / "real.png").string()), "PNG"));
    WriteFileBytes(dir / "paper.pdf", kPdf);
    // The first half keeps the PDF start, so the type is still recognized, but loses the end mark.
    WriteFileBytes(dir / "cut.pdf", kPdf.substr(0, kPdf.size() / 2));
    WriteFileBytes(dir / "header-only.png", kPng);
    WriteFileBytes(dir / "notes.txt", "just some words\n");
    WriteFileBytes(dir / "empty.txt", "");
    WriteFileBytes(dir / "letter.rtf", kRtf);
    WriteFileBytes(dir / "archive.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    WriteFileBytes(dir / "winmail.dat", "just some words\n");
    // 15 counts the 14 written bytes and the literal's own terminator. The zero bytes are what
    // keep this .txt from passing as text.
    WriteFileBytes(dir / "nul.txt", std::string("words\0and\0nul\0", 15));
    // A folder with a file-like name, to show that the name alone does not make something
    // printable.
    std::filesystem::create_directories(dir / "folder.txt");
    struct Case {
        std::string name;
        AttachmentKind::Kind kind;
        std::string mime;
        std::string reason;
    };
    // The reason is filled only for kNotPrintable. Empty, missing and folder entries are kEmpty
    // with neither type nor reason. An office type gets a hint about LibreOffice added to the
    // general reason. winmail.dat is refused by its name, since its content here is plain text.
    const std::vector<Case> cases = {
        {"real.png", AttachmentKind::kPrintable, "image/png", ""},
        {"paper.pdf", AttachmentKind::kPrintable, "application/pdf", ""},
        {"cut.pdf", AttachmentKind::kNotPrintable, "application/pdf", "the PDF is incomplete: its end is missing"},
        {"notes.txt", AttachmentKind::kPrintable, "text/plain", ""},
        // Its header reads, the picture does not.
        {"header-only.png", AttachmentKind::kNotPrintable, "image/png", "the picture cannot be read"},
        {"archive.zip", AttachmentKind::kNotPrintable, "application/zip", "no program prints this kind of file"},
        {"nul.txt", AttachmentKind::kNotPrintable, "application/octet-stream", "no program prints this kind of file"},
        {"letter.rtf", AttachmentKind::kNotPrintable, "text/rtf",
         "no program prints this kind of file (LibreOffice is not installed)"},
        {"winmail.dat", AttachmentKind::kNotPrintable, "text/plain", "no program prints this kind of file"},
        {"empty.txt", AttachmentKind::kEmpty, "", ""},
        {"missing.pdf", AttachmentKind::kEmpty, "", ""},
        {"folder.txt", AttachmentKind::kEmpty, "", ""},
    };
    for (const Case& c : cases) {
        const AttachmentKind kind = ClassifyAttachment((dir / c.name).c_str());
        EXPECT_EQ(kind.kind, c.kind) << c.name;
        EXPECT_EQ(kind.mimeType, c.mime) << c.name;
        EXPECT_EQ(kind.reason, c.reason) << c.name;
    }
    EXPECT_EQ(ClassifyAttachment((dir / "real.png").c_str()).size, std::filesystem::file_size(dir / "real.png"));
    EXPECT_EQ(ClassifyAttachment(nullptr).kind, AttachmentKind::kEmpty);

    // With LibreOffice the letter prints; with the outside viewer anything
    // it takes does, but never a TNEF container.
    const std::filesystem::path bin = dir / "bin";
    WriteFileBytes(bin / "soffice", "#!/bin/sh\nexit 0\n");
    chmod((bin / "soffice").c_str(), 0755);
    // PATH now holds nothing but the stub's folder, which is enough for the letter to change from
    // refused to printable.
    setenv("PATH", bin.c_str(), 1);
    EXPECT_EQ(ClassifyAttachment((dir / "letter.rtf").c_str()).kind, AttachmentKind::kPrintable);
    ASSERT_TRUE(platform::RegistrySetNumber(platform::HKEY_LOCAL_MACHINE, kQvpKey, "InstallStatus", 1));
    EXPECT_EQ(ClassifyAttachment((dir / "archive.zip").c_str()).kind, AttachmentKind::kPrintable);
    EXPECT_EQ(ClassifyAttachment((dir / "winmail.dat").c_str()).kind, AttachmentKind::kNotPrintable);
    // The viewer does not change this: an empty file is sorted out whoever could print it.
    EXPECT_EQ(ClassifyAttachment((dir / "empty.txt").c_str()).kind, AttachmentKind::kEmpty);
}

TEST(AttachmentKindTest, ExtensionsForNamelessParts) {
    struct Case {
        const char* mime;
        const char* extension;
    };
    // Letter case, surrounding blanks and parameters after the semicolon are ignored. Anything
    // unknown or malformed becomes "bin"; in the path-like row no part of the input may end up in
    // the extension, as that becomes part of a file name.
    const std::vector<Case> cases = {
        {"image/png", "png"},
        {"IMAGE/JPEG", "jpg"},
        {"image/gif", "gif"},
        {"application/pdf", "pdf"},
        {"text/plain; charset=utf-8", "txt"},
        {" text/html ", "htm"},
        {"message/rfc822", "eml"},
        {"application/zip", "zip"},
        {"application/vnd.oasis.opendocument.text", "odt"},
        {"application/x-tar", "tar"},         // from /etc/mime.types
        {"image/x-portable-pixmap", "ppm"},   // from /etc/mime.types
        {"application/x-no-such-type", "bin"},
        {"application/octet-stream", "bin"},
        {"", "bin"},
        {"nonsense", "bin"},
        {"../../etc/passwd", "bin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExtensionForMimeType(c.mime), c.extension) << c.mime;
}

TEST(TextDecodeTest, BytesBecomeUtf8) {
    // The lengths are needed because of the zero bytes: a 2-byte mark and two 2-byte characters
    // make 6.
    const std::string utf16le("\xFF\xFEh\0\xE9\0", 6);
    const std::string utf16be("\xFE\xFF\0h\0\xE9", 6);
    struct Case {
        const char* what;
        std::string bytes;
        std::string charset;
        std::string text;
    };
    // Valid UTF-8 wins over the charset given. Otherwise the charset is used, with quotes and
    // letter case ignored, and if it is unknown or does not fit, the bytes are read as
    // windows-1252. That is why 0x80 becomes a euro sign even under ISO-8859-1. A byte that
    // Shift_JIS cannot read turns into U+FFFD and the text before it is kept. Literals are split
    // after some escapes because a following hex digit, as in \x9F and e, would be taken into the
    // escape.
    const std::vector<Case> cases = {
        {"UTF-8 as it is", "Gr\xC3\xBC\xC3\x9F" "e", "", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"UTF-8 whatever the charset says", "caf\xC3\xA9", "iso-8859-1", "caf\xC3\xA9"},
        {"a UTF-8 mark dropped", "\xEF\xBB\xBFhi", "", "hi"},
        {"UTF-16 little-endian with its mark", utf16le, "", "h\xC3\xA9"},
        {"UTF-16 big-endian with its mark", utf16be, "", "h\xC3\xA9"},
        {"ISO-8859-1 given", "caf\xE9", "ISO-8859-1", "caf\xC3\xA9"},
        {"ISO-8859-1 given, read as windows-1252", "5\x80", "\"iso-8859-1\"", "5\xE2\x82\xAC"},
        {"US-ASCII given for 8-bit bytes", "caf\xE9", "us-ascii", "caf\xC3\xA9"},
        {"guessed", "cr\xE8me \x93quoted\x94", "", "cr\xC3\xA8me \xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"Shift_JIS given", "\x82\xB1\x82\xF1", "Shift_JIS", "\xE3\x81\x93\xE3\x82\x93"},
        {"a byte Shift_JIS cannot read", "\x82\xB1\xFF", "shift_jis", "\xE3\x81\x93\xEF\xBF\xBD"},
        {"an unknown charset: guessed", "caf\xE9", "x-no-such-charset", "caf\xC3\xA9"},
        {"UTF-8 given for bytes that are not", "caf\xE9", "utf-8", "caf\xC3\xA9"},
        {"windows-1252's holes read as ISO-8859-1", "a\x81", "", "a\xC2\x81"},
        {"control characters stay", std::string("a\x1B" "b\0c", 5), "", std::string("a\x1B" "b\0c", 5)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(print_text::DecodeToUtf8(c.bytes, c.charset), c.text) << c.what;
}

TEST(TextDecodeTest, WhatLooksLikeText) {
    struct Case {
        const char* what;
        std::string bytes;
        bool text;
    };
    std::string binary;
    // Starts at 1, because a zero byte would settle the matter alone and the other control
    // characters would go untested.
    for (int i = 1; i < 256; ++i)
        binary += static_cast<char>(i);
    // The UTF-16 row contains zero bytes and still passes, so its mark has to be recognized before
    // the rule about NUL applies. One control character among 201 bytes is tolerated, and so are
    // the ESC bytes of printer commands.
    const std::vector<Case> cases = {
        {"plain words", "plain words\r\n\ttabbed\f", true},
        {"8-bit text", "\x82\xB1\x82\xF1 caf\xE9", true},
        {"printer escapes", "\x1B" "E\x1B&l0O Hello", true},
        {"a NUL byte", std::string("text\0more", 9), false},
        {"UTF-16 with its mark", std::string("\xFF\xFEh\0i\0", 6), true},
        {"every byte value", binary, false},
        {"one stray control in a long text", std::string(200, 'a') + "\x01", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(print_text::LooksLikeText(c.bytes), c.text) << c.what;
}

TEST(TextDecodeTest, TheCharsetAnHtmlTextNames) {
    struct Case {
        const char* html;
        const char* charset;
    };
    // The name comes back in lower case and without quotes, whether it stands in an attribute of
    // its own or inside a content value. The bare word "charset" in the text is no declaration and
    // gives an empty string.
    const std::vector<Case> cases = {
        {"<html><head><meta charset=\"ISO-8859-1\"></head>", "iso-8859-1"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">", "windows-1252"},
        {"<meta charset='shift_jis'>", "shift_jis"},
        {"<p>no charset here</p>", ""},
        {"<p>charset is a word</p>", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(print_text::HtmlDeclaredCharset(c.html), c.charset) << c.html;
}
