/*
 * Checks what becomes of a single body part: text that stays text, a file under its own or a
 * unique name, or the files unpacked from a TNEF container. The parts are BodyPartView values
 * built by hand, and small lambdas replace the real transfer decoders, so an expected value shows
 * which route a body took. DecodeBodyPart gets the part, the decoders and TempFolder(), and the
 * fixture then looks at the private folder under its TempHome. Tables of cases drive the
 * parameterised suites, while the single tests cover name clashes, links, a refused folder,
 * streaming and decoding that breaks off.
 */
#include "app/retrieval/body_decoding.h"
#include "app/retrieval/temp_folder.h"
#include "tests/support/test_util.h"
#include "tests/retrieval/tnef_builder.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Stand-ins for the mail library's decoders that show which one ran.
TransferDecoders Tagging() {
    // The slots go by position, base64 first and quoted-printable second. "QUJD" therefore comes
    // out as "base64:QUJD" and not as "ABC", and a body that went through no decoder has no
    // prefix.
    return {[](const std::string& s) { return "base64:" + s; }, [](const std::string& s) { return "qp:" + s; }};
}
// Decoders that hand the body through, for parts that carry raw bytes.
TransferDecoders Identity() {
    return {[](const std::string& s) { return s; }, [](const std::string& s) { return s; }};
}

// typeName and fileName are neighbouring strings, so swapped arguments still compile. The charset
// and mimeType are not set here; tests that need them fill them in afterwards.
BodyPartView Part(int cte, std::string body, std::string typeName = "", std::string fileName = "", int subtype = 0) {
    BodyPartView v;
    v.transferEncoding = cte;
    v.body = std::move(body);
    v.typeName = std::move(typeName);
    v.dispositionFileName = std::move(fileName);
    v.subtype = subtype;
    return v;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own TempHome
// and the names used by one test do not clash with those of another.
class Decoding : public ::testing::Test {
protected:
    fs::path Folder() const { return home_.Runtime() / "vellumo" / "tmp"; }
    // Makes the private folder now, for tests that put files there first.
    fs::path MadeFolder() const {
        // TempFolder() is called for its effect of making the folder, and the check catches a
        // fallback to some other place. It is an EXPECT because the ASSERT macros cannot be used
        // in a function that returns a value.
        EXPECT_EQ(TempFolder(), Folder().string());
        return Folder();
    }

    std::vector<std::string> FilesInFolder() const {
        std::vector<std::string> names;
        // directory_iterator throws on a missing folder, and a test that writes nothing may never
        // have made it; such a folder counts as empty.
        if (fs::exists(Folder()))
            for (const auto& e : fs::directory_iterator(Folder()))
                names.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted and a test must list its
        // expected names in sorted order too.
        std::sort(names.begin(), names.end());
        return names;
    }

    // A path that FileUtil::UniqueName makes in the private folder.
    void ExpectUnique(const std::string& path, const std::string& ext) const {
        EXPECT_EQ(fs::path(path).parent_path(), Folder()) << path;
        // regex_match has to cover the whole file name, so "123.doc" passes but "a123.doc" does
        // not. The extension goes into the pattern unescaped and must be free of regex characters.
        EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex("[0-9]{3,}\\." + ext)))
            << path << " should be NNN." << ext;
    }

    TempHome home_;
};

// --- text that stays text ---------------------------------------------------

struct TextCase {
    const char* label;
    int cte;
    std::string typeName;
};
// GoogleTest finds this by argument lookup and prints the label instead of the raw bytes of the
// struct. The other case types below have one for the same reason.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.label; }

// WithParamInterface adds the parameter to a fixture that already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class TextOnly : public Decoding, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextOnly, NoNameMeansTextOnly) {
    // "=41" would turn into "A" if the body were decoded as quoted-printable, and the control and
    // high bytes would show any clean-up of the text. The view's body must come back byte for
    // byte.
    BodyPartView v = Part(GetParam().cte, "Hello\r\n=41 \x01\xFF bytes kept\r\n", GetParam().typeName);
    v.charset = "iso-8859-1";
    DecodedPart d = DecodeBodyPart(v, Tagging(), TempFolder());
    EXPECT_EQ(d.text, v.body);
    EXPECT_EQ(d.count, 0);
    EXPECT_TRUE(d.files.empty());
    EXPECT_EQ(d.unpacked, 0);
    EXPECT_EQ(d.charset, "iso-8859-1");
    EXPECT_TRUE(FilesInFolder().empty());
}

