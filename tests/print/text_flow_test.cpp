// Text laid out into wrapped lines and pages of 45, drawn into PDFs in
// memory and read back with pdftotext. No print server needed.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libs/print/page_drawing.h"
#include "libs/print/page_layout.h"
#include "libs/print/print_support.h"
#include "libs/print/text_flow.h"
#include "tests/support/temp_home.h"

using print_drawing::DrawableText;
using print_drawing::FlowLine;
using print_drawing::TextFlow;

namespace {

QString Q(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// The monospace style hint lets Qt pick another fixed-pitch font where Courier New is not
// installed. The size is in points, so its size in device units depends on the dpi of the device
// it is measured on.
QFont Mono() {
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(10);
    return font;
}

// The width of n characters of the monospace font on the device.
qreal Columns(QPaintDevice* device, int n) {
    // Measured with the device's own metrics: the same n gives a larger number on a device with
    // more dots per inch, so a width from here fits only a flow laid out for the same device.
    return QFontMetricsF(Mono(), device).horizontalAdvance(QString(n, QLatin1Char('m')));
}

// What the flow gives: "L:text" for a line, "B" for a page break.
std::vector<std::string> Items(const QString& text, QPaintDevice* device, qreal width) {
    std::vector<std::string> items;
    TextFlow flow(text, Mono(), device, width);
    FlowLine line;
    // Next fills the one line object again on each round, so what is wanted from it is copied into
    // a string before the next call.
    for (TextFlow::Item item; (item = flow.Next(line)) != TextFlow::Item::End;) {
        if (item == TextFlow::Item::PageBreak) {
            items.push_back("B");
            continue;
        }
        std::string shown;
        // An empty line may come without a layout; it then gives a bare "L:", which still tells it
        // apart from no line at all.
        if (line.layout) {
            // One layout can hold several wrapped lines, so line.line picks the one meant. Its
            // start and length count characters in the layout's text and take in trailing spaces,
            // which is why expected lines can end in a space.
            const QTextLine l = line.layout->lineAt(line.line);
            shown = line.layout->text().mid(l.textStart(), l.textLength()).toStdString();
        }
        items.push_back("L:" + shown);
    }
    return items;
}

// Gives the flow tests a device of known resolution to measure on. Nothing is drawn on the image;
// its dots per inch fix the font's size in pixels.
class TextFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Fonts need a running Qt GUI application. A fatal failure here keeps the test body from
        // running.
        ASSERT_TRUE(EnsurePrintGuiApplication());
        image_ = std::make_unique<QImage>(2000, 200, QImage::Format_RGB32);
        // 3937 dots per metre times 0.0254 metres per inch is 100 dots per inch; setting it by
        // hand keeps the widths from depending on the default of the machine's platform.
        image_->setDotsPerMeterX(3937);  // 100 dpi
        image_->setDotsPerMeterY(3937);
    }
    std::unique_ptr<QImage> image_;
};

// A writer set up as the print jobs' is: A4, 10 pt margins, 1200 dpi.
struct PdfInMemory {
    // The order of the members matters: they are destroyed from last to first, so when a test
    // returns early the painter goes before the writer it paints on, and the writer before the
    // buffer it writes to.
    QBuffer buffer;
    std::unique_ptr<QPdfWriter> writer;
    QPainter painter;
    PdfInMemory() {
        buffer.open(QIODevice::WriteOnly);
        writer = std::make_unique<QPdfWriter>(&buffer);
        writer->setResolution(1200);
        // Resolution and page layout are set before the painter begins, since beginning starts the
        // first page and a later layout would not apply to it.
        writer->setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10), QPageLayout::Point));
        painter.begin(writer.get());
    }
    // Finishes the document and returns its bytes. The painter ends while its writer still exists,
    // and the writer is gone before the buffer is read. Afterwards writer is null, so tests take
    // the page's width and height before calling this.
    std::string End() {
        painter.end();
        writer.reset();
        return buffer.data().toStdString();
    }
};

// Runs pdftotext on a scratch copy and returns its output, in which each page is followed by a
// form feed; PageCount and PageText rely on that.
std::string PdfToText(const std::string& pdf) {
    TempHome scratch;
    WriteFileBytes(scratch.Root() / "in.pdf", pdf);
    const std::string out = (scratch.Root() / "out.txt").string();
    const std::string command = "pdftotext -enc UTF-8 '" + (scratch.Root() / "in.pdf").string() + "' '" + out + "'";
    // EXPECT and not ASSERT, because ASSERT returns without a value and works only in functions
    // that return void.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return ReadFileBytes(out);
}

