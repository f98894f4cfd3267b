// HTML mail: its plain text, and a document that loads nothing but the
// mail's own inline images. No print server needed.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <string>
#include <thread>
#include <vector>

#include "libs/print/html_document.h"
#include "libs/print/html_pages.h"
#include "libs/print/page_layout.h"
#include "libs/print/print.h"
#include "tests/support/temp_home.h"
#include "libs/print/print_support.h"

using print_html::MailHtmlDocument;

namespace {

// Counts matches that do not overlap: the search resumes behind each hit, so "aa" is found twice
// in "aaaa". The pattern must not be empty, or the search would stay at the same place and never
// end.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The suffix of the path does not matter, PNG is forced. A failed save ends only this helper,
// because a gtest ASSERT returns from the function it stands in; the calling test is marked failed
// but runs on.
void WritePicture(const std::filesystem::path& path, QColor colour) {
    std::filesystem::create_directories(path.parent_path());
    // Twice as wide as high. Later tests rely on these numbers: 40 x 20 identifies a loaded
    // picture, and the 2:1 ratio gives the expected height of a fitted one.
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
}

// The document drawn as pages into a PDF in memory.
std::string DrawnPdf(MailHtmlDocument& document, int* pages = nullptr) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(1200);
    QPainter painter;
    // EXPECT rather than ASSERT, here and below: gtest's fatal checks need a function returning
    // void, and this one gives back the PDF.
    EXPECT_TRUE(painter.begin(&writer));
    EXPECT_GT(print_html::DrawMailPages(document, painter, writer), 0);
    // The writer completes the file when painting ends, so the buffer may only be read after this
    // call.
    painter.end();
    const std::string pdf = buffer.data().toStdString();
    // The line end in the pattern keeps the page tree out of the count: its entry reads "/Type
    // /Pages", which would match without it.
    if (pages)
        *pages = static_cast<int>(Count(pdf, "/Type /Page\n"));
    return pdf;
}

// Pictures in a PDF of Qt's writer: one XObject each.
std::size_t PdfImages(const std::string& pdf) {
    return Count(pdf, "/Subtype /Image");
}

// Counts the pictures that stand in the text itself. A background picture is no character and is
// not seen here; for those the tests look into the drawn PDF.
int ImageCharacters(const QTextDocument& document) {
    int images = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            // Neighbouring characters of one format share a fragment, so the same picture twice in
            // a row can be one fragment of length 2. Adding lengths instead of fragments counts
            // both.
            if (it.fragment().charFormat().isImageFormat())
                images += it.fragment().length();
        }
    }
    return images;
}

// Lays out two folders: "images" holds what the mail may show, "local" holds files that exist and
// are readable but are never handed over as inline images. A refusal of the latter therefore can't
// come from a missing file.
class HtmlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so no test touches Qt's
        // painting without an application object.
        ASSERT_TRUE(EnsurePrintGuiApplication());
        logo_ = home_.Root() / "images" / "logo.png";
        WritePicture(logo_, Qt::red);
        // Has an entry among the inline images and exists on disk, but can't be decoded. It covers
        // the case where the lookup succeeds and the loading still fails.
        notAPicture_ = home_.Root() / "images" / "broken.png";
        WriteFileBytes(notAPicture_, "not a picture at all\n");
        local_ = home_.Root() / "local" / "secret.png";
        WritePicture(local_, Qt::blue);
        css_ = home_.Root() / "local" / "evil.css";
        // Red and 40 points are the marks looked for later: text showing either would prove that
        // this sheet was read.
        WriteFileBytes(css_, "p { color: #ff0000; font-size: 40pt }\n");
    }

    // Content ids to file paths. One key keeps its angle brackets as a mail header writes them,
    // while the test asks for it without them, so the lookup has to treat both forms alike.
    print_html::InlineImages Images() const {
        return {{"logo", logo_.string()}, {"broken", notAPicture_.string()}, {"<angled@example.org>", logo_.string()}};
    }

    TempHome home_;
    std::filesystem::path logo_;
    std::filesystem::path notAPicture_;
    std::filesystem::path local_;
    std::filesystem::path css_;
};

}  // namespace