// The last two names leave nothing usable, one being only dots and the other ending in a
// separator, so these parts count as nameless and stay text. The labels become test names and must
// be unique, made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Parts, TextOnly,
                         ::testing::Values(TextCase{"NoHeader", kCteNone, ""}, TextCase{"SevenBit", kCte7bit, ""},
                                           TextCase{"EightBit", kCte8bit, ""},
                                           TextCase{"NameThatIsOnlyDots", kCte7bit, ".."},
                                           TextCase{"NameThatIsAFolder", kCte7bit, "C:\\docs\\"}),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.label); });

// --- parts with a name of their own -----------------------------------------

struct NamedCase {
    const char* label;
    BodyPartView part;
    std::string name;   // expected file name in the private folder
    std::string bytes;  // expected content
};
void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.label; }

class NamedFile : public Decoding, public ::testing::WithParamInterface<NamedCase> {};

TEST_P(NamedFile, WrittenUnderItsSafeNameInThePrivateFolder) {
    const NamedCase& c = GetParam();
    DecodedPart d = DecodeBodyPart(c.part, Tagging(), TempFolder());
    // An ASSERT, because files[0] is read below and must exist.
    ASSERT_EQ(d.count, 1);
    ASSERT_EQ(d.files.size(), 1u);
    EXPECT_EQ(d.unpacked, 0);
    EXPECT_EQ(d.files[0], (Folder() / c.name).string());
    EXPECT_EQ(ReadFileBytes(d.files[0]), c.bytes);
    // Comparing the whole folder listing also shows that no temporary file is left beside the
    // result.
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{c.name});
    // Nothing lands beside the private folder or in the test's home.
    EXPECT_FALSE(fs::exists(home_.Root() / "x.doc"));
    EXPECT_FALSE(fs::exists(home_.Runtime() / "vellumo" / "x.doc"));
}

// The name on a uuencode begin line comes first, then typeName, then dispositionFileName, and an
// unusable one such as ".." passes the choice on. Folders and leading dots are cut off, and
// control characters become underscores: the three between "a" and "b.doc" give "a___b.doc". A
// "base64:" or "qp:" prefix in the expected bytes shows that the decoder ran. Text before the
// begin line is skipped, and a block without its closing lines still gives "Cat".
INSTANTIATE_TEST_SUITE_P(
    Parts, NamedFile,
    ::testing::Values(
        NamedCase{"SevenBitWithFilename", Part(kCte7bit, "doc body", "", "a.doc"), "a.doc", "doc body"},
        NamedCase{"NoHeaderWithTypeName", Part(kCteNone, "t", "notes.txt"), "notes.txt", "t"},
        NamedCase{"Base64Named", Part(kCteBase64, "QUJD", "photo.jpg", "", kSubtypeJpeg), "photo.jpg", "base64:QUJD"},
        NamedCase{"QuotedPrintableNamed", Part(kCteQuotedPrintable, "a=3Db", "", "q.txt"), "q.txt", "qp:a=3Db"},
        NamedCase{"TypeNameBeforeFilename", Part(kCte7bit, "b", "type.doc", "disp.doc"), "type.doc", "b"},
        NamedCase{"FilenameWhenTypeNameUnusable", Part(kCte7bit, "b", "..", "disp.doc"), "disp.doc", "b"},
        NamedCase{"RelativeFolders", Part(kCteBase64, "z", "../../x.doc"), "x.doc", "base64:z"},
        NamedCase{"DriveAndBackslashes", Part(kCteBase64, "z", "C:\\a\\x.doc"), "x.doc", "base64:z"},
        NamedCase{"AbsolutePath", Part(kCte7bit, "z", "", "/x.doc"), "x.doc", "z"},
        NamedCase{"LeadingDots", Part(kCte7bit, "z", ".hidden"), "hidden", "z"},
        NamedCase{"ControlCharacters", Part(kCte7bit, "z", "a\x01\r\nb.doc"), "a___b.doc", "z"},
        NamedCase{"Uuencoded", Part(kCteUnrecognised, "Hi\nbegin 644 report.doc\n#0V%T\n`\n"), "report.doc", "Cat"},
        NamedCase{"UuencodedBinaryCode", Part(kCteBinary, "begin 644 report.doc\r\n#0V%T\r\n`\r\n"), "report.doc",
                  "Cat"},
        NamedCase{"UuencodedNameBeforePartName", Part(kCteUnrecognised, "begin 644 uu.doc\n#0V%T\n", "type.doc"),
                  "uu.doc", "Cat"},
        NamedCase{"UuencodedHostileName", Part(kCteUnrecognised, "begin 644 ../../x.doc\n#0V%T\n"), "x.doc", "Cat"},
        NamedCase{"UuencodedUnusableNameFallsToPartName",
                  Part(kCteUnrecognised, "begin 644 ..\n#0V%T\n`\n", "", "disp.doc"), "disp.doc", "Cat"}),
    [](const ::testing::TestParamInfo<NamedCase>& info) { return std::string(info.param.label); });