struct WordBox {
    std::string word;
    double xMin, yMin, xMax, yMax;  // points from the page's top left
};

// Where pdftotext finds each word of the first page.
std::vector<WordBox> WordBoxes(const std::string& pdf) {
    TempHome scratch;
    WriteFileBytes(scratch.Root() / "in.pdf", pdf);
    const std::string out = (scratch.Root() / "out.html").string();
    // With -bbox the output is HTML with one word element per word, its corners given as
    // attributes in points; -f 1 -l 1 keeps it to the first page.
    const std::string command =
        "pdftotext -f 1 -l 1 -bbox -enc UTF-8 '" + (scratch.Root() / "in.pdf").string() + "' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string html = ReadFileBytes(out);
    std::vector<WordBox> boxes;
    // Searching again from at + 1 steps off the tag just read, so the next match is the next word.
    for (std::size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
        WordBox box{};
        // Finds the attribute from the current tag onward and reads the number after its opening
        // quote. For xMin it skips 4 letters plus the 2 characters of =" and atof stops at the
        // closing quote. A missing attribute gives 0.
        auto number = [&](const char* name) {
            std::size_t p = html.find(std::string(name) + "=\"", at);
            return p == std::string::npos ? 0.0 : std::atof(html.c_str() + p + std::strlen(name) + 2);
        };
        box.xMin = number("xMin");
        box.yMin = number("yMin");
        box.xMax = number("xMax");
        box.yMax = number("yMax");
        std::size_t start = html.find('>', at) + 1;
        box.word = html.substr(start, html.find("</word>", start) - start);
        boxes.push_back(box);
    }
    return boxes;
}

// A box of the printable area (device units at 1200 dpi) in points from
// the page's top left: the margins are 10 points.
struct PointBox {
    double left, top, right, bottom;
};
PointBox InPoints(const print_layout::Box& box) {
    // There are 72 points and 1200 device units to the inch: 1200 units from the printable edge
    // become 72 points, and the margin makes that 82 from the page's edge.
    auto pt = [](int units) { return 10.0 + units * 72.0 / 1200.0; };
    return {pt(box.left), pt(box.top), pt(box.right), pt(box.bottom)};
}

// Words outside the box, a point of slack allowed.
std::vector<std::string> Outside(const std::vector<WordBox>& words, const PointBox& box) {
    std::vector<std::string> out;
    for (const WordBox& w : words) {
        // The y values grow downwards, so top is the smaller one. Crossing a single edge is enough
        // to count as outside.
        if (w.xMin < box.left - 1 || w.yMin < box.top - 1 || w.xMax > box.right + 1 || w.yMax > box.bottom + 1)
            out.push_back(w.word);
    }
    return out;
}

// Counts form feeds, which equals the number of pages because pdftotext puts one after the last
// page too.
int PageCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\f'));
}

// The text of page n (from 1).
std::string PageText(const std::string& text, int n) {
    // Steps over n - 1 form feeds, then cuts at the next one. With k form feeds, page k + 1 is
    // what follows the last of them. Ask for no page beyond that: find then gives npos, and npos +
    // 1 wraps to 0, the start of page 1.
    std::size_t start = 0;
    for (int i = 1; i < n; ++i)
        start = text.find('\f', start) + 1;
    return text.substr(start, text.find('\f', start) - start);
}

std::string Lines(int from, int to, const std::string& stem = "line") {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += stem + " " + std::to_string(i) + "\n";
    return text;
}

}  // namespace