// Non-empty results end in exactly one line end, and markup without words gives an empty string,
// not a lone line end. Table cells come out on lines of their own here; the plain scan for
// oversized or costly HTML sets them side by side instead.
TEST(HtmlToPlainText, ReadableTextOfHtml) {
    struct Case {
        const char* name;
        std::string html;
        std::string want;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"paragraphs", "<p>First paragraph.</p><p>Second one.</p>", "First paragraph.\nSecond one.\n"},
        {"line breaks", "one<br>two<br/>three", "one\ntwo\nthree\n"},
        {"blanks collapse", "  many   \n  blanks\there  ", "many blanks here\n"},
        {"entities", "<p>Tom &amp; Jerry &lt;3 caf&eacute; &#233;t&#xE9; &euro;5&nbsp;net</p>",
         "Tom & Jerry <3 caf\xC3\xA9 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC" "5 net\n"},
        {"script and style", "<style>p { color: red }</style><script>alert('stolen')</script><p>Visible</p>",
         "Visible\n"},
        {"head and title", "<html><head><title>Hidden title</title></head><body><b>Bold</b> text</body></html>",
         "Bold text\n"},
        {"images give nothing", "<p>Before<img src=\"cid:logo\" alt=\"logo\">after</p>", "Beforeafter\n"},
        {"lists and tables", "<ul><li>apple</li><li>pear</li></ul><table><tr><td>a</td><td>b</td></tr></table>",
         "apple\npear\na\nb\n"},
        {"only markup", "<p> </p><div></div><br>", ""},
        {"plain text", "just words", "just words\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = HtmlToPlainText(c.html);
        EXPECT_EQ(text, c.want);
        // None of Qt's markers for objects, frames or line separators.
        EXPECT_EQ(text.find("\xEF\xBF\xBC"), std::string::npos);
        EXPECT_EQ(text.find("\xE2\x80\xA8"), std::string::npos);
        EXPECT_EQ(text.find("\xEF\xB7\x90"), std::string::npos);
    }
}

// Above the size Qt is given, a plain scan reads the same kinds of things.
TEST(HtmlToPlainText, HtmlAboveTheCapIsScannedNotParsed) {
    // These inputs are far below the cap, so the test calls StripTags and CleanPlainText directly;
    // HtmlToPlainText would not need the scan for them.
    struct Case {
        const char* name;
        std::string html;
        std::string want;
    };
    const Case cases[] = {
        {"paragraphs", "<P>First</P>\n<p class=\"x\">Second</p>", "First\nSecond\n"},
        {"breaks", "a<br>b<BR/>c<br><br>d", "a\nb\nc\n\nd\n"},
        {"script and style", "<script type='text/javascript'>var a = '<p>no</p>';</script>"
                             "<STYLE>p { x: y }</STYLE>shown",
         "shown\n"},
        {"comments", "<!-- <p>hidden</p> -->seen", "seen\n"},
        {"entities", "Tom &amp; Jerry &eacute; &#233; &#x20AC; &unknown; & alone", "Tom & Jerry \xC3\xA9 \xC3\xA9 "
                                                                                   "\xE2\x82\xAC &unknown; & alone\n"},
        {"quoted >", "<a title=\"1 > 0\" href='x'>link</a> text", "link text\n"},
        {"lone <", "1 < 2", "1 < 2\n"},
        {"cells", "<table><tr><td>a</td><td>b</td></tr></table>", "a b\n"},
        {"unclosed tag", "text <b", "text\n"},
        {"unclosed script", "text<script>never ends", "text\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(print_html::CleanPlainText(print_html::StripTags(c.html)), c.want);
    }
    // The cap itself: a large mail with its scripts.
    std::string big;
    // Stops at the first row that takes the size over the cap, so the mail is too large by less
    // than one row and must take the scanning path.
    while (big.size() <= print_html::kMaxHtmlBytes)
        big += "<p>Row of words</p><script>secret()</script>\n";
    std::string text = HtmlToPlainText(big);
    // Two rows of 13 characters, 12 of text and a line end. The line end in the source between the
    // rows must not add an empty line.
    EXPECT_EQ(text.substr(0, 26), "Row of words\nRow of words\n");
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find('<'), std::string::npos);
}