// --- parts without a name that still become files ---------------------------

struct UnnamedCase {
    const char* label;
    int cte;
    int subtype;
    std::string ext;
    std::string bytes;
};
void PrintTo(const UnnamedCase& c, std::ostream* os) { *os << c.label; }

class UnnamedFile : public Decoding, public ::testing::WithParamInterface<UnnamedCase> {};

TEST_P(UnnamedFile, UniqueNameByTheSubtype) {
    const UnnamedCase& c = GetParam();
    // Both names are empty and mimeType is not set, which leaves the subtype to choose the
    // extension.
    DecodedPart d = DecodeBodyPart(Part(c.cte, "body", "", "", c.subtype), Tagging(), TempFolder());
    ASSERT_EQ(d.count, 1);
    ASSERT_EQ(d.files.size(), 1u);
    ExpectUnique(d.files[0], c.ext);
    EXPECT_EQ(ReadFileBytes(d.files[0]), c.bytes);
    EXPECT_TRUE(d.text.empty()) << "the bytes are in the file only";
}

// An encoded part becomes a file even without a name, unlike the nameless 7bit and 8bit parts
// above that stay text. Subtypes 0 and 1 both end up as "txt".
INSTANTIATE_TEST_SUITE_P(
    Parts, UnnamedFile,
    ::testing::Values(UnnamedCase{"Base64Jpeg", kCteBase64, kSubtypeJpeg, "jpg", "base64:body"},
                      UnnamedCase{"Base64OctetStream", kCteBase64, 0, "txt", "base64:body"},
                      UnnamedCase{"Base64Html", kCteBase64, kSubtypeHtml, "htm", "base64:body"},
                      UnnamedCase{"Base64Gif", kCteBase64, kSubtypeGif, "gif", "base64:body"},
                      UnnamedCase{"Base64Mpeg", kCteBase64, kSubtypeMpeg, "mpg", "base64:body"},
                      UnnamedCase{"QuotedPrintablePlainText", kCteQuotedPrintable, 1, "txt", "qp:body"},
                      UnnamedCase{"QuotedPrintableHtml", kCteQuotedPrintable, kSubtypeHtml, "htm", "qp:body"}),
    [](const ::testing::TestParamInfo<UnnamedCase>& info) { return std::string(info.param.label); });

// A nameless part with its MIME type known is named by the type: a zip or
// a PNG never becomes a ".txt" that would print as text.
TEST_F(Decoding, ANamelessPartIsNamedByItsMimeType) {
    // The subtype stays 0 in these cases, which alone would give "txt" as in Base64OctetStream
    // above. With mimeType set, application/octet-stream and an unknown type give "bin" instead.
    const std::pair<const char*, const char*> cases[] = {
        {"image/png", "png"},        {"application/pdf", "pdf"}, {"application/zip", "zip"},
        {"image/jpeg", "jpg"},       {"text/plain", "txt"},      {"text/html", "htm"},
        {"application/octet-stream", "bin"}, {"application/x-no-such-type", "bin"},
    };
    for (const auto& [type, ext] : cases) {
        BodyPartView v = Part(kCteBase64, "body");
        v.mimeType = type;
        DecodedPart d = DecodeBodyPart(v, Tagging(), TempFolder());
        ASSERT_EQ(d.files.size(), 1u) << type;
        ExpectUnique(d.files[0], ext);
    }
}