TEST(DrawableTextTest, TabsAndControlCharacters) {
    struct Case {
        const char* what;
        // A std::string and not a char pointer, since one case holds a NUL, which would end a C
        // string; that case passes its length of 3.
        std::string in;
        std::string out;
    };
    // Tab stops are 8 columns apart: after 3 characters a tab becomes 5 spaces, after 8 it becomes
    // a full 8. The emoji is two UTF-16 units but one column, so with the accented letter before
    // it 2 columns are used and 6 spaces follow. C0 controls map to U+2400 plus their code, so
    // 0x1B gives U+241B; DEL has its own picture, U+2421. Some literals are split because a
    // following letter such as E or b would be read as part of the hex escape.
    const std::vector<Case> cases = {
        {"a tab at the start", "\tx", "        x"},
        {"a tab after three", "abc\tx", "abc     x"},
        {"a tab after eight", "abcdefgh\tx", "abcdefgh        x"},
        {"columns start again after a line end", "abcdef\n\tx", "abcdef\n        x"},
        {"after a lone CR too", "abcdef\r\tx", "abcdef\r        x"},
        {"and after a form feed", "abcdef\f\tx", "abcdef\f        x"},
        {"a wide character is one column", "\xC3\xA9\xF0\x9F\x98\x80\tx", "\xC3\xA9\xF0\x9F\x98\x80      x"},
        {"escape shows as a picture of itself", "\x1B" "E", "\xE2\x90\x9B" "E"},
        {"NUL too", std::string("a\0b", 3), "a\xE2\x90\x80" "b"},
        {"DEL", "a\x7F", "a\xE2\x90\xA1"},
        {"C1 controls", "a\xC2\x9B" "b", "a\xEF\xBF\xBD" "b"},
        {"line ends and form feeds stay", "a\r\nb\fc", "a\r\nb\fc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DrawableText(Q(c.in)).toStdString(), c.out) << c.what;
}

TEST_F(TextFlowTest, LineEndsAndFormFeeds) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> items;
    };
    // The form feed cases fix which break owns a neighbouring line end. In "a\n\fb" the line feed
    // has already ended a, so no empty line comes before the break; in "a\f\nb" the line feed is
    // swallowed by the break, so page 2 starts with b and not with an empty line.
    const std::vector<Case> cases = {
        {"nothing", "", {}},
        {"a last line without a line feed counts", "a\nb", {"L:a", "L:b"}},
        {"a line feed ends a line, no more", "a\nb\n", {"L:a", "L:b"}},
        {"an empty line is a line", "a\n\nb\n", {"L:a", "L:", "L:b"}},
        {"CR LF is one line end", "a\r\nb\r\n", {"L:a", "L:b"}},
        {"a lone CR ends a line", "a\rb", {"L:a", "L:b"}},
        {"a form feed ends the page", "a\fb", {"L:a", "B", "L:b"}},
        {"after a line end it adds no line", "a\n\fb", {"L:a", "B", "L:b"}},
        {"a line end after it belongs to it", "a\f\nb", {"L:a", "B", "L:b"}},
        {"CR LF after it too", "a\f\r\nb", {"L:a", "B", "L:b"}},
        {"two in a row", "a\f\fb", {"L:a", "B", "B", "L:b"}},
    };
    // The width of a million pixels rules out wrapping, so the lines seen come from the line ends
    // alone.
    for (const Case& c : cases)
        EXPECT_EQ(Items(Q(c.text), image_.get(), 1e6), c.items) << c.what;
}

