// Attachments of every kind printed on the capture queue of the private
// print server: what reaches the printer is always a PDF Vellumo drew or
// LibreOffice made, or the mail's own PDF or PostScript as it is; never
// the mail's bytes of anything else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cctype>
#include <functional>
#include <sstream>
#include <tuple>

#include "libs/print/office_print.h"
#include "libs/print/print.h"
#include "libs/print/print_support.h"
#include "libs/print/program_starter.h"
#include "tests/print/cups_fixture.h"

namespace {

// Every blank and line end taken out: a word wrapped anywhere reads whole.
std::string Squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The cast matters for UTF-8 text: a negative char passed to isspace is undefined. Form
        // feeds go too, so a word or line that runs over a page end also reads whole.
        if (!std::isspace(static_cast<unsigned char>(c)) && c != '\f')
            out += c;
    }
    return out;
}

// pdftotext ends each page with a form feed, so pages without any text are counted as well.
int Pages(const std::string& pdfText) {
    return static_cast<int>(std::count(pdfText.begin(), pdfText.end(), '\f'));
}

// Width and height of each picture pdfimages lists.
std::vector<std::pair<int, int>> PictureSizes(const std::string& pdf) {
    std::vector<std::pair<int, int>> sizes;
    for (const std::string& row : PdfImageList(pdf)) {
        std::istringstream words(row);
        std::string page, num, type;
        int width = 0, height = 0;
        // A row counts only if the words after its type are numbers and the type is image. Masks,
        // which pdfimages lists under other types such as smask, are left out, so a picture with
        // transparency is not counted twice.
        if (words >> page >> num >> type >> width >> height && type == "image")
            sizes.emplace_back(width, height);
    }
    return sizes;
}

// The first page drawn at 20 dpi.
QImage FirstPage(const std::string& pdf) {
    TempHome scratch;
    WriteFileBytes(scratch.Root() / "in.pdf", pdf);
    const std::string out = (scratch.Root() / "page").string();
    // With -singlefile pdftoppm writes page.png without a page number, which the return line
    // relies on. If the run fails, the QImage is null, and the caller has to check for that.
    EXPECT_EQ(RunProgram({"pdftoppm", "-r", "20", "-png", "-singlefile", (scratch.Root() / "in.pdf").string(), out}), 0);
    return QImage(QString::fromStdString(out + ".png"));
}

std::string Bytes(const QByteArray& data) {
    // The explicit size keeps zero bytes, which would otherwise end the string early in a PDF or a
    // picture.
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

// A picture of two colours, left and right, in a format Qt writes.
std::string Picture(int width, int height, const char* format,
                    QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xc0, 0x30, 0x20));
    QPainter painter(&image);
    // The right part takes what the integer division leaves over, so an odd width has no column
    // without its colour.
    painter.fillRect(width / 2, 0, width - width / 2, height, QColor(0x20, 0x40, 0xc0));
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Where the format has room for it, the turn is stored as a tag and the pixels stay as they
    // are. The JPEG case therefore holds 40 by 20 pixels plus a note to rotate them, and must come
    // out as 20 by 40.
    writer.setTransformation(turn);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return Bytes(buffer.data());
}

// A PDF of Qt's writer: one line of text on each page.
std::string PdfWith(const std::vector<std::string>& pageTexts) {
    // Qt needs a GUI application object before it can work with fonts.
    EXPECT_TRUE(EnsurePrintGuiApplication());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter first and then the writer, and the PDF is complete only
        // after that. Reading the buffer inside the block would give a file without its end.
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Liberation Sans"), 12));
        for (std::size_t i = 0; i < pageTexts.size(); ++i) {
            // The writer starts with its first page open, so a new one is begun only from the
            // second text on; two texts give two pages.
            if (i > 0)
                writer.newPage();
            painter.drawText(QPointF(500, 800), QString::fromStdString(pageTexts[i]));
        }
    }
    return Bytes(buffer.data());
}

// Gives w001 w002 w003 and so on. Every word is different and equally wide up to 999, so a word
// lost in wrapping can be named.
std::string Words(int count) {
    std::string line;
    for (int i = 1; i <= count; ++i) {
        char word[8];
        std::snprintf(word, sizeof word, "w%03d", i);
        line += (i > 1 ? " " : "") + std::string(word);
    }
    return line;
}

// How a case comes out.
enum class Expect {
    kDrawn,       // a PDF Vellumo drew, found by its title (the file's path)
    kAsIs,        // the file's own bytes
    kNotPrinted,  // no job at all
};

