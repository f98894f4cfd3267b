// Pages as a person sees them: the cover sheet with long headers, wrapped,
// right-to-left and CJK text pages and a picture page are printed on the
// capture queue and left as PNGs (pdftoppm -r 50) in the test output folder
// to be looked at.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>

#include "libs/print/print.h"
#include "tests/print/cups_fixture.h"
#include "tests/support/test_output.h"

namespace {

// The captured job's first page as a PNG named name in the output folder.
void SavePage(const std::string& pdf, const std::string& name) {
    // Only the PDF is kept in the scratch folder. The PNG goes to the test output folder, because
    // it has to outlast the test for someone to look at it.
    TempHome scratch;
    WriteFileBytes(scratch.Root() / "in.pdf", pdf);
    // A name without its ending: pdftoppm adds .png itself, and -singlefile keeps it from adding a
    // page number. The file to look for is therefore out + ".png".
    const std::filesystem::path out = TestOutputFolder() / name;
    ASSERT_EQ(RunProgram({"pdftoppm", "-r", "50", "-png", "-singlefile", "-f", "1", "-l", "1",
                          (scratch.Root() / "in.pdf").string(), out.string()}),
              0);
    const std::filesystem::path png = out.string() + ".png";
    ASSERT_TRUE(std::filesystem::exists(png));
    // A low floor that catches an empty or broken picture. Whether the page looks right is left to
    // the person who opens it.
    EXPECT_GT(std::filesystem::file_size(png), 1000u) << png;
}

// The next captured PDF whose text holds token.
std::string CapturedWith(CaptureWatch& watch, const std::string& token) {
    // The first five bytes are compared before PdfText runs, so that captured bytes which are no
    // PDF are never handed to it. The token is looked for in the extracted text, because the text
    // inside a PDF is usually compressed.
    std::optional<std::string> pdf = watch.WaitFor(
        [&](const std::string& b) { return b.compare(0, 5, "%PDF-") == 0 && PdfText(b).find(token) != std::string::npos; });
    EXPECT_TRUE(pdf.has_value()) << "nothing with " << token << " was captured";
    // After a failed wait this is an empty string, not an error. SavePage then fails as well, when
    // pdftoppm gets a file that is no PDF.
    return pdf.value_or(std::string());
}

std::string Body(const std::string& token) {
    // Each part tries one thing: a long line to be wrapped at words, tabs as columns, escape
    // characters that must not reach a printer as commands, and 120 letters with no space to wrap
    // at. The string is split after \x1B because a hex escape takes in each hex digit that
    // follows, and E is one.
    return "Dear team " + token + ",\n\n" +
           "This paragraph is one long line without any line break in it, as mail programs send them: it runs on "
           "and on past the width of the page, and every word of it must still be printed, wrapped at a word "
           "boundary, with nothing cut off at the right edge of the paper.\n"
           "Name\tAmount\tDue\nInvoice 1\t12.50\tMonday\nInvoice 22\t7.00\tFriday\n"
           "A printer command \x1B" "E\x1B&l0O shows harmlessly.\n"
           "Path/without/spaces/" + std::string(120, 'x') + "/end\n";
}

class PrintLookTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_CUPS();
        home_ = std::make_unique<TempHome>();
    }
    std::unique_ptr<TempHome> home_;
    FakePrintSystem fake_;
};

TEST_F(PrintLookTest, CoverSheetWithLongHeaders) {
    const std::string token = UniqueToken("look");
    std::string to;
    // An entry is 44 bytes, so the loop stops after four, at 176 bytes. That is beyond the 128
    // bytes to which the cover sheet cuts a header value; cc, at 160 bytes, is too.
    for (int i = 0; to.size() < 140; ++i)
        to += "Recipient Number" + std::to_string(i) + " <recipient" + std::to_string(i) + "@example.org>, ";
    const std::string cc = "Carbon Copy List <a-very-long-mailing-list-address-" + std::string(90, 'c') +
                           "@lists.example.org>";
    CaptureWatch watch;
    {
        Print print(nullptr, "capture", nullptr, "Tue, 2 Jun 2026 09:30:00 +0000", "Ann Example <ann@example.org>",
                    to.c_str(), cc.c_str(), nullptr, ("Quarterly figures " + token + " and more").c_str(),
                    Body(token).c_str(), nullptr, 0);
        // Notes become part of the cover sheet's text, so they have to be added before
        // PrintCoverSheet.
        print.AddCoverNote("report.zip: not printed (no program prints this kind of file)");
        print.AddCoverNote("photo.heic: not printed (no program prints this kind of file)");
        print.PrintCoverSheet();
        EXPECT_EQ(print.Report().coverPages, 1) << print.Report().failure;
    }
    SavePage(CapturedWith(watch, token), "print-cover-long-headers");
}