TEST_F(Decoding, UnrecognisedEncodingWithoutBlockNamesAFileThatIsNotWritten) {
    DecodedPart d = DecodeBodyPart(Part(kCteUnrecognised, "no block here\n", "", "", kSubtypeGif), Tagging(), TempFolder());
    // The part is counted and has a path although no file was written, so an entry in files does
    // not prove that the file exists.
    ASSERT_EQ(d.count, 1);
    ExpectUnique(d.files[0], "gif");
    EXPECT_TRUE(d.text.empty());
    EXPECT_FALSE(fs::exists(d.files[0]));

    // A part with a usable name gets the same treatment, with the path made from that name because
    // no file of that name is there yet.
    DecodedPart named = DecodeBodyPart(Part(kCteUnrecognised, "no block\n", "plan.doc"), Tagging(), TempFolder());
    ASSERT_EQ(named.count, 1);
    EXPECT_EQ(named.files[0], (Folder() / "plan.doc").string());
    EXPECT_FALSE(fs::exists(named.files[0]));
}

// "binary" is no encoding: without a uuencoded block the body is the
// content (a bounce's returned headers), text or a file as for 8bit.
TEST_F(Decoding, ABinaryPartWithoutBlockIsItsContent) {
    // The same lack of a block under kCteUnrecognised gives a path without a file; under
    // kCteBinary the body itself is kept.
    DecodedPart text = DecodeBodyPart(Part(kCteBinary, "Received: from quokka\r\n"), Tagging(), TempFolder());
    EXPECT_EQ(text.count, 0);
    EXPECT_EQ(text.text, "Received: from quokka\r\n");
    DecodedPart named = DecodeBodyPart(Part(kCteBinary, "plan\x01\x02", "plan.doc"), Tagging(), TempFolder());
    ASSERT_EQ(named.count, 1);
    EXPECT_EQ(ReadFileBytes(named.files[0]), "plan\x01\x02");
}

TEST_F(Decoding, EmptyPartNeverPointsAtAnOlderFileOfItsName) {
    // The older file must be in place before decoding, or the clash that forces a unique name
    // would not arise.
    WriteFileBytes(MadeFolder() / "plan.doc", "another message's plan");
    DecodedPart d = DecodeBodyPart(Part(kCteUnrecognised, "no block\n", "plan.doc"), Tagging(), TempFolder());
    ASSERT_EQ(d.count, 1);
    // Had the path been plan.doc, whoever opens it would get the other message's content, since
    // nothing is written for this part. A unique name leads to no file at all.
    ExpectUnique(d.files[0], "doc");
    EXPECT_FALSE(fs::exists(d.files[0]));
    EXPECT_EQ(ReadFileBytes(Folder() / "plan.doc"), "another message's plan");
}

TEST_F(Decoding, NoPrivateFolderMeansNoFilesAnywhere) {
    // Neither the runtime folder nor the own folder under TMPDIR is safe.
    fs::path shared = home_.Root() / "shared";
    // If the link made below were followed, the attachment would land in this folder, which is why
    // it is checked for being empty afterwards.
    fs::path elsewhere = home_.Root() / "elsewhere";
    fs::create_directories(shared);
    fs::create_directories(elsewhere);
    // The link takes the name of the per-user folder under TMPDIR, "vellumo-" and the effective
    // user id, so the fallback meets a link instead of a real folder.
    fs::create_directory_symlink(elsewhere, shared / ("vellumo-" + std::to_string(geteuid())));
    // Opens the runtime folder to everyone, which rules out the first choice. This and the TMPDIR
    // change have to come before TempFolder() is called.
    fs::permissions(home_.Runtime(), fs::perms::all, fs::perm_options::replace);
    ScopedEnv tmpdir("TMPDIR", shared.string());

    DecodedPart file = DecodeBodyPart(Part(kCteBase64, "QUJD", "photo.jpg"), Tagging(), TempFolder());
    EXPECT_TRUE(file.noTempFolder);
    EXPECT_EQ(file.count, 0);
    EXPECT_TRUE(file.files.empty());
    EXPECT_TRUE(file.text.empty());
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(home_.Runtime() / "vellumo"));

    // Text parts need no folder.
    DecodedPart text = DecodeBodyPart(Part(kCte7bit, "plain"), Tagging(), TempFolder());
    // The flag is raised for a part that needed a folder and had none, not for the lack of a
    // folder as such.
    EXPECT_FALSE(text.noTempFolder);
    EXPECT_EQ(text.text, "plain");
}