namespace {

// Zero or a negative count gives an empty string.
std::string Repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Opening and closing tags are repeated equally often, so the markup is well formed at any depth,
// with the given content only in the innermost cell.
std::string NestedTables(int depth, const std::string& inside) {
    return Repeated("<table><tr><td>", depth) + inside + Repeated("</td></tr></table>", depth);
}

// A mail as newsletters are made: tables a few levels deep, pictures,
// inline styles.
std::string Newsletter() {
    // Sixty rows with one picture each. The four outer tables and the table of rows make five
    // levels, an ordinary mail that must stay within the budget.
    std::string rows;
    for (int i = 0; i < 60; ++i) {
        rows += "<tr><td style=\"font-family: Arial, sans-serif; padding: 8px\"><img src=\"cid:p" +
                std::to_string(i) + "\" width=\"120\"><p style=\"font-family: Georgia\">Article " +
                std::to_string(i) + " tells of things worth reading, over a few lines of words.</p></td></tr>";
    }
    return "<html><head><style>td { color: #333 } .x { font-family: Verdana }</style></head><body>" +
           NestedTables(4, "<table>" + rows + "</table>") + "</body></html>";
}

}  // namespace

// Costly and harmless shapes stand side by side to hold the limit from both sides: 8 nested tables
// fit around one short paragraph, but not around 3000 of them, so depth and amount of text count
// together.
TEST(HtmlLayoutBudget, CostlyShapesAreNotGivenToQt) {
    struct Case {
        const char* name;
        std::string html;
        bool fits;
    };
    std::string families;
    std::string oneFamily;
    // Both strings hold 10000 font tags and differ only in the number of distinct names. The first
    // must be refused and the second accepted, which shows that the families are what costs, not
    // the tags.
    for (int i = 0; i < 10000; ++i) {
        families += "<font face=\"f" + std::to_string(i) + "\">w</font>";
        oneFamily += "<font face=\"Arial\">w</font>";
    }
    // The paragraph case has 35000 pieces of 56 bytes, 1,960,000 in all, a little under 2 MiB
    // (2,097,152): plain text may come close to the size limit and still be laid out.
    const Case cases[] = {
        {"a newsletter", Newsletter(), true},
        {"2 MiB of paragraphs", Repeated("<p>Some words of a paragraph, as letters have them.</p>\n", 35000), true},
        {"more than 2 MiB", std::string(print_html::kMaxHtmlBytes + 1, 'a'), false},
        {"tables 8 deep", NestedTables(8, "<p>x</p>"), true},
        {"tables 30 deep", NestedTables(30, "x"), false},
        {"tables 8 deep around much text", NestedTables(8, Repeated("<p>Some words of a paragraph.</p>", 3000)),
         false},
        {"a grid of 5000 x 5000",
         "<table><tr><td colspan=\"5000\">x</td></tr>" + Repeated("<tr><td>y</td></tr>", 5000) + "</table>", false},
        {"rowspan and colspan", "<table><tr><td colspan=99999 rowspan=99999>x</td></tr></table>", false},
        {"a row of 100000 cells", "<table><tr>" + Repeated("<td>c</td>", 100000) + "</tr></table>", false},
        {"10000 pictures", Repeated("<img src=\"cid:x\"> ", 10000), false},
        {"1000 pictures", Repeated("<img src=\"cid:x\"> ", 1000), true},
        {"10000 list items", "<ol>" + Repeated("<li>x", 10000) + "</ol>", false},
        {"10000 font families", families, false},
        {"one family 10000 times", oneFamily, true},
        {"a word of 300000 letters", "<p>" + std::string(300000, 'a') + "</p>", false},
        {"a word split by tags", Repeated("<b>x</b>", 200000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The computed cost is printed on failure, to show how far a case lies from the limit.
        EXPECT_EQ(print_html::FitsLayoutBudget(c.html), c.fits) << print_html::LayoutCost(c.html);
    }
    // With extreme nesting the cost must stay at the largest value. Were it to wrap around, a huge
    // document could end up with a small cost and pass the budget.
    EXPECT_EQ(print_html::LayoutCost(NestedTables(200, "x")), UINT64_MAX);
}

// Thirty nested tables would never finish in Qt: their text comes from the
// plain scan at once.
TEST(HtmlToPlainText, CostlyHtmlIsScanned) {
    // Thirty levels are over the budget, as the table above expects. The entity must still be
    // decoded, and the empty wrapping cells must leave no blank lines.
    EXPECT_EQ(HtmlToPlainText(NestedTables(30, "<p>deep &amp; inside</p>")), "deep & inside\n");
    EXPECT_EQ(print_html::ResolvedImageCount(NestedTables(30, "<img src=\"cid:logo\">"), {{"logo", "/x.png"}}), 0);
}

TEST(HtmlToPlainText, WorksOnAWorkerThread) {
    std::string text;
    std::thread worker([&] { text = HtmlToPlainText("<p>From a <i>worker</i></p>"); });
    // The lambda writes to a local of this function by reference, so the thread must be joined
    // before the text is read or goes out of scope.
    worker.join();
    EXPECT_EQ(text, "From a worker\n");
}

TEST(HtmlCleanText, MarkersBlanksAndEmptyLines) {
    struct Case {
        std::string in;
        std::string want;
    };
    // Blanks at line ends go, a run of empty lines shrinks to one, and empty lines at the start
    // vanish. So "a", three empty lines and "b" become "a", one empty line and "b". A carriage
    // return with its line feed counts as one line end, a lone one as well.
    const Case cases[] = {
        {"", ""},
        {"\n\n  \n", ""},
        {"a  \nb\t\n", "a\nb\n"},
        {"a\n\n\n\nb", "a\n\nb\n"},
        {"\xEF\xBF\xBCx\xE2\x80\xA8y\xE2\x80\xA9z", "x\ny\nz\n"},
        {"no\xC2\xA0" "break", "no break\n"},
        {"cr\r\nlf\rcr", "cr\nlf\ncr\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(print_html::CleanPlainText(c.in), c.want) << c.in;
}

TEST_F(HtmlTest, OnlyTheMailsOwnCidImagesLoad) {
    const std::string local = local_.string();
    struct Case {
        std::string url;
        bool loads;
    };
    // An id matches after percent-decoding, without its angle brackets and in any letter case:
    // "%3Clogo%3E" is "<logo>" and then "logo". The scheme is required too, so a bare "logo" is
    // refused although an entry of that name exists.
    const Case cases[] = {
        {"cid:logo", true},
        {"CID:logo", true},
        {"cid:%6Cogo", true},
        {"cid:%3Clogo%3E", true},
        {"cid:<logo>", true},
        {"cid:LOGO", true},
        {"cid:angled@example.org", true},
        {"cid:missing", false},
        {"cid:", false},
        {"cid:broken", false},
        {"http://127.0.0.1:9/x.png", false},
        {"https://example.org/logo.png", false},
        {"file:///etc/passwd", false},
        {"file://" + local, false},
        {local, false},
        {"/etc/hosts", false},
        {"x.png", false},
        {"logo", false},
        {"qrc:/qt-project.org/styles/commonstyle/images/file-16.png", false},
        {"data:image/png;base64,iVBORw0KGgo=", false},
    };
    MailHtmlDocument document(Images());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl url(QString::fromStdString(c.url));
        // Asked in both ways: loadResource is the document's own hook, while resource is Qt's
        // public lookup, which also consults what the document already holds.
        const QVariant direct = document.loadResource(QTextDocument::ImageResource, url);
        const QVariant asked = document.resource(QTextDocument::ImageResource, url);
        if (c.loads) {
            // Fatal, so that the size below is not read from a variant of another type. The size
            // then shows that this is the fixture's picture and not some substitute.
            ASSERT_EQ(direct.userType(), QMetaType::QImage);
            EXPECT_EQ(direct.value<QImage>().size(), QSize(40, 20));
            EXPECT_EQ(asked.userType(), QMetaType::QImage);
        } else {
            EXPECT_FALSE(direct.isValid());
            EXPECT_FALSE(asked.isValid());
        }
        // No style sheet under any name, the mail's own images included.
        EXPECT_FALSE(document.loadResource(QTextDocument::StyleSheetResource, url).isValid());
    }
    const QUrl css = QUrl::fromLocalFile(QString::fromStdString(css_.string()));
    EXPECT_FALSE(document.resource(QTextDocument::StyleSheetResource, css).isValid());
    EXPECT_FALSE(document.resource(QTextDocument::StyleSheetResource, QUrl("https://example.org/a.css")).isValid());
    // A provider set for the whole process does not serve the mail either.
    QTextDocument::setDefaultResourceProvider([](const QUrl&) { return QVariant(QImage(8, 8, QImage::Format_RGB32)); });
    // The provider would answer any address with an 8 x 8 picture, so an invalid result means it
    // was not used.
    EXPECT_FALSE(document.resource(QTextDocument::ImageResource, QUrl("https://example.org/x.png")).isValid());
    // The provider belongs to the whole process; left in place it would serve the documents of
    // later tests.
    QTextDocument::setDefaultResourceProvider(nullptr);
}

TEST_F(HtmlTest, LocalAndRemotePicturesAndStyleSheetsAreNeverDrawn) {
    const std::string local = local_.string();
    const std::string css = css_.string();
    // The same picture file also under a name relative to the current
    // folder.
    const QString saved = QDir::currentPath();
    // Makes "secret.png" the name of an existing picture for the relative path case. The folder is
    // shared by the whole process and is set back at the end.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(local_.parent_path().string())));
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        {"file url", "<p>Text</p><img src=\"file://" + local + "\">"},
        {"absolute path", "<p>Text</p><img src=\"" + local + "\">"},
        {"relative path", "<p>Text</p><img src=\"secret.png\">"},
        {"remote", "<p>Text</p><img src=\"http://127.0.0.1:9/x.png\"><img src=\"https://example.org/y.png\">"},
        {"unknown cid", "<p>Text</p><img src=\"cid:missing\"><img src=\"cid:broken\">"},
        {"backgrounds", "<body background=\"file://" + local + "\"><table background=\"" + local +
                            "\"><tr><td style=\"background-image: url(" + local + ")\">Text</td></tr></table></body>"},
        {"linked style sheet", "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"file://" + css +
                                   "\"></head><body><p>Text</p></body></html>"},
        {"imported style sheet", "<style>@import url(\"" + css + "\");</style><p>Text</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh document for each case, so nothing loaded or cached for one can affect the next.
        MailHtmlDocument document(Images());
        EXPECT_EQ(document.SetMailHtml(c.html), 0);
        EXPECT_EQ(ImageCharacters(document), 0);
        EXPECT_EQ(HtmlToPlainText(c.html), "Text\n");
        // The style sheet's red 40 points never reach the text.
        QTextCursor cursor(&document);
        // At the end of the document the cursor reports the format of the character before it,
        // which is the last letter of "Text" once the refused pictures have left no character.
        cursor.movePosition(QTextCursor::End);
        EXPECT_NE(cursor.charFormat().foreground().color(), QColor(0xff, 0, 0));
        EXPECT_NE(cursor.charFormat().fontPointSize(), 40.0);
        // The drawn pages are checked as well, because table and cell backgrounds would show up
        // only there.
        EXPECT_EQ(PdfImages(DrawnPdf(document)), 0u);
    }
    QDir::setCurrent(saved);
}

TEST_F(HtmlTest, TheMailsOwnPictureIsDrawnFittedToThePage) {
    // One picture, named in two spellings; a second one far too wide.
    WritePicture(home_.Root() / "images" / "wide.png", Qt::green);
    print_html::InlineImages images = Images();
    images["wide@example.org"] = (home_.Root() / "images" / "wide.png").string();
    MailHtmlDocument document(images);
    // The result is the number of pictures that loaded: the two cid ones count, the remote one
    // between them is dropped.
    EXPECT_EQ(document.SetMailHtml("<p>Logo:</p><img src=\"cid:logo\"><img src=\"http://example.org/t.gif\">"
                                   "<img src=\"CID:wide@example.org\" width=\"20000\">"),
              2);
    EXPECT_EQ(ImageCharacters(document), 2);
    int pages = 0;
    const std::string pdf = DrawnPdf(document, &pages);
    EXPECT_EQ(PdfImages(pdf), 2u);
    EXPECT_EQ(pages, 1);
    // The wide one keeps its proportions at the width of the page.
    const qreal pageWidth = document.pageSize().width();
    // Without this flag the loop would pass silently if no fragment carried the wide picture.
    bool sawWide = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            // For a text fragment this conversion gives an invalid format, which the next check
            // skips. The format's name is the picture's source, so "wide" picks out the second
            // picture.
            QTextImageFormat format = it.fragment().charFormat().toImageFormat();
            if (!format.isValid() || !format.name().contains(QStringLiteral("wide")))
                continue;
            sawWide = true;
            // The mail asked for a width of 20000; the page width replaces it. Half of that is the
            // right height because the file is 40 x 20.
            EXPECT_NEAR(format.width(), pageWidth, 0.01);
            EXPECT_NEAR(format.height(), pageWidth / 2, 0.01);
        }
    }
    EXPECT_TRUE(sawWide);
}

TEST_F(HtmlTest, PagesAreCapped) {
    // Each paragraph pushed a page further down by its margin.
    std::string html;
    // The numbers only need to give far more pages than the cap allows.
    for (int i = 0; i < 2000; ++i)
        html += "<p style=\"margin-top: 3000px\">p" + std::to_string(i) + "</p>";
    MailHtmlDocument document;
    document.SetMailHtml(html);
    int pages = 0;
    DrawnPdf(document, &pages);
    // Equality, not an upper bound: fewer pages would mean that the document never reached the cap
    // and the test proved nothing.
    EXPECT_EQ(pages, print_layout::kMaxHtmlPages);
}

TEST_F(HtmlTest, ResolvedImagesAreCounted) {
    // Each use counts, not each distinct picture: one id used twice gives 2.
    EXPECT_EQ(print_html::ResolvedImageCount("<img src=\"cid:logo\"><img src=\"cid:logo\">", Images()), 2);
    EXPECT_EQ(print_html::ResolvedImageCount("<img src=\"cid:missing\"><img src=\"/etc/hosts\">", Images()), 0);
    EXPECT_EQ(print_html::ResolvedImageCount("<img src=\"cid:logo\">", {}), 0);
    // The tag would resolve by itself, but the blanks behind it bring the size to the cap plus the
    // tag's 20 bytes. Such a mail is reduced to plain text, so no picture counts.
    std::string big = "<img src=\"cid:logo\">" + std::string(print_html::kMaxHtmlBytes, ' ');
    EXPECT_EQ(print_html::ResolvedImageCount(big, Images()), 0);
}