// One row of the table: the attachment, and what must become of it. The token is not known until
// the test runs, so the content is a function of it. The fields with defaults come last, which
// lets a row end as soon as it has nothing more to say.
struct FileCase {
    std::string label;
    std::string name;
    // The token makes a run's text recognisable among other jobs on the queue. Cases such as the
    // pictures, which carry no text, ignore it and are recognised by the title made from the
    // file's path.
    std::function<std::string(const std::string& token)> content;
    // Empty when the mail names no charset; the test then sets none, and the encoding has to be
    // found from the bytes.
    std::string charset;
    Expect expect;
    // Words pdftotext must show (TOKEN stands for the case's token).
    std::vector<std::string> words = {};
    int pages = 1;
    std::vector<std::pair<int, int>> pictures = {};  // pdfimages' width x height
    std::string notPrinted = {};                     // part of Report().notPrinted
    // Colours of the first page at fractions of its width and height:
    // 'r' the pictures' red, 'b' their blue.
    std::vector<std::tuple<double, double, char>> colours = {};
};

std::string Replaced(std::string text, const std::string& token) {
    // The search goes on from the spot just filled in, so the token must not contain the word
    // TOKEN itself.
    for (std::size_t at = text.find("TOKEN"); at != std::string::npos; at = text.find("TOKEN", at))
        text.replace(at, 5, token);
    return text;
}

// gtest uses this when it reports a parameter, so the log shows the label and not a dump of the
// struct.
std::ostream& operator<<(std::ostream& out, const FileCase& c) {
    return out << c.label;
}

// Shared by the SVG that names the picture and the test that writes it beside the SVG. If the two
// names drifted apart, the check that no picture was taken in would pass merely because there was
// none to find.
const std::string kSvgLinkedPicture = "linked.png";