TEST_F(TextFlowTest, LongLinesWrapAtWordsElseAnywhere) {
    const qreal width = Columns(image_.get(), 40);
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> items;
    };
    // At 40 columns, the words up to "eta" take 39 and "theta" would need 45, so it moves down.
    // The 50 x's have no place to break, so they are cut after 40, and the remaining 10 share
    // their line with the y.
    const std::vector<Case> cases = {
        // A space at the end of a line hangs past it.
        {"at the last word that fits", "alpha beta gamma delta epsilon zeta eta theta iota kappa",
         {"L:alpha beta gamma delta epsilon zeta eta ", "L:theta iota kappa"}},
        {"a word longer than the line anywhere", std::string(50, 'x') + " y",
         {"L:" + std::string(40, 'x'), "L:" + std::string(10, 'x') + " y"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Items(Q(c.text), image_.get(), width), c.items) << c.what;
}

// A long paragraph is laid out piece by piece (so that one of megabytes
// costs no more per line): the lines are the same as when it is laid out
// at once, and none is lost or doubled at the pieces' edges.
TEST_F(TextFlowTest, ALongParagraphWrapsAsIfLaidOutWhole) {
    // Over 9000 characters at 76 columns make more than a hundred lines. The growing numbers and
    // the long word at every seventh place vary the word lengths, so the breaks do not fall into a
    // short repeating pattern.
    std::string words;
    for (int i = 0; words.size() < 9000; ++i)
        words += "word" + std::to_string(i % 977) + (i % 7 == 0 ? "xxxxxxxxxxxxxxx " : " ");
    const QString text = Q(words);
    const qreal width = Columns(image_.get(), 76);

    // The yardstick: one QTextLayout over the whole text, with the same font, device and width as
    // the flow. A difference in any of these would move the breaks and fail the comparison.
    QTextLayout whole(text, Mono(), image_.get());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    whole.setTextOption(option);
    whole.beginLayout();
    std::vector<std::string> expected;
    for (QTextLine line = whole.createLine(); line.isValid(); line = whole.createLine()) {
        // The width has to be set before the start and length are read, because it decides how
        // much text the line takes. createLine gives an invalid line once the text is used up.
        line.setLineWidth(width);
        expected.push_back("L:" + text.mid(line.textStart(), line.textLength()).toStdString());
    }
    whole.endLayout();

    const std::vector<std::string> pieces = Items(text, image_.get(), width);
    EXPECT_EQ(pieces, expected);
    // Taking "L:" off each item and joining the rest must give back the input, trailing spaces
    // included. This checks the flow against the text itself and not just against the other
    // layout.
    std::string joined;
    for (const std::string& item : pieces)
        joined += item.substr(2);
    EXPECT_EQ(joined, words);
}

// Right-to-left lines run from the right edge; left-to-right ones from the
// left.
TEST_F(TextFlowTest, RightToLeftLinesAlignRight) {
    struct Case {
        const char* what;
        std::string text;
        bool right;
    };
    // The mixed cases show that one word of the other direction does not change a line's side: it
    // follows the script the line starts with.
    const std::vector<Case> cases = {
        {"Hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D", true},
        {"Arabic", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85", true},
        {"Hebrew with a Latin word", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D Vellumo", true},
        {"Latin", "hello world", false},
        {"Latin with a Hebrew word", "hello \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", false},
    };
    for (const Case& c : cases) {
        QImage canvas(1000, 60, QImage::Format_RGB32);
        canvas.setDotsPerMeterX(3937);
        canvas.setDotsPerMeterY(3937);
        canvas.fill(Qt::white);
        // The flow is as wide as the canvas, 1000 pixels, so the right edge of the line is the
        // right edge of the picture.
        TextFlow flow(Q(c.text), Mono(), &canvas, 1000);
        FlowLine line;
        ASSERT_EQ(flow.Next(line), TextFlow::Item::Line) << c.what;
        {
            // The painter lives in a block of its own so that it has finished with the canvas
            // before the pixels are read.
            QPainter painter(&canvas);
            painter.setPen(Qt::black);
            print_drawing::DrawFlowLine(painter, line, 0, 10, QFontMetricsF(Mono(), &canvas).ascent());
        }
        // Start values beyond both edges let the first dark pixel set both bounds. If none is
        // found, right stays -1, which the check after the loops reports.
        int left = canvas.width();
        int right = -1;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                if (qGray(canvas.pixel(x, y)) < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        ASSERT_GE(right, 0) << c.what << ": nothing drawn";
        // The texts are short against the 1000 pixels, so both bounds are checked: the near one
        // for reaching its edge, the far one for staying in its own half. A line drawn across the
        // whole width fails either way.
        if (c.right) {
            EXPECT_GT(left, 500) << c.what;
            EXPECT_GT(right, 950) << c.what;
        } else {
            EXPECT_LT(left, 50) << c.what;
            EXPECT_LT(right, 500) << c.what;
        }
    }
}

TEST(TextPagesTest, PagesHoldFortyFiveDrawnLines) {
    ASSERT_TRUE(EnsurePrintGuiApplication());
    const std::string longLine = std::string(60, 'w') + " " + std::string(60, 'v');  // two drawn lines
    struct Case {
        const char* what;
        std::string text;
        int pages;
        // A line that starts page 2, when there is one.
        std::string secondStartsWith;
    };
    const std::vector<Case> cases = {
        {"45 lines", Lines(1, 45), 1, ""},
        {"91 lines", Lines(1, 91), 3, "line 46"},
        {"a wrapped line counts twice", longLine + "\n" + Lines(1, 44), 2, "line 44"},
        {"a form feed", "first\fsecond\n", 2, "second"},
        {"form feeds at the start and end make no page", "\f\ffirst\f", 1, ""},
    };
    for (const Case& c : cases) {
        PdfInMemory pdf;
        // Taken before End, which destroys the writer the size is read from.
        const PointBox box = InPoints(print_layout::TextPageBox(pdf.writer->width(), pdf.writer->height()));
        const int drawn = print_drawing::DrawTextPages(pdf.painter, *pdf.writer, DrawableText(Q(c.text)), false);
        const std::string bytes = pdf.End();
        const std::string text = PdfToText(bytes);
        EXPECT_TRUE(Outside(WordBoxes(bytes), box).empty()) << c.what;
        // The returned count and the pages really found in the PDF are checked apart, so neither
        // can be wrong unnoticed.
        EXPECT_EQ(drawn, c.pages) << c.what;
        EXPECT_EQ(PageCount(text), c.pages) << c.what << "\n" << text;
        if (!c.secondStartsWith.empty()) {
            // rfind with position 0 can match only at the very start, which makes this a
            // starts-with test.
            EXPECT_EQ(PageText(text, 2).rfind(c.secondStartsWith, 0), 0u) << c.what << "\n" << PageText(text, 2);
        }
    }
}

// The pages of one text are bounded; the last one says so.
TEST(TextPagesTest, AtMostTheCapOfPagesAndTheLastSaysSo) {
    ASSERT_TRUE(EnsurePrintGuiApplication());
    const int cap = print_drawing::kMaxTextPages;
    const int perPage = static_cast<int>(print_layout::kLinesPerPage);
    struct Case {
        const char* what;
        int lines;
        bool truncated;
        int pages;
        bool note;
    };
    // A text that fills the last page exactly carries no note; a single line more brings it,
    // without adding a page. A text cut off while being read carries the note however short it is,
    // here after 3 lines on one page.
    const std::vector<Case> cases = {
        {"exactly the cap", cap * perPage, false, cap, false},
        {"one line more", cap * perPage + 1, false, cap, true},
        {"far more", cap * perPage * 3, false, cap, true},
        {"a file read only in part", 3, true, 1, true},
    };
    for (const Case& c : cases) {
        PdfInMemory pdf;
        const int drawn =
            print_drawing::DrawTextPages(pdf.painter, *pdf.writer, DrawableText(Q(Lines(1, c.lines))), c.truncated);
        const std::string text = PdfToText(pdf.End());
        EXPECT_EQ(drawn, c.pages) << c.what;
        EXPECT_EQ(PageCount(text), c.pages) << c.what;
        const std::string last = PageText(text, c.pages);
        EXPECT_EQ(last.find("[Not printed: the rest of this text") != std::string::npos, c.note) << c.what << last;
        // Left out for the text read in part, whose 3 lines are nowhere near the cap.
        if (c.note && !c.truncated) {
            // The note takes the place of line 45 of the last page.
            const int lastShown = cap * perPage - 1;
            EXPECT_NE(last.find("line " + std::to_string(lastShown) + "\n"), std::string::npos) << c.what;
            EXPECT_EQ(text.find("line " + std::to_string(lastShown + 1) + "\n"), std::string::npos) << c.what;
        }
    }
}

// Every header line wraps inside the box; a cover text too long for the
// box at the usual size is drawn smaller, never cut.
TEST(CoverPageTest, LongLinesWrapAndATallTextShrinks) {
    ASSERT_TRUE(EnsurePrintGuiApplication());
    std::string to = "To: ";
    // Adds addresses until there are at least 132 characters, then cuts to exactly that: 4 for
    // "To: " and 128 for the header's value. The last address may be cut short.
    for (int i = 0; to.size() < 132; ++i)
        to += "person" + std::to_string(i) + "@example.org, ";
    to = to.substr(0, 132);
    std::string notes;
    for (int i = 1; i <= 40; ++i)
        notes += "note " + std::to_string(i) + ": report.pdf was not printed\n";
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> shown;
    };
    // The last note is looked for in full, since the end of the text is what would go missing if
    // the drawing stopped at the bottom of the box.
    const std::vector<Case> cases = {
        {"a 128-character header", to + "\nSubject: hi\n\n\nbody\n", {"person0@example.org", "Subject: hi", "body"}},
        {"forty notes", to + "\n\n\n" + notes, {"note 1:", "note 20:", "note 40: report.pdf was not printed"}},
    };
    for (const Case& c : cases) {
        PdfInMemory pdf;
        const PointBox box =
            InPoints(print_layout::ComputeCoverGeometry(pdf.writer->width(), pdf.writer->height()).text);
        EXPECT_EQ(print_drawing::DrawCover(pdf.painter, *pdf.writer, DrawableText(Q(c.text))), 1);
        const std::string bytes = pdf.End();
        const std::string text = PdfToText(bytes);
        const std::vector<WordBox> words = WordBoxes(bytes);
        // The title sits above the text box.
        std::vector<std::string> outside = Outside(words, box);
        // Drops the title's word from the list, so that whatever remains is cover text that left
        // its box.
        outside.erase(std::remove(outside.begin(), outside.end(), "Vellumo"), outside.end());
        EXPECT_TRUE(outside.empty()) << c.what << ": " << ::testing::PrintToString(outside);
        EXPECT_EQ(PageCount(text), 1) << c.what;
        // Wrapping puts line ends into the header wherever it breaks. With the white space removed
        // from both sides, the whole header must be found in one run, so a character lost or
        // doubled at a break shows up.
        std::string squeezedText;
        std::string squeezedTo;
        for (char ch : text)
            if (!std::isspace(static_cast<unsigned char>(ch)))
                squeezedText += ch;
        for (char ch : to)
            if (!std::isspace(static_cast<unsigned char>(ch)))
                squeezedTo += ch;
        EXPECT_NE(squeezedText.find(squeezedTo), std::string::npos) << c.what << "\n" << text;
        for (const std::string& word : c.shown)
            EXPECT_NE(text.find(word), std::string::npos) << c.what << ": " << word << "\n" << text;
    }
}

namespace {

// Pixels of the first page, drawn at 100 dpi, that are clearly coloured.
std::vector<QPoint> ColouredPixels(const std::string& pdf) {
    TempHome scratch;
    WriteFileBytes(scratch.Root() / "in.pdf", pdf);
    const std::string out = (scratch.Root() / "page").string();
    // With -singlefile pdftoppm writes the first page alone and adds .png to the name with no page
    // number, which gives a file name known beforehand.
    const std::string command = "pdftoppm -r 100 -png -singlefile '" + (scratch.Root() / "in.pdf").string() + "' '" +
                                out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const QImage page(QString::fromStdString(out + ".png"));
    std::vector<QPoint> coloured;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // Black, white and the greys of smoothed letter edges have nearly equal red, green and
            // blue, so their spread is near 0; a spread above 80 of 255 leaves only real colour.
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 80)
                coloured.push_back(QPoint(x, y));
        }
    }
    return coloured;
}

}  // namespace