// --- same names ---------------------------------------------------------------

TEST_F(Decoding, SecondAttachmentOfTheSameNameGetsAUniqueName) {
    DecodedPart first = DecodeBodyPart(Part(kCte7bit, "first", "", "a.doc"), Tagging(), TempFolder());
    // Same name but other bytes: the first file has to keep its content, because its path has
    // already been given out.
    DecodedPart second = DecodeBodyPart(Part(kCte7bit, "second", "", "a.doc"), Tagging(), TempFolder());
    ASSERT_EQ(first.count, 1);
    ASSERT_EQ(second.count, 1);
    EXPECT_EQ(first.files[0], (Folder() / "a.doc").string());
    ExpectUnique(second.files[0], "doc");
    EXPECT_EQ(ReadFileBytes(first.files[0]), "first");
    EXPECT_EQ(ReadFileBytes(second.files[0]), "second");
}

// Equal name and equal bytes lead back to the existing file, so decoding a message repeatedly does
// not fill the folder with copies.
TEST_F(Decoding, DecodingTheSameMessageAgainReusesItsFiles) {
    BodyPartView v = Part(kCteBase64, "QUJD", "photo.jpg");
    DecodedPart first = DecodeBodyPart(v, Tagging(), TempFolder());
    DecodedPart again = DecodeBodyPart(v, Tagging(), TempFolder());
    EXPECT_EQ(first.files, again.files);
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"photo.jpg"});
}

TEST_F(Decoding, LinkInThePrivateFolderIsNeverWrittenThrough) {
    fs::path outside = home_.Root() / "outside.doc";
    WriteFileBytes(outside, "precious");
    // MadeFolder() has to run first, since the link can only be created inside a folder that
    // exists.
    fs::create_symlink(outside, MadeFolder() / "a.doc");

    DecodedPart d = DecodeBodyPart(Part(kCte7bit, "mail bytes", "a.doc"), Tagging(), TempFolder());
    ASSERT_EQ(d.count, 1);
    // The link already holds the name a.doc, so the part moves to a unique name; writing to a.doc
    // would have replaced the content of outside.doc.
    ExpectUnique(d.files[0], "doc");
    EXPECT_EQ(ReadFileBytes(d.files[0]), "mail bytes");
    EXPECT_EQ(ReadFileBytes(outside), "precious");
}

// --- bodies decoded piece by piece -------------------------------------------

// A decoder that gives its body back in pieces of `piece` bytes, upper-cased
// so it shows it ran.
BodyStreamDecoder InPieces(std::size_t piece) {
    // piece is captured by value because the returned decoder outlives this call. It must not be
    // zero, or at would never advance.
    return [piece](std::string_view body, const DecodedBytesSink& sink) {
        for (std::size_t at = 0; at < body.size(); at += piece) {
            // substr shortens the last piece by itself: 200000 bytes in pieces of 4093 make 48
            // full ones and a last one of 3536.
            std::string bytes(body.substr(at, piece));
            // The cast to unsigned char is needed because toupper is undefined for negative
            // values, which a plain char can hold.
            for (char& c : bytes)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // A sink that returns false cannot take more, so the decoder stops and passes the
            // failure on to its caller.
            if (!sink(bytes))
                return false;
        }
        return true;
    };
}

TEST_F(Decoding, PiecesOfABodyMakeOneFile) {
    // The body comes from the caller, not from the view's own field.
    BodyPartView v = Part(kCteBase64, "not this", "big.doc");
    // The letters run through a 26-byte cycle, and 4093 leaves a remainder of 11. The second piece
    // therefore starts at "l" and not at "a", so lost or swapped pieces change the file.
    std::string body(200000, 'a');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    // Only the base64 slot is filled, as the part is base64; the quoted-printable slot stays null.
    DecodedPart d = DecodeBodyPart(v, body, StreamingDecoders{InPieces(4093), nullptr}, TempFolder());
    ASSERT_EQ(d.count, 1);
    EXPECT_EQ(d.files[0], (Folder() / "big.doc").string());
    std::string upper = body;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(ReadFileBytes(d.files[0]), upper);
    EXPECT_TRUE(d.text.empty());
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"big.doc"});

    // Without a decoder the body goes to the file as it is.
    DecodedPart raw = DecodeBodyPart(Part(kCteQuotedPrintable, "", "raw.doc"), body, StreamingDecoders{}, TempFolder());
    ASSERT_EQ(raw.count, 1);
    // The lower-case letters are still there, which shows that no decoder touched the body.
    EXPECT_EQ(ReadFileBytes(raw.files[0]), body);
}

