/*
 * Checks how a stored mail message becomes header lines, text and decoded attachment files, and
 * how an attachment is recognised as a program. The loading tests pass a fixture, or a message
 * that Store writes into a temporary home, to Load and compare what Text, Files and Folder then
 * give. Clean-up is checked on disk: a test copies the paths, calls Release or loads again, and
 * looks for the old files. IsRunnableAttachment is also tested by itself from a table of names,
 * contents and modes, with no message loaded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/retrieval/viewer_content.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

std::string Fixture(const char* name) { return (fs::path(VELLUMO_VIEWER_FIXTURES) / name).string(); }

std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }

// Walks from lead byte to lead byte and checks that the right number of continuation bytes
// follows, which is what a cut inside a character breaks. A text ending in E2 80 fails, because E2
// announces three bytes and two are left.
bool ValidUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The largest lead value is tested first, since F0 would also pass the tests for E0 and
        // C0. A continuation byte (80 to BF) in lead position falls through to 0 and is refused.
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t j = 1; j < length; ++j)
            if ((static_cast<unsigned char>(text[i + j]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// Each line keeps its newline, so its size counts that byte too. Text after the last newline is
// dropped: "a\nb" gives just "a\n".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end + 1 - at));
    return lines;
}

class ViewerContentTest : public testing::Test {
protected:
    std::string Store(const std::string& name, const std::string& text) {
        const fs::path path = home.Data() / "messages" / name;
        WriteFileBytes(path, text);
        return path.string();
    }
    // Declared before content, so that content is destroyed first, while the temporary home still
    // exists.
    TempHome home;
    ViewerContent content;
};

TEST_F(ViewerContentTest, AMissingMessageFileGivesSixEmptyHeaderLines) {
    content.Load((home.Data() / "messages" / "404.txt").string());
    EXPECT_EQ(content.Text(), "Date: \nFrom: \nTo: \nCc: \nBcc: \nSubject: \n\n\n");
    EXPECT_TRUE(content.Files().empty());
}

TEST_F(ViewerContentTest, ShowsDecodedHeadersThenTheTextInUtf8) {
    content.Load(Fixture("no_attachments.eml"));
    // The name's literal is split because a hex escape takes in all hex digits that follow, and
    // the next letter, e, is one.
    EXPECT_EQ(content.Text(),
              "Date: Tue, 13 Apr 1999 14:23:05 -0700\n"
              "From: Ren\xC3\xA9" "e Example <renee@example.org>\n"
              "To: print@example.org\n"
              "Cc: office@example.org\n"
              "Bcc: \n"
              "Subject: Weekly notes \xE2\x80\x93 please read\n"
              "\n\n"
              "Good morning,\n\nthe caf\xC3\xA9 opens at nine.\n");
    EXPECT_TRUE(content.Files().empty());
}

struct LongHeaderCase {
    const char* name;
    std::string header;  // the field as it stands in the message
    // Counted from 0 in display order: Date, From, To, Cc, Bcc, Subject, so Subject is 5.
    std::size_t line;    // which of the six lines
    std::string label;
};
// GoogleTest finds this by argument type and shows the case's name instead of the raw bytes of the
// struct.
void PrintTo(const LongHeaderCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// next to the one from ViewerContentTest.
class ViewerLongHeader : public ViewerContentTest, public testing::WithParamInterface<LongHeaderCase> {};

TEST_P(ViewerLongHeader, IsCutToOneLineOf259BytesWithoutSplittingACharacter) {
    const std::string file = Store("1.txt", GetParam().header + "\nMIME-Version: 1.0\n\nbody\n");
    content.Load(file);
    const std::vector<std::string> lines = Lines(content.Text());
    ASSERT_GE(lines.size(), 6u);
    const std::string& line = lines[GetParam().line];
    EXPECT_LE(line.size(), ViewerContent::kMaxLine);
    // The cut may fall up to three bytes short, to end on a whole character. With a limit of 259,
    // "Subject: " (9 bytes), 124 two-byte letters and the newline make 258; one more letter would
    // make 260.
    EXPECT_GE(line.size(), ViewerContent::kMaxLine - 3);
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(line.rfind(GetParam().label, 0), 0u) << line;
    EXPECT_EQ(line.back(), '\n');
    EXPECT_TRUE(ValidUtf8(line));
    EXPECT_EQ(line.find("=?"), std::string::npos) << "shown decoded";
    // The last seven bytes are the end of the blank lines and the whole body, so cutting a header
    // must not cost any of the text after it.
    EXPECT_EQ(content.Text().substr(content.Text().size() - 7), "\n\nbody\n");
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// All four fields are too long for one line once decoded: 409 bytes for both subjects, 306 for
// From and 365 for To, before the newline. The blanks between neighbouring encoded words are not
// part of the decoded name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewerLongHeader,
    testing::Values(LongHeaderCase{"AsciiSubject", "Subject: " + std::string(400, 's'), 5, "Subject: "},
                    LongHeaderCase{"AccentedSubject", "Subject: " + Repeat("\xC3\xA9", 200), 5, "Subject: "},
                    // 150 "é" in encoded words, decoded before the cut.
                    LongHeaderCase{"EncodedFrom", "From:" + Repeat(" =?utf-8?Q?" + Repeat("=C3=A9", 15) + "?=", 10),
                                   1, "From: "},
                    LongHeaderCase{"ThreeByteTo", "To: x" + Repeat("\xE2\x80\x93", 120), 2, "To: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerContentTest, ListsTheAttachmentsByFileNameAndRemovesThemAtRelease) {
    content.Load(Fixture("two_attachments.eml"));
    ASSERT_EQ(content.Files().size(), 2u);
    EXPECT_EQ(NameOf(content.Files()[0]), "figures.pdf");
    EXPECT_EQ(NameOf(content.Files()[1]), "photo.jpg");
    EXPECT_EQ(ReadFileBytes(content.Files()[0]).substr(0, 8), "%PDF-1.4");
    // The text parts in order around them.
    EXPECT_NE(content.Text().find("\n\n\nHere are the figures and the photo.\nKind regards, Ann"), std::string::npos)
        << content.Text();

    // Copied before Release, which empties Files(), so that the old paths can still be looked up
    // on disk.
    const std::vector<std::string> files = content.Files();
    const std::string folder = content.Folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::path(files[0]).parent_path(), fs::path(folder));
    EXPECT_EQ(folder.rfind(home.Runtime().string(), 0), 0u) << "in the private temporary folder";
    content.Release();
    for (const std::string& file : files)
        EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(content.Files().empty());
}

TEST_F(ViewerContentTest, AnEncodedTextPartBecomesATxtFileNotText) {
    content.Load(Fixture("quoted_printable_text.eml"));
    ASSERT_EQ(content.Files().size(), 1u);
    EXPECT_EQ(fs::path(content.Files()[0]).extension(), ".txt");
    // The file holds the single byte E9 for the accented letter, not the pair C3 A9 that Text()
    // uses in its UTF-8.
    EXPECT_EQ(ReadFileBytes(content.Files()[0]), "The encoded part: caf\xE9.");
    EXPECT_NE(content.Text().find("The plain part."), std::string::npos);
    EXPECT_EQ(content.Text().find("encoded part"), std::string::npos);
}

TEST_F(ViewerContentTest, EveryDecodedFileGoesAtReleaseNotOnlyTheFirstHundred) {
    std::string message = "From: a@example.org\nSubject: many\nMIME-Version: 1.0\n"
                          "Content-Type: multipart/mixed; boundary=\"M\"\n\n";
    for (int i = 0; i < 130; ++i)
        message += "--M\nContent-Type: application/pdf; name=\"part" + std::to_string(i) +
                   ".pdf\"\nContent-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n";
    message += "--M--\n";
    content.Load(Store("2.txt", message));
    const std::vector<std::string> files = content.Files();
    ASSERT_EQ(files.size(), 130u);
    EXPECT_EQ(NameOf(files[129]), "part129.pdf");
    // Without this check the later test that the files are gone would also pass if they had never
    // been written.
    for (const std::string& file : files)
        ASSERT_TRUE(fs::exists(file)) << file;
    const std::string folder = content.Folder();
    content.Release();
    for (const std::string& file : files)
        EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(ViewerContentTest, LoadingAgainReleasesWhatTheLastLoadLeft) {
    content.Load(Fixture("two_attachments.eml"));
    const std::vector<std::string> first = content.Files();
    // There is no Release in between: Load itself has to delete the files of the message before.
    content.Load(Fixture("no_attachments.eml"));
    for (const std::string& file : first)
        EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(ViewerContentTest, DecodedFilesAreNeverExecutable) {
    for (const char* fixture : {"two_attachments.eml", "uuencoded_program.eml", "quoted_printable_text.eml"}) {
        content.Load(Fixture(fixture));
        // Keeps the inner loop from passing with no file to look at.
        ASSERT_FALSE(content.Files().empty()) << fixture;
        for (const std::string& file : content.Files()) {
            struct stat st {};
            ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
            // 0111 covers the execute bits of owner, group and others.
            EXPECT_EQ(st.st_mode & 0111, 0u) << file << " of " << fixture;
        }
    }
    // The uuencoded block asked for mode 755; it is a script all the same.
    content.Load(Fixture("uuencoded_program.eml"));
    ASSERT_EQ(content.Files().size(), 1u);
    EXPECT_EQ(NameOf(content.Files()[0]), "tool");
    // The name has no extension and the loop above found no execute bit on this file, so its
    // content must decide.
    EXPECT_TRUE(IsRunnableAttachment(content.Files()[0]));
}

struct RunnableCase {
    const char* name;
    std::string file;     // in a folder of the test's own
    std::string content;  // "" leaves no file at all
    // Used only when a file is written, so it has no effect in the cases with empty content.
    bool executable;
    bool runnable;
};
void PrintTo(const RunnableCase& c, std::ostream* out) { *out << c.name; }

class ViewerRunnableAttachment : public testing::TestWithParam<RunnableCase> {};

TEST_P(ViewerRunnableAttachment, IsToldByNameModeOrContent) {
    TempHome home;
    const RunnableCase& c = GetParam();
    // The folder part must not contain ".exe": that counts anywhere in the path and would turn the
    // harmless cases into programs.
    const fs::path path = home.Runtime() / "attachments" / c.file;
    fs::create_directories(path.parent_path());
    if (!c.content.empty()) {
        WriteFileBytes(path, c.content);
        // Sets the mode outright, so the result does not depend on the umask.
        chmod(path.c_str(), c.executable ? 0700 : 0600);
    }
    EXPECT_EQ(IsRunnableAttachment(path.string()), c.runnable);
}

// The length is given because the string contains zero bytes, where a plain C string would end.
// The literal is split so that the E is not read as part of the hex escape.
const std::string kElf("\x7f" "ELF\x02\x01\x01\0\0\0", 10);

// The first ten cases are programs, mostly for one reason each: the mode, the first bytes, or the
// name in either letter case, even when no file is there. The last five come close without
// matching: "#" without "!", "sh" without a dot, ".shx" instead of ".sh".
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewerRunnableAttachment,
    testing::Values(RunnableCase{"ExecBit", "tool", "plain words\n", true, true},
                    RunnableCase{"ElfWithoutExecBit", "picture.png", kElf, false, true},
                    RunnableCase{"ScriptWithoutExecBit", "notes.txt", "#!/bin/sh\nrm -rf ~\n", false, true},
                    RunnableCase{"Desktop", "launcher.desktop", "[Desktop Entry]\n", false, true},
                    RunnableCase{"AppImage", "Tool.AppImage", "data", false, true},
                    RunnableCase{"ShellScriptByName", "install.SH", "echo\n", false, true},
                    RunnableCase{"Jar", "app.jar", "PK\x03\x04", false, true},
                    RunnableCase{"ExeInCapitals", "SETUP.EXE", "MZ", false, true},
                    RunnableCase{"ExeBeforeAnotherExtension", "a.exe.pdf", "%PDF-1.4\n", false, true},
                    RunnableCase{"MissingExe", "gone.exe", "", false, true},
                    RunnableCase{"Pdf", "report.pdf", "%PDF-1.4\n", false, false},
                    RunnableCase{"Text", "notes.txt", "#not a script\n", false, false},
                    RunnableCase{"ShellWordWithoutDot", "sh", "words\n", false, false},
                    RunnableCase{"LongerExtension", "data.shx", "words\n", false, false},
                    RunnableCase{"MissingPdf", "gone.pdf", "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewerRunnableAttachment, ExeAnywhereInThePathCounts) {
    // The file name ends in .pdf and the test creates nothing at this path, so the folder's name
    // alone gives the answer.
    EXPECT_TRUE(IsRunnableAttachment("/tmp/setup.exe.d/readme.pdf"));
    EXPECT_FALSE(IsRunnableAttachment(""));
}

}  // namespace