TEST_F(PrintLookTest, TextPages) {
    struct Case {
        const char* name;
        std::string text;
    };
    // TOKEN is a placeholder, replaced below in each text. The last lines of the second and third
    // case mix scripts within one line, and the second also has digits and a Latin word inside
    // right-to-left text, where the order of the runs is easiest to get wrong.
    const std::vector<Case> cases = {
        {"print-text-wrapped", Body("TOKEN")},
        {"print-text-rtl",
         "TOKEN\n"
         "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9\x85\xD8\x8C "
         "\xD9\x87\xD8\xB0\xD9\x87 \xD8\xB1\xD8\xB3\xD8\xA7\xD9\x84\xD8\xA9 \xD8\xB7\xD9\x88\xD9\x8A\xD9\x84\xD8\xA9 "
         "\xD8\xAC\xD8\xAF\xD8\xA7 \xD9\x84\xD8\xA7 \xD8\xAA\xD9\x86\xD8\xAA\xD9\x87\xD9\x8A \xD8\xA8\xD8\xB3\xD8\xB1"
         "\xD8\xB9\xD8\xA9 \xD9\x88\xD9\x8A\xD8\xAC\xD8\xA8 \xD8\xA3\xD9\x86 \xD8\xAA\xD9\x84\xD8\xAA\xD9\x81 \xD8\xB9"
         "\xD9\x84\xD9\x89 \xD8\xB9\xD8\xAF\xD8\xA9 \xD8\xA3\xD8\xB3\xD8\xB7\xD8\xB1 \xD9\x81\xD9\x8A \xD8\xA7\xD9\x84"
         "\xD8\xB5\xD9\x81\xD8\xAD\xD8\xA9 \xD8\xA7\xD9\x84\xD9\x85\xD8\xB7\xD8\xA8\xD9\x88\xD8\xB9\xD8\xA9 \xD8\xAF"
         "\xD9\x88\xD9\x86 \xD8\xA3\xD9\x86 \xD9\x8A\xD8\xB6\xD9\x8A\xD8\xB9 \xD8\xA3\xD9\x88\xD9\x84\xD9\x87\xD8\xA7.\n"
         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D, \xD7\x96\xD7\x95\xD7\x94\xD7\x99 \xD7\xA9"
         "\xD7\x95\xD7\xA8\xD7\x94 \xD7\x91\xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA \xD7\xA2\xD7\x9D \xD7\x94\xD7\x9E"
         "\xD7\xA1\xD7\xA4\xD7\xA8 123 \xD7\x95\xD7\x94\xD7\x9E\xD7\x99\xD7\x9C\xD7\x94 Vellumo \xD7\x91\xD7\x90\xD7"
         "\x9E\xD7\xA6\xD7\xA2.\n"
         "A left-to-right line with one \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D word.\n"},
        {"print-text-cjk",
         "TOKEN\n"
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E: \xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE4\xB8"
         "\x96\xE7\x95\x8C\xE3\x80\x82\xE3\x81\x93\xE3\x82\x8C\xE3\x81\xAF\xE9\x95\xB7\xE3\x81\x84\xE8\xA1\x8C\xE3\x81"
         "\xA7\xE3\x81\x99\xE3\x80\x82\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81"
         "\xAF\xE3\x82\xB9\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB9\xE3\x81\xAA\xE3\x81\x97\xE3\x81\xA7\xE7\xB6\x9A\xE3\x81"
         "\x8D\xE3\x81\xBE\xE3\x81\x99\xE3\x81\x8C\xE3\x80\x81\xE6\x8A\x98\xE3\x82\x8A\xE8\xBF\x94\xE3\x81\x97\xE3\x81"
         "\xA6\xE5\x8D\xB0\xE5\x88\xB7\xE3\x81\x95\xE3\x82\x8C\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\xE6\x97\xA5\xE6\x9C"
         "\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xAF\xE3\x82\xB9\xE3\x83\x9A\xE3\x83\xBC\xE3\x82"
         "\xB9\xE3\x81\xAA\xE3\x81\x97\xE3\x81\xA7\xE7\xB6\x9A\xE3\x81\x8D\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82\n"
         "\xE4\xB8\xAD\xE6\x96\x87: \xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82\n"
         "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4: \xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94 "
         "\xEC\x84\xB8\xEA\xB3\x84\n"
         "Emoji: \xF0\x9F\x98\x80 \xF0\x9F\x93\xA7 \xE2\x9C\x93 and Latin next to \xE6\xBC\xA2\xE5\xAD\x97\n"},
    };
    for (const Case& c : cases) {
        // A new token for each case, so that a page captured for an earlier case cannot be taken
        // for this one.
        const std::string token = UniqueToken("look");
        std::string text = c.text;
        // The search goes on at the place just replaced, so the token itself must not contain the
        // word TOKEN, or the loop would not end.
        for (std::size_t at = text.find("TOKEN"); at != std::string::npos; at = text.find("TOKEN", at))
            text.replace(at, 5, token);
        const std::filesystem::path file = home_->Root() / (std::string(c.name) + ".txt");
        WriteFileBytes(file, text);
        CaptureWatch watch;
        {
            // There is no body, only the file as an attachment; its .txt ending is what leads to
            // text pages.
            Print print(nullptr, "capture", nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr, "Look",
                        nullptr, file.c_str(), 1, fake_.System());
            print.PrintAttachment();
            EXPECT_TRUE(print.Report().attachmentPrinted) << c.name << ": " << print.Report().failure;
        }
        SavePage(CapturedWith(watch, token), c.name);
    }
}