TEST_F(Decoding, DecodingThatBreaksOffLeavesNoHalfFile) {
    // As when the disk fills up: some bytes went, then the rest could not.
    auto halfway = [](std::string_view, const DecodedBytesSink& sink) {
        // The sink has taken bytes by the time the decoder reports failure, so there is partial
        // output to get rid of.
        sink("first half");
        return false;
    };
    DecodedPart d = DecodeBodyPart(Part(kCteBase64, "", "a.doc"), "QUJD", StreamingDecoders{halfway, halfway}, TempFolder());
    // Holds whether files is empty or still lists the path; what counts is that no listed file
    // exists.
    for (const std::string& file : d.files)
        EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(FilesInFolder().empty()) << "nothing half written, nothing left over";
    // And the failure is known, so that the part is not taken for printed.
    ASSERT_EQ(d.unwritten.size(), 1u);
    EXPECT_EQ(d.unwritten[0].name, "a.doc");
}

TEST_F(Decoding, SameNameIsReusedOnlyForTheVerySameBytes) {
    // Larger than one comparison block, differing only in the last byte.
    std::string bytes(300000, 'x');
    std::string other = bytes;
    // The length stays the same, so comparing sizes or only the first block would take the two for
    // equal.
    other.back() = 'y';
    // Identity() puts the body into the file unchanged, so the bytes compared on disk are exactly
    // the ones set here.
    DecodedPart first = DecodeBodyPart(Part(kCteBase64, bytes, "same.bin"), Identity(), TempFolder());
    DecodedPart again = DecodeBodyPart(Part(kCteBase64, bytes, "same.bin"), Identity(), TempFolder());
    DecodedPart differs = DecodeBodyPart(Part(kCteBase64, other, "same.bin"), Identity(), TempFolder());
    ASSERT_EQ(first.count, 1);
    ASSERT_EQ(again.count, 1);
    ASSERT_EQ(differs.count, 1);
    EXPECT_EQ(first.files[0], (Folder() / "same.bin").string());
    EXPECT_EQ(again.files[0], first.files[0]);
    ExpectUnique(differs.files[0], "bin");
    EXPECT_EQ(ReadFileBytes(first.files[0]), bytes);
    EXPECT_EQ(ReadFileBytes(differs.files[0]), other);
    // Three decodes leave two files, because the second one reused the first file.
    EXPECT_EQ(FilesInFolder().size(), 2u);
}

// --- TNEF containers ----------------------------------------------------------

std::string TwoAttachments() {
    // A Title names the Data before it. The second content starts with a zero byte, so its length
    // is given explicitly; from the bare literal the string would be empty.
    return TnefBuilder().Data("first file").Title("a.txt").Data(std::string("\x00\x01\x02", 3)).Title("b.bin").Bytes();
}

std::string Uuencode(const std::string& bytes, const std::string& name) {
    // Shifts a six-bit value into printable characters by adding 32, so a full line's length of 45
    // becomes "M". Zero is written as a backtick instead of the space that the sum would give.
    auto enc = [](unsigned v) { return v == 0 ? '`' : static_cast<char>((v & 63) + 32); };
    std::string out = "begin 644 " + name + "\n";
    // A line carries at most 45 bytes, which makes 60 characters after the one for the length.
    for (std::size_t at = 0; at < bytes.size(); at += 45) {
        std::size_t n = std::min<std::size_t>(45, bytes.size() - at);
        out += enc(static_cast<unsigned>(n));
        for (std::size_t i = 0; i < n; i += 3) {
            // A short last group is filled up with zeros. The length character counts only the
            // real bytes, so a reader can drop the filling.
            unsigned char b[3] = {0, 0, 0};
            for (std::size_t k = 0; k < 3 && i + k < n; ++k)
                b[k] = static_cast<unsigned char>(bytes[at + i + k]);
            // Spreads 24 bits over four characters of six bits each: "Cat" is 43 61 74 in hex and
            // gives 16, 54, 5 and 52, written as "0V%T".
            out += enc(b[0] >> 2);
            out += enc(((b[0] & 3) << 4) | (b[1] >> 4));
            out += enc(((b[1] & 15) << 2) | (b[2] >> 6));
            out += enc(b[2] & 63);
        }
        out += "\n";
    }
    // The lone backtick is a line of length zero, which ends the data before the end line.
    return out + "`\nend\n";
}