// A PDF holds no colour glyphs: emoji are drawn as small pictures where
// they stand, on the right of a right-to-left line.
TEST(TextPagesTest, ColourEmojiShowWhereTheyStand) {
    ASSERT_TRUE(EnsurePrintGuiApplication());
    struct Case {
        const char* what;
        std::string text;
        bool coloured;
        bool right;
    };
    // The check mark and the curly quotes are outside ASCII too but must stay plain black text. In
    // the Hebrew line the emoji stands between two words, and as the line runs from the right edge
    // it belongs in the right half.
    const std::vector<Case> cases = {
        {"no emoji", "plain words \xE2\x9C\x93 and \xE2\x80\x9Cquotes\xE2\x80\x9D\n", false, false},
        {"an emoji at the end", "mail for you \xF0\x9F\x93\xA7\n", true, false},
        {"in a right-to-left line", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x93\xA7 \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D\n",
         true, true},
    };
    for (const Case& c : cases) {
        PdfInMemory pdf;
        const int width = pdf.writer->width();
        const PointBox box = InPoints(print_layout::TextPageBox(width, pdf.writer->height()));
        ASSERT_EQ(print_drawing::DrawTextPages(pdf.painter, *pdf.writer, DrawableText(Q(c.text)), false), 1);
        const std::vector<QPoint> coloured = ColouredPixels(pdf.End());
        EXPECT_EQ(!coloured.empty(), c.coloured) << c.what;
        // The box is in points and the picture has 100 pixels to the inch, hence the factor 100 /
        // 72: the 20 points allowed below the top are about 28 pixels.
        const double middle = (box.left + box.right) / 2 * 100.0 / 72.0;
        // Each coloured pixel is checked, so the whole picture has to lie on its side. Without an
        // emoji the list should be empty and the loop checks nothing, so the value of right has no
        // effect there.
        for (const QPoint& p : coloured) {
            // On the first line, on its side of the box.
            EXPECT_LT(p.y(), (box.top + 20) * 100.0 / 72.0) << c.what;
            EXPECT_EQ(p.x() > middle, c.right) << c.what << " at " << p.x();
        }
    }
}