// The labels are more than test names: DriverCases picks its rows by them, and the long-line check
// compares against one. A renamed label drops out of both places without an error.
std::vector<FileCase> FileCases() {
    const std::string longLine = Words(60);  // 300 characters
    // There is no blank to break at, so this can be wrapped only inside the word.
    const std::string oneWord(300, 'q');
    return {
        {"Utf8Text", "greeting.txt", [](const std::string& t) { return "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln " + t + "\n"; },
         "", Expect::kDrawn, {"Gr\xC3\xBC\xC3\x9F" "e", "K\xC3\xB6ln"}},
        {"Latin1Given", "latin1.txt", [](const std::string& t) { return "caf\xE9 cr\xE8me " + t + "\n"; },
         "ISO-8859-1", Expect::kDrawn, {"caf\xC3\xA9", "cr\xC3\xA8me"}},
        {"Latin1Guessed", "latin1-guessed.txt",
         [](const std::string& t) { return "caf\xE9 cr\xE8me 5\x80 " + t + "\n"; }, "", Expect::kDrawn,
         {"caf\xC3\xA9", "cr\xC3\xA8me", "5\xE2\x82\xAC"}},
        {"ShiftJisGiven", "sjis.txt",
         [](const std::string& t) { return "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD \x90\xA2\x8A\x45 " + t + "\n"; },
         "Shift_JIS", Expect::kDrawn,
         {"\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF", "\xE4\xB8\x96\xE7\x95\x8C"}},
        {"Utf16WithMark", "wide.txt",
         [](const std::string& t) {
             // FF FE is the little-endian byte order mark. Each ASCII character then becomes its
             // own byte followed by a zero, so U turns into 55 00. With the mark in front, all
             // those zeros must not make the file count as binary.
             std::string text = "\xFF\xFE";
             for (char c : "UTF-16 " + t + " text\n") {
                 text += c;
                 text += '\0';
             }
             return text;
         },
         "", Expect::kDrawn, {"UTF-16", "text"}},
        {"ArabicAndHebrew", "rtl.txt",
         [](const std::string& t) {
             // The words expected of this case come from the last line alone; the line before it
             // is printed but not looked for.
             return t + "\n\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85\n"
                        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D\n";
         },
         "", Expect::kDrawn, {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"}},
        {"A300CharacterLine", "long.txt", [longLine](const std::string& t) { return t + " " + longLine + "\n"; }, "",
         Expect::kDrawn, {"w001", "w030", "w059", "w060"}},
        {"A300CharacterWord", "word.txt", [oneWord](const std::string& t) { return t + "\n" + oneWord + "\n"; }, "",
         Expect::kDrawn, {}},
        {"FormFeed", "pages.txt", [](const std::string& t) { return "first " + t + "\fsecond " + t + "\n"; }, "",
         Expect::kDrawn, {"first", "second"}, 2},
        {"Tabs", "tabs.txt", [](const std::string& t) { return "name\tvalue\t" + t + "\n"; }, "", Expect::kDrawn,
         {"name", "value"}},
        {"Csv", "table.csv", [](const std::string& t) { return "name,amount\n" + t + ",12.50\n"; }, "",
         Expect::kDrawn, {"name,amount", ",12.50"}},
        {"Markdown", "readme.md", [](const std::string& t) { return "# Heading " + t + "\n\nSome *words*.\n"; }, "",
         Expect::kDrawn, {"Heading", "*words*."}},
        {"Calendar", "invite.ics",
         [](const std::string& t) {
             // Nothing interprets the calendar: it is printed as the text it is, so the property
             // names themselves are expected on the page.
             return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:Meeting " + t +
                    "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
         },
         "", Expect::kDrawn, {"BEGIN:VCALENDAR", "SUMMARY:Meeting"}},
        {"Message", "forwarded.eml",
         [](const std::string& t) { return "From: ann@example.org\r\nSubject: " + t + "\r\n\r\nInner body\r\n"; }, "",
         Expect::kDrawn, {"From: ann@example.org", "Inner body"}},
        // Printer commands show as harmless symbols on a page.
        {"PclAsText", "pcl.txt", [](const std::string& t) { return "\x1B" "E\x1B&l0O Hello " + t + "\x1B&k2G\n"; },
         "", Expect::kDrawn, {"Hello", "\xE2\x90\x9B"}},
        {"PjlAsText", "pjl.txt",
         [](const std::string& t) {
             // Sent raw, this escape sequence makes a printer leave the current job and listen for
             // PJL commands. On a drawn page it is text like the rest, so @PJL must be readable
             // there.
             return "\x1B%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE=PCL\r\nHello " + t + "\r\n\x1B%-12345X";
         },
         "", Expect::kDrawn, {"@PJL", "Hello"}},
        {"ZipNamedTxt", "archive.txt",
         [](const std::string&) {
             // Both lengths are given because the pieces contain zero bytes. The name ends in
             // .txt, so the case passes only if the content outweighs the name.
             return std::string("PK\x03\x04\x14\0\0\0\0\0\0\0!\0^\xC6\x32\x0C\x27\0\0\0\x27\0\0\0\x08\0\0\0mimetype", 38) +
                    "application/vnd.oasis.opendocument.text" + std::string("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
         },
         "", Expect::kNotPrinted, {}, 0, {}, "no program prints"},
        {"ElfNamedTxt", "program.txt", [](const std::string&) { return ReadFileBytes("/bin/true"); }, "",
         Expect::kNotPrinted, {}, 0, {}, "no program prints"},
        {"BinaryNamedTxt", "data.txt",
         [](const std::string&) {
             std::string bytes;
             // 37 shares no factor with 256, so 600 steps run through every byte value at least
             // twice, starting 0, 37, 74. The zero and the other control bytes among them are what
             // no text file would hold.
             for (int i = 0; i < 600; ++i)
                 bytes += static_cast<char>((i * 37) % 256);
             return bytes;
         },
         "", Expect::kNotPrinted, {}, 0, {}, "no program prints"},
        {"PgpMessage", "message.asc",
         [](const std::string&) { return "-----BEGIN PGP MESSAGE-----\n\nhQEMA8x\n-----END PGP MESSAGE-----\n"; }, "",
         Expect::kNotPrinted, {}, 0, {}, "no program prints"},
        {"JpegTurnedByExif", "photo.jpg",
         [](const std::string&) { return Picture(40, 20, "jpeg", QImageIOHandler::TransformationRotate90); }, "",
         Expect::kDrawn, {}, 1, {{20, 40}}},
        {"Png", "picture.png", [](const std::string&) { return Picture(60, 30, "png"); }, "", Expect::kDrawn, {}, 1,
         {{60, 30}}, "", {{0.3, 0.5, 'r'}, {0.7, 0.5, 'b'}}},
        {"Gif", "picture.gif",
         [](const std::string&) { return ReadFileBytes(std::filesystem::path(VELLUMO_PRINT_FIXTURES) / "picture.gif"); },
         "", Expect::kDrawn, {}, 1, {{48, 24}}, "", {{0.3, 0.5, 'r'}, {0.7, 0.5, 'b'}}},
        {"Bmp", "picture.bmp", [](const std::string&) { return Picture(30, 50, "bmp"); }, "", Expect::kDrawn, {}, 1,
         {{30, 50}}, "", {{0.3, 0.5, 'r'}, {0.7, 0.5, 'b'}}},
        {"Tiff", "scan.tif", [](const std::string&) { return Picture(44, 22, "tiff"); }, "", Expect::kDrawn, {}, 1,
         {{44, 22}}, "", {{0.3, 0.5, 'r'}, {0.7, 0.5, 'b'}}},
        {"WebP", "picture.webp", [](const std::string&) { return Picture(36, 18, "webp"); }, "", Expect::kDrawn, {},
         1, {{36, 18}}, "", {{0.3, 0.5, 'r'}, {0.7, 0.5, 'b'}}},
        // Drawn as vectors; the picture file it names is never read.
        {"Svg", "drawing.svg",
         [](const std::string& t) {
             // The blue rectangle fills the drawing, and the linked picture would cover only its
             // top left quarter by width and half by height. The colour in the middle is blue
             // either way, so it is the empty list of pictures that shows the link was not
             // followed.
             return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"200\" height=\"100\" viewBox=\"0 0 200 100\">"
                    "<rect x=\"0\" y=\"0\" width=\"200\" height=\"100\" fill=\"#2040c0\"/>"
                    "<image x=\"0\" y=\"0\" width=\"50\" height=\"50\" xlink:href=\"" + kSvgLinkedPicture + "\"/>"
                    "<text x=\"10\" y=\"60\" font-family=\"Liberation Sans\" font-size=\"12\">svg " + t + "</text></svg>\n";
         },
         "", Expect::kDrawn, {}, 1, {}, "", {{0.5, 0.5, 'b'}}},
        {"BrokenPicture", "broken.png",
         [](const std::string&) { return Picture(60, 30, "png").substr(0, 60); }, "", Expect::kNotPrinted, {}, 0, {},
         "the picture cannot be read"},
        {"Pdf", "paper.pdf", [](const std::string& t) { return PdfWith({"pdf one " + t, "pdf two " + t}); }, "",
         Expect::kAsIs, {}, 2},
        {"PostScript", "paper.ps",
         [](const std::string& t) {
             // The %! at the start marks PostScript, although the file is readable text. The
             // expected single page agrees with both the %%Pages comment and the one showpage.
             return "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n/Helvetica findfont 12 scalefont setfont\n"
                    "72 720 moveto (ps " + t + ") show\nshowpage\n%%EOF\n";
         },
         "", Expect::kAsIs, {}, 1},
        {"Archive", "archive.zip",
         [](const std::string&) { return std::string("PK\x05\x06", 4) + std::string(18, '\0'); }, "",
         Expect::kNotPrinted, {}, 0, {}, "no program prints"},
    };
}

// PATH without LibreOffice: the poppler tools the tests read with stay.
class PathWithoutOffice {
public:
    // A folder that holds soffice is dropped from PATH as a whole, and when that is /usr/bin the
    // poppler tools go with it. Links to them in bin, which comes first on the new PATH, bring
    // them back. With soffice in /opt/x, a PATH of /opt/x:/usr/local/bin becomes
    // bin:/usr/local/bin.
    explicit PathWithoutOffice(const std::filesystem::path& bin) {
        const char* path = std::getenv("PATH");
        // Copied before PATH is changed; the destructor puts this value back.
        saved_ = path ? path : "";
        std::filesystem::create_directories(bin);
        for (const char* tool : {"pdftotext", "pdfimages", "pdfinfo", "pdftoppm"}) {
            std::error_code ec;
            // The target is not checked when a link is made, and passing ec keeps an error from
            // being thrown.
            std::filesystem::create_symlink(std::filesystem::path("/usr/bin") / tool, bin / tool, ec);
        }
        std::string kept = bin.string();
        std::istringstream folders(saved_);
        for (std::string folder; std::getline(folders, folder, ':');) {
            // An empty entry stands for the current folder and is left out too.
            if (!folder.empty() && !std::filesystem::exists(std::filesystem::path(folder) / "soffice"))
                kept += ":" + folder;
        }
        setenv("PATH", kept.c_str(), 1);
    }
    ~PathWithoutOffice() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

class AttachmentTest : public ::testing::TestWithParam<FileCase> {
protected:
    void SetUp() override {
        REQUIRE_CUPS();
        home_ = std::make_unique<TempHome>();
        // The links go into the temporary home, so that has to exist first. TearDown goes the
        // other way round and restores PATH before it lets go of the home.
        noOffice_ = std::make_unique<PathWithoutOffice>(home_->Root() / "bin");
    }
    void TearDown() override {
        noOffice_.reset();
        home_.reset();
    }

    // Held by pointer so that SetUp decides when each is made and TearDown when each goes;
    // resetting one that was never made does no harm.
    std::unique_ptr<TempHome> home_;
    std::unique_ptr<PathWithoutOffice> noOffice_;
    FakePrintSystem fake_;
};

// Takes one file through classification, printing and the queue, then ends in one of three ways:
// no job, the file's own bytes, or a PDF that is found by its title and examined. The report is
// checked before anything waits for the queue, so a refused or failed print shows up as such and
// not as a timeout.
TEST_P(AttachmentTest, PrintsAsAPdfOrNotAtAll) {
    const FileCase& c = GetParam();
    const std::string token = UniqueToken("att");
    // A folder of its own gives the file a path that no other run has. That path is the job's name
    // and the PDF's title, so two cases with the same file name cannot be mistaken for each other.
    const std::filesystem::path dir = home_->Root() / token;
    const std::filesystem::path file = dir / c.name;
    const std::string bytes = c.content(token);
    WriteFileBytes(file, bytes);
    // What an SVG names: a picture beside it.
    WriteFileBytes(dir / kSvgLinkedPicture, Picture(12, 12, "png"));

    // The classifier's verdict has to agree with what PrintAttachment does; for refused files, the
    // reasons given by both are matched against the same text further down.
    const AttachmentKind kind = ClassifyAttachment(file.c_str());
    EXPECT_EQ(kind.kind, c.expect == Expect::kNotPrinted ? AttachmentKind::kNotPrintable : AttachmentKind::kPrintable)
        << kind.mimeType << " " << kind.reason;
    EXPECT_EQ(kind.size, bytes.size());

    // Has to exist before anything is printed, since the waits below look for what this run sends.
    CaptureWatch watch;
    PieceReport report;
    {
        // The report is taken while Print is alive, and Print is gone before the queue is
        // examined, so the checks see what remains after its destructor has run.
        Print print(nullptr, "capture", nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr, "Files",
                    nullptr, file.c_str(), 1, fake_.System());
        // The charset must be set before PrintAttachment, which is where the text is printed.
        if (!c.charset.empty())
            print.SetAttachmentCharset(c.charset);
        print.PrintAttachment();
        report = print.Report();
        EXPECT_FALSE(print.AttachmentFailed()) << report.failure;
    }
    EXPECT_EQ(report.failure, "");
    EXPECT_TRUE(fake_.Runs().empty()) << "no program is run for " << c.name;

    // A file that no program prints is a normal outcome and not a failure: the failure text is
    // empty and AttachmentFailed is false here too, and the reason stands in notPrinted instead.
    if (c.expect == Expect::kNotPrinted) {
        EXPECT_FALSE(report.attachmentPrinted);
        EXPECT_NE(report.notPrinted.find(c.notPrinted), std::string::npos) << report.notPrinted;
        EXPECT_NE(kind.reason.find(c.notPrinted), std::string::npos) << kind.reason;
        // The job would be there already: it is made before PrintAttachment returns.
        for (const ServerJob& job : ServerJobs("capture"))
            EXPECT_NE(job.name, file.string());
        return;
    }
    EXPECT_TRUE(report.attachmentPrinted);
    EXPECT_EQ(report.notPrinted, "");
    EXPECT_EQ(report.attachmentPages, c.pages);

    if (c.expect == Expect::kAsIs) {
        // The whole job is compared byte for byte, so a redrawn copy or one with anything wrapped
        // around it would never end the wait.
        EXPECT_TRUE(watch.WaitFor([&](const std::string& b) { return b == bytes; }).has_value())
            << "the file did not arrive as it is";
        return;
    }
    // Other jobs may pass through the same queue, so a PDF counts only if its title is this file's
    // path. The test of the first five bytes comes first and keeps PdfInfo away from jobs that are
    // no PDF.
    std::optional<std::string> pdf = watch.WaitFor([&](const std::string& b) {
        return b.compare(0, 5, "%PDF-") == 0 && PdfInfo(b, "Title") == file.string();
    });
    ASSERT_TRUE(pdf.has_value()) << "no PDF titled " << file;
    const std::string text = PdfText(*pdf);
    EXPECT_EQ(Pages(text), c.pages) << text;
    for (const std::string& word : c.words)
        EXPECT_NE(text.find(Replaced(word, token)), std::string::npos) << word << " in\n" << text;
    // No word lost where a line was wrapped.
    const std::string squeezed = Squeezed(text);
    // These are the two long strings of the table, so the check touches only cases that contain
    // one. With all blanks gone, w001 w002 is compared as w001w002, wherever the lines were
    // broken.
    for (const std::string& line : {Words(60), std::string(300, 'q')}) {
        if (bytes.find(line) != std::string::npos) {
            EXPECT_NE(squeezed.find(Squeezed(line)), std::string::npos) << text;
        }
    }
    // Looks in the text as it came, with its line ends. A break inside a word, such as w0 and 31
    // on two lines, passes the squeezed check above but is caught here.
    if (c.label == "A300CharacterLine") {
        for (int i = 1; i <= 60; ++i) {
            char word[8];
            std::snprintf(word, sizeof word, "w%03d", i);
            EXPECT_NE(text.find(word), std::string::npos) << word;
        }
    }
    // Pictures must arrive with their own number of pixels and not resampled: the 60 by 30 PNG is
    // listed as 60 by 30. For text the expected list is empty.
    EXPECT_EQ(PictureSizes(*pdf), c.pictures);
    if (!c.colours.empty()) {
        const QImage page = FirstPage(*pdf);
        ASSERT_FALSE(page.isNull());
        for (const auto& [fx, fy, colour] : c.colours) {
            // Fractions must stay below 1, as 1.0 would fall one pixel past the edge. On a page
            // 165 pixels wide, 0.3 gives column 49, which must lie in the red left half, and 0.7
            // gives column 115 in the blue one.
            const QColor seen = page.pixelColor(static_cast<int>(fx * page.width()), static_cast<int>(fy * page.height()));
            // The pictures' red has 192 red against 32 blue, and their blue the reverse, a
            // distance of 160. Asking for more than 60 leaves room for compression and scaling,
            // while white and grey, where the two are equal, give a question mark.
            const char got = seen.red() > seen.blue() + 60 ? 'r' : seen.blue() > seen.red() + 60 ? 'b' : '?';
            EXPECT_EQ(got, colour) << "at " << fx << ", " << fy << ": " << seen.name().toStdString();
        }
        // Keeps the SVG case, which expects colours but no pictures, out of the text checks below.
        return;
    }
    if (c.pictures.empty()) {
        // Text shows its token, and the mail's own bytes never reach the
        // printer.
        EXPECT_NE(text.find(token), std::string::npos) << text;
        EXPECT_EQ(pdf->find(bytes.substr(0, 12)), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, AttachmentTest, ::testing::ValuesIn(FileCases()),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.label; });

// Office documents and HTML, with a stand-in LibreOffice: the run hook of
// the fake system writes (or does not write) the PDF the way each case
// says; nothing is started for real.
struct OfficeCase {
    std::string label;
    std::string name;
    bool office;  // LibreOffice on PATH
    // A truncated PDF is the first half of a good one: the file is there under the right name, but
    // its end is missing.
    enum Writes { kNothing, kPdf, kTruncatedPdf } writes;
    // What the faked run reports: an exit status, or one of the print_starter values for a program
    // that did not start or ran too long.
    int runResult;
    // Empty: printed; else part of Report().failure or, with notPrinted,
    // of Report().notPrinted.
    std::string failure;
    // Decides which field of the report must hold the text above, and whether AttachmentFailed
    // must be true. A conversion that goes wrong is a failure; LibreOffice not being installed is
    // not.
    bool notPrinted = false;
};

std::ostream& operator<<(std::ostream& out, const OfficeCase& c) {
    return out << c.label;
}

// The page.htm rows use kNothing with an empty failure on purpose: a conversion would find no PDF
// and fail, so success shows that LibreOffice was not used.
std::vector<OfficeCase> OfficeCases() {
    return {
        {"OdtConverted", "memo.odt", true, OfficeCase::kPdf, 0, ""},
        // Success is the PDF, not the exit status.
        {"OdtConvertedDespiteExitStatus", "memo.odt", true, OfficeCase::kPdf, 81, ""},
        {"OdtNoPdf", "memo.odt", true, OfficeCase::kNothing, 0, "LibreOffice made no PDF of memo.odt"},
        {"OdtTruncatedPdf", "memo.odt", true, OfficeCase::kTruncatedPdf, 0,
         "LibreOffice made an incomplete PDF of memo.odt"},
        {"OdtNotStarted", "memo.odt", true, OfficeCase::kNothing, print_starter::kRunNotStarted,
         "LibreOffice (soffice) cannot be started"},
        {"OdtTimedOut", "memo.odt", true, OfficeCase::kNothing, print_starter::kRunTimedOut,
         "did not finish memo.odt within 10 minutes"},
        // HTML from mail is drawn by Vellumo even with LibreOffice there:
        // LibreOffice would fetch what the HTML names on the network.
        {"HtmlDrawnEvenWithOffice", "page.htm", true, OfficeCase::kNothing, 0, ""},
        {"HtmlDrawnWithoutOffice", "page.htm", false, OfficeCase::kNothing, 0, ""},
        {"RtfWithoutOffice", "letter.rtf", false, OfficeCase::kNothing, 0, "LibreOffice is not installed", true},
    };
}

class OfficeAttachmentTest : public ::testing::TestWithParam<OfficeCase> {
protected:
    void SetUp() override {
        REQUIRE_CUPS();
        home_ = std::make_unique<TempHome>();
        // Every case starts without LibreOffice. Those that want it put a soffice file into bin,
        // which is the first folder on the new PATH.
        path_ = std::make_unique<PathWithoutOffice>(home_->Root() / "bin");
    }
    void TearDown() override {
        path_.reset();
        home_.reset();
    }

    std::unique_ptr<TempHome> home_;
    std::unique_ptr<PathWithoutOffice> path_;
    FakePrintSystem fake_;
};

// The fake system stands in for the conversion, so the test controls both the run's result and the
// file it leaves. What Print asked for is checked first, then what it reported, and last what
// reached the queue.
TEST_P(OfficeAttachmentTest, ConvertedByLibreOfficeOrDrawn) {
    const OfficeCase& c = GetParam();
    const std::string token = UniqueToken("office");
    const std::filesystem::path file = home_->Root() / token / c.name;
    // Only the HTML is printed from its own content and needs the token there. For the ODT the run
    // hook supplies a PDF that carries the token, and the RTF is not printed.
    if (c.name == "memo.odt")
        WriteFileBytes(file, ReadFileBytes(std::filesystem::path(VELLUMO_PRINT_FIXTURES) / "memo.odt"));
    else if (c.name == "page.htm")
        WriteFileBytes(file, "<html><body><p>Hello <b>" + token + "</b> from HTML</p></body></html>\n");
    else
        WriteFileBytes(file, "{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Times;}} Hello " + token + "}\n");
    if (c.office) {
        // Found on PATH; never run.
        WriteFileBytes(home_->Root() / "bin" / "soffice", "#!/bin/sh\nexit 99\n");
        ASSERT_EQ(chmod((home_->Root() / "bin" / "soffice").c_str(), 0755), 0);
    }
    ASSERT_EQ(OfficeInstalled(), c.office);

    // Three pages, so that the page count alone tells this PDF from the single page drawn for
    // HTML.
    const std::string pdf = PdfWith({"office one " + token, "office two " + token, "office three " + token});
    std::string outDir;
    mode_t outMode = 0;
    fake_.RunsGive(c.runResult);
    // Runs inside PrintAttachment and acts as LibreOffice would, taking the output folder from the
    // arguments. The folder's path and mode are noted now because it is gone by the time they are
    // checked. The hook refers to this test's locals, so it must not be called after the test
    // ends.
    fake_.OnRun([&](const std::vector<std::string>& argv) {
        auto at = std::find(argv.begin(), argv.end(), "--outdir");
        // Nothing is written without an output folder, and the comparison of the whole argv below
        // then fails.
        if (at == argv.end() || at + 1 == argv.end())
            return;
        outDir = *(at + 1);
        struct stat st;
        // The mask drops the file type bits, so a private folder compares as plain 0700.
        if (stat(outDir.c_str(), &st) == 0)
            outMode = st.st_mode & 07777;
        // LibreOffice names its result after the input without its extension: memo.odt gives
        // memo.pdf. Print has to look for that same name.
        const std::string made = outDir + "/" + file.stem().string() + ".pdf";
        if (c.writes == OfficeCase::kPdf)
            WriteFileBytes(made, pdf);
        else if (c.writes == OfficeCase::kTruncatedPdf)
            WriteFileBytes(made, pdf.substr(0, pdf.size() / 2));
    });

    CaptureWatch watch;
    PieceReport report;
    bool failed = false;
    {
        Print print(nullptr, "capture", nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr, "Office",
                    nullptr, file.c_str(), 1, fake_.System());
        print.PrintAttachment();
        report = print.Report();
        failed = print.AttachmentFailed();
    }
    const std::vector<FakePrintSystem::Run> runs = fake_.Runs();
    // True for the memo.odt rows alone: the RTF row has no LibreOffice, and HTML must not go to
    // it.
    if (c.office && c.name != "page.htm") {
        ASSERT_EQ(runs.size(), 1u);
        // LibreOffice lets one instance at a time use a profile. With a profile of its own, the
        // conversion does not collide with a LibreOffice the user has open.
        const std::string profile = (home_->Cache() / "vellumo" / "office-profile").string();
        EXPECT_EQ(runs[0].argv, (std::vector<std::string>{"soffice", "-env:UserInstallation=file://" + profile,
                                                          "--headless", "--convert-to", "pdf", "--outdir", outDir,
                                                          file.string()}));
        // The OdtTimedOut row expects the words "10 minutes", so it has to be looked at again
        // whenever this limit changes.
        EXPECT_EQ(runs[0].limit, print_office::kTimeLimit);
        EXPECT_EQ(outMode, 0700u) << "the PDF's folder is private";
        // This holds for every memo.odt row, so the folder must go after a failed, truncated or
        // timed-out conversion just as after a good one.
        EXPECT_FALSE(std::filesystem::exists(outDir)) << "the PDF's folder is removed";
    } else {
        EXPECT_TRUE(runs.empty());
    }
    EXPECT_TRUE(fake_.Started().empty());
    EXPECT_TRUE(fake_.Sleeps().empty());

    if (!c.failure.empty()) {
        EXPECT_FALSE(report.attachmentPrinted);
        EXPECT_EQ(report.attachmentPages, 0);
        // The same expected text is looked for in either field, depending on whether the case is a
        // refusal or a failure.
        const std::string& said = c.notPrinted ? report.notPrinted : report.failure;
        EXPECT_NE(said.find(c.failure), std::string::npos) << said;
        EXPECT_EQ(failed, !c.notPrinted);
        for (const ServerJob& job : ServerJobs("capture"))
            EXPECT_NE(job.name, file.string());
        return;
    }
    EXPECT_EQ(report.failure, "");
    EXPECT_FALSE(failed);
    EXPECT_TRUE(report.attachmentPrinted);
    if (c.office && c.name != "page.htm") {
        // LibreOffice's PDF as it made it.
        EXPECT_EQ(report.attachmentPages, 3);
        EXPECT_TRUE(watch.WaitFor([&](const std::string& b) { return b == pdf; }).has_value());
        return;
    }
    EXPECT_EQ(report.attachmentPages, 1);
    // Found by the token in its text, not by its title as in the attachment test.
    std::optional<std::string> text = watch.WaitForPdfText(token);
    ASSERT_TRUE(text.has_value());
    // In the source the token stands between bold tags. The sentence must read through without
    // them, which shows that the HTML was laid out and not printed as source.
    EXPECT_NE(text->find("Hello " + token + " from HTML"), std::string::npos) << *text;
    EXPECT_EQ(text->find("<b>"), std::string::npos) << *text;
}

INSTANTIATE_TEST_SUITE_P(Office, OfficeAttachmentTest, ::testing::ValuesIn(OfficeCases()),
                         [](const ::testing::TestParamInfo<OfficeCase>& info) { return info.param.label; });

}  // namespace

namespace {

// The same files on a queue with a driver (cups-filters' PDF printer on the
// capture listener): what its filters make of each job is still a PDF that
// reads, wrapped in the driver's PJL.
std::vector<FileCase> DriverCases() {
    std::vector<FileCase> cases;
    for (const FileCase& c : FileCases()) {
        // None of these rows names a charset, needs a second file beside it or expects to be
        // refused. The driver test handles none of that, so a row added here must be free of it
        // too.
        for (const char* label : {"Utf8Text", "ArabicAndHebrew", "A300CharacterLine", "FormFeed", "PclAsText",
                                  "JpegTurnedByExif", "Png", "Pdf"}) {
            if (c.label == label)
                cases.push_back(c);
        }
    }
    return cases;
}

// A parameterised test belongs to its fixture's name, so this empty subclass allows a shorter list
// of cases with the same setup.
class DriverQueueTest : public AttachmentTest {};

// Even the PDF that goes to the capture queue untouched passes through filters here. Its bytes are
// therefore not compared; pages, words and pictures are.
TEST_P(DriverQueueTest, TheFiltersMakeAReadablePdf) {
    const FileCase& c = GetParam();
    const std::string token = UniqueToken("drv");
    // The driver's PJL names the job by the file's name.
    const std::filesystem::path file = home_->Root() / (token + "-" + c.name);
    const std::string bytes = c.content(token);
    WriteFileBytes(file, bytes);
    CaptureWatch watch;
    PieceReport report;
    {
        Print print(nullptr, "pdfdriver", nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr, "Driver",
                    nullptr, file.c_str(), 1, fake_.System());
        print.PrintAttachment();
        report = print.Report();
    }
    EXPECT_EQ(report.failure, "");
    EXPECT_TRUE(report.attachmentPrinted);
    EXPECT_EQ(report.attachmentPages, c.pages);
    // The PDF is looked for anywhere in the job and not at its start, because the driver's PJL
    // comes before it.
    std::optional<std::string> job = watch.WaitFor([&](const std::string& b) {
        return b.find("JOB NAME = \"" + file.filename().string()) != std::string::npos &&
               b.find("%PDF-") != std::string::npos;
    });
    ASSERT_TRUE(job.has_value()) << "no job of " << file << " came out of the filters";
    // The job is passed on with the PJL still around it; poppler accepts a PDF header that begins
    // a little way into the file.
    const std::string text = PdfText(*job);
    EXPECT_EQ(Pages(text), c.pages) << text;
    for (const std::string& word : c.words)
        EXPECT_NE(text.find(Replaced(word, token)), std::string::npos) << word << " in\n" << text;
    // Pictures carry no token to search for, so the sizes pdfimages lists take its place.
    if (c.pictures.empty()) {
        EXPECT_NE(text.find(token), std::string::npos) << text;
    } else {
        EXPECT_EQ(PictureSizes(*job), c.pictures);
    }
}

INSTANTIATE_TEST_SUITE_P(Driver, DriverQueueTest, ::testing::ValuesIn(DriverCases()),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.label; });

TEST(DriverQueueCoverTest, CoverSheetAndTextPagesComeOutReadable) {
    REQUIRE_CUPS();
    const std::string token = UniqueToken("drvcover");
    std::string body;
    // Twenty rows are more than the cover sheet takes: it must stop after row 15, while the page
    // with the text has them all.
    for (int i = 1; i <= 20; ++i)
        body += "row " + token + " " + std::to_string(i) + "\n";
    CaptureWatch watch;
    PieceReport report;
    {
        Print print(nullptr, "pdfdriver", nullptr, nullptr, "ann@example.org", "print@example.org", nullptr, nullptr,
                    ("Driver " + token).c_str(), body.c_str(), nullptr, 0);
        print.PrintCoverSheet();
        print.PrintTextBody();
        report = print.Report();
    }
    EXPECT_EQ(report.failure, "");
    EXPECT_EQ(report.coverPages, 1);
    EXPECT_EQ(report.textPages, 1);
    int seen = 0;
    // Cover sheet and text are two separate jobs, and either may come first. The loop relies on
    // the second wait giving the other job and not the same one again.
    for (int i = 0; i < 2; ++i) {
        std::optional<std::string> job = watch.WaitFor(
            [&](const std::string& b) { return b.find("%PDF-") != std::string::npos && PdfText(b).find(token) != std::string::npos; });
        ASSERT_TRUE(job.has_value()) << "job " << i + 1 << " of 2 did not come";
        const std::string text = PdfText(*job);
        // The word Vellumo is taken as the mark of the cover sheet. Row 16 must be missing there,
        // which shows that the excerpt ends and does not merely begin correctly.
        if (text.find("Vellumo") != std::string::npos) {
            EXPECT_NE(text.find("row " + token + " 15"), std::string::npos) << text;
            EXPECT_EQ(text.find("row " + token + " 16"), std::string::npos) << text;
        } else {
            EXPECT_NE(text.find("row " + token + " 20"), std::string::npos) << text;
        }
        ++seen;
    }
    EXPECT_EQ(seen, 2);
}

}  // namespace