struct RouteCase {
    const char* label;
    BodyPartView part;
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.label; }

class Winmail : public Decoding, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Winmail, UnpackedIntoItsFilesAndTheContainerIsGone) {
    DecodedPart d = DecodeBodyPart(GetParam().part, Identity(), TempFolder());
    // Counts the container, while count gives the files that came out of it.
    EXPECT_EQ(d.unpacked, 1);
    ASSERT_EQ(d.count, 2);
    ASSERT_EQ(d.files.size(), 2u);
    EXPECT_EQ(d.files[0], (Folder() / "a.txt").string());
    EXPECT_EQ(d.files[1], (Folder() / "b.bin").string());
    EXPECT_EQ(ReadFileBytes(d.files[0]), "first file");
    EXPECT_EQ(ReadFileBytes(d.files[1]), std::string("\x00\x01\x02", 3));
    // The exact listing shows that winmail.dat itself did not stay behind.
    EXPECT_EQ(FilesInFolder(), (std::vector<std::string>{"a.txt", "b.bin"}));
}

// The container is known by its name, whatever the case of its letters and after any folders are
// cut off. That name may come from the type, the disposition or a uuencode begin line, and the
// last route also has to undo the uuencoding before unpacking.
INSTANTIATE_TEST_SUITE_P(
    Routes, Winmail,
    ::testing::Values(RouteCase{"TypeName", Part(kCteBase64, TwoAttachments(), "winmail.dat")},
                      RouteCase{"FilenameUpperCase", Part(kCteBase64, TwoAttachments(), "", "WINMAIL.DAT")},
                      RouteCase{"FolderInName", Part(kCteBase64, TwoAttachments(), "C:\\Temp\\WinMail.dat")},
                      RouteCase{"SevenBitNamed", Part(kCte7bit, TwoAttachments(), "", "winmail.dat")},
                      RouteCase{"QuotedPrintableNamed", Part(kCteQuotedPrintable, TwoAttachments(), "winmail.dat")},
                      RouteCase{"UuencodeBeginLine", Part(kCteUnrecognised, Uuencode(TwoAttachments(), "WinMail.Dat"))}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.label); });

struct BadContainerCase {
    const char* label;
    std::string bytes;
};
void PrintTo(const BadContainerCase& c, std::ostream* os) { *os << c.label; }

class BadWinmail : public Decoding, public ::testing::WithParamInterface<BadContainerCase> {};

TEST_P(BadWinmail, NoFilesFlagSetContainerGone) {
    DecodedPart d = DecodeBodyPart(Part(kCteBase64, GetParam().bytes, "winmail.dat"), Identity(), TempFolder());
    // The name alone marks the part as a container, even if its bytes turn out to be no TNEF. With
    // count at 0 this tells a container that gave nothing from a part that is only text, where
    // unpacked is 0.
    EXPECT_EQ(d.unpacked, 1);
    EXPECT_EQ(d.count, 0);
    EXPECT_TRUE(d.files.empty());
    EXPECT_TRUE(FilesInFolder().empty());
}