TEST_F(PrintLookTest, PicturePage) {
    // A landscape photo stored turned, as cameras do: EXIF orientation 6.
    QImage photo(480, 320, QImage::Format_RGB32);
    QPainter painter(&photo);
    QLinearGradient sky(0, 0, 0, 320);
    sky.setColorAt(0, QColor(90, 150, 230));
    sky.setColorAt(1, QColor(230, 240, 250));
    painter.fillRect(photo.rect(), sky);
    painter.setBrush(QColor(40, 120, 40));
    painter.setPen(Qt::NoPen);
    painter.drawRect(0, 220, 480, 100);
    painter.setBrush(QColor(250, 200, 40));
    painter.drawEllipse(QPoint(380, 80), 40, 40);
    // Painting has to be finished before the image is read and turned below.
    painter.end();
    // Stored as the camera holds it: turned a quarter to the left.
    QTransform left;
    // The 480 by 320 photo becomes 320 by 480, with the ground on the right and the sun near the
    // top left. A page that looks like that means the orientation was ignored.
    left.rotate(-90);
    const QImage stored = photo.transformed(left);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Writes the turn into the file as metadata and leaves the pixels alone. A reader that follows
    // it turns the picture 90 degrees clockwise, which undoes the -90 above.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(stored));
    // A picture page has no text to search, so the token goes into the file name instead. The wait
    // below finds the PDF by its title, which is the full path.
    const std::filesystem::path file = home_->Root() / (UniqueToken("look") + "-photo.jpg");
    WriteFileBytes(file, buffer.data().toStdString());
    CaptureWatch watch;
    {
        Print print(nullptr, "capture", nullptr, nullptr, "ann@example.org", nullptr, nullptr, nullptr, "Look",
                    nullptr, file.c_str(), 1, fake_.System());
        print.PrintAttachment();
        EXPECT_TRUE(print.Report().attachmentPrinted) << print.Report().failure;
    }
    std::optional<std::string> pdf = watch.WaitFor(
        [&](const std::string& b) { return b.compare(0, 5, "%PDF-") == 0 && PdfInfo(b, "Title") == file.string(); });
    ASSERT_TRUE(pdf.has_value());
    SavePage(*pdf, "print-picture");
}

}  // namespace