// Bytes of another format, no bytes at all and a container that holds only a subject attribute
// must lead to the same result.
INSTANTIATE_TEST_SUITE_P(Containers, BadWinmail,
                         ::testing::Values(BadContainerCase{"NotTnef", "PK\x03\x04 just a zip"},
                                           BadContainerCase{"Empty", ""},
                                           BadContainerCase{"NoAttachments", TnefBuilder().Attr(0x8004, "Subj").Bytes()}),
                         [](const ::testing::TestParamInfo<BadContainerCase>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(Decoding, WinmailWithBadChecksumKeepsWhatCameBefore) {
    // Unpacking stops at the attribute with the wrong checksum. The file completed before it
    // stays, and the later title lost.txt produces nothing.
    std::string bytes =
        TnefBuilder().Data("ok").Title("ok.txt").Attr(0x800F, "broken", 0).Title("lost.txt").Bytes();
    DecodedPart d = DecodeBodyPart(Part(kCteBase64, bytes, "winmail.dat"), Identity(), TempFolder());
    EXPECT_EQ(d.unpacked, 1);
    ASSERT_EQ(d.count, 1);
    EXPECT_EQ(ReadFileBytes(d.files[0]), "ok");
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"ok.txt"});
}

TEST_F(Decoding, WinmailTitlesAreMadeSafeAndKeptApart) {
    std::string bytes = TnefBuilder()
                            .Data("evil").Title("..\\..\\evil.txt")
                            .Data("dots").Title("..")
                            .Data("one").Title("same.doc")
                            .Data("two").Title("same.doc")
                            .Bytes();
    DecodedPart d = DecodeBodyPart(Part(kCteBase64, bytes, "winmail.dat"), Identity(), TempFolder());
    // The title ".." leaves no usable name and gets a unique one ending in "dat", while the second
    // same.doc holds other bytes and keeps only its extension.
    ASSERT_EQ(d.count, 4);
    EXPECT_EQ(d.files[0], (Folder() / "evil.txt").string());
    ExpectUnique(d.files[1], "dat");
    EXPECT_EQ(d.files[2], (Folder() / "same.doc").string());
    ExpectUnique(d.files[3], "doc");
    // The files are listed in the order of the container's attachments, so the index ties each
    // path to its content.
    const char* expected[] = {"evil", "dots", "one", "two"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadFileBytes(d.files[static_cast<std::size_t>(i)]), expected[i]);
    // Two levels up from vellumo/tmp is Runtime(), where the first title would have led if its
    // backslashes were taken as separators.
    EXPECT_FALSE(fs::exists(home_.Runtime() / "evil.txt"));
    EXPECT_EQ(FilesInFolder().size(), 4u);
}

// --- bodies without parts -----------------------------------------------------

struct SingleCase {
    const char* label;
    int cte;
    std::string text;
};
void PrintTo(const SingleCase& c, std::ostream* os) { *os << c.label; }

class SingleBody : public Decoding, public ::testing::WithParamInterface<SingleCase> {};

TEST_P(SingleBody, DecodedIntoTextOnly) {
    // The body holds a complete uuencoded block and the view has a name. In DecodeBodyPart either
    // could lead to a file; here both must be ignored.
    BodyPartView v = Part(GetParam().cte, "begin 644 x.doc\n#0V%T\n`\n", "named.doc");
    v.charset = "utf-8";
    // No folder is passed in, unlike DecodeBodyPart: the result is text whatever the encoding.
    DecodedPart d = DecodeSingleBody(v, Tagging());
    EXPECT_EQ(d.text, GetParam().text);
    EXPECT_EQ(d.count, 0);
    EXPECT_TRUE(d.files.empty());
    EXPECT_EQ(d.unpacked, 0);
    EXPECT_EQ(d.charset, "utf-8");
    EXPECT_TRUE(FilesInFolder().empty());
}

// Base64 and quoted-printable bodies go through their decoder, which leaves its prefix. The other
// two come back unchanged, block and all.
INSTANTIATE_TEST_SUITE_P(
    Messages, SingleBody,
    ::testing::Values(SingleCase{"Base64", kCteBase64, "base64:begin 644 x.doc\n#0V%T\n`\n"},
                      SingleCase{"QuotedPrintable", kCteQuotedPrintable, "qp:begin 644 x.doc\n#0V%T\n`\n"},
                      SingleCase{"SevenBit", kCte7bit, "begin 644 x.doc\n#0V%T\n`\n"},
                      SingleCase{"UnrecognisedIsNotSearchedForBlocks", kCteUnrecognised,
                                 "begin 644 x.doc\n#0V%T\n`\n"}),
    [](const ::testing::TestParamInfo<SingleCase>& info) { return std::string(info.param.label); });

}  // namespace
