/*
 * Checks the pictures of the tray program in two ways: as the program gets them, through
 * IconPicture, BitmapPicture and ProgramIcon, and as SVG resources under :/vellumo, opened
 * directly with QSvgRenderer or read as text. Rendered pictures become a QImage whose ink is
 * counted and held against thresholds that grow with the picture's area, so a blank or nearly
 * blank picture fails. A scoped message collector has to exist before the renderer it watches,
 * because QtSvg already complains while parsing. The icon tables drive both the drawing tests and
 * the checks of the resource folder. The last test paints everything on one sheet and saves it as
 * a PNG.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QSvgRenderer>
#include <algorithm>
#include <array>
#include <vector>
#include <cstdint>
#include <string>

#include "app/tray/qt/tray_pictures.h"
#include "app/tray/tray_ids.h"
#include "tests/support/test_output.h"

namespace {

// Every icon id the tray and its menu draw: all of icon_id but the empty
// placeholder kNone and the banner, which is a bitmap.
constexpr std::array kIconIds = {
    icon_id::kIdle,  icon_id::kPage,   icon_id::kArchive,  icon_id::kPrint,      icon_id::kReply, icon_id::kAttachment,
    icon_id::kView,  icon_id::kDelete, icon_id::kForward,  icon_id::kCheck,      icon_id::kSend,  icon_id::kOptions,
    icon_id::kExit,  icon_id::kMenuOpen, icon_id::kConnecting, icon_id::kError,
};

// The printer list's icons, drawn 32 by 32.
constexpr std::array kPrinterIconIds = {icon_id::kLocalPrinter, icon_id::kLocalDefaultPrinter,
                                        icon_id::kNetworkPrinter, icon_id::kNetworkDefaultPrinter};

// Must stay out of both icon tables and differ from the bitmap ids, since both lookups are
// expected to return nothing for it.
constexpr uint32_t kUnknownId = 4242;

// What a rendered picture holds: how many pixels are not fully transparent,
// and how many different colours those pixels have.
struct Ink {
    // Counts partly transparent pixels as well, so the smoothed edges of a shape add to it.
    int opaquePixels = 0;
    // Alpha is part of a colour here: the same red at two different opacities counts as two.
    int colours = 0;
};

// Visits every pixel; a wholly transparent or empty picture gives 0 and 0, which fails the lower
// bounds the tests set.
Ink InkOf(const QImage& picture) {
    // Pixmap images and the premultiplied images painted in these tests are brought to one format
    // first, so they are counted alike.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Skipped before both counts, otherwise the empty background would count as ink and as
            // a colour of its own.
            if (qAlpha(pixel) == 0)
                continue;
            ++ink.opaquePixels;
            seen.insert(pixel);
        }
    ink.colours = static_cast<int>(seen.size());
    return ink;
}

// QIcon may return a pixmap smaller than the one asked for, so a caller that derives limits from
// the side compares the size first.
QImage IconImage(uint32_t id, int side) { return IconPicture(id).pixmap(QSize(side, side)).toImage(); }

// Collects what Qt says while a picture is read and drawn: QtSvg warns about
// every element or attribute it cannot draw.
class QtMessages {
public:
    // Clears what an earlier collector left behind, then keeps the handler it replaces for the
    // destructor. Two collectors must not overlap: the inner one would empty the list of the outer
    // one.
    QtMessages() {
        Collected().clear();
        previous_ = qInstallMessageHandler(&QtMessages::Collect);
    }
    // The handler belongs to the whole process, so it has to be put back even when an ASSERT
    // leaves the test early; the destructor runs in that case too.
    ~QtMessages() { qInstallMessageHandler(previous_); }
    // A copy would put the previous handler back a second time, possibly while another collector
    // is at work.
    QtMessages(const QtMessages&) = delete;
    QtMessages& operator=(const QtMessages&) = delete;

    // Static because Qt's message handler is a plain function pointer that carries no object, so
    // the list must be reachable without one.
    static QStringList& Collected() {
        static QStringList messages;
        return messages;
    }

private:
    // Does not pass messages on to the previous handler; they show up only where a test prints the
    // collected list on failure.
    static void Collect(QtMsgType, const QMessageLogContext&, const QString& message) { Collected() << message; }
    QtMessageHandler previous_ = nullptr;
};

// Builds the resource path from the decimal id: 7 would give :/vellumo/icons/7.svg.
QString IconFile(uint32_t id) { return QStringLiteral(":/vellumo/icons/%1.svg").arg(id); }

}  // namespace

TEST(Pictures, TheEmptyPlaceholderIsNeverDrawn) { EXPECT_TRUE(IconPicture(icon_id::kNone).isNull()); }

TEST(Pictures, EveryIconHasAPictureThatShowsAt16And48Pixels) {
    for (uint32_t id : kIconIds) {
        SCOPED_TRACE("icon " + std::to_string(id));
        // An ASSERT, since a null icon would make every size below fail as well; it ends the whole
        // test at the first missing icon.
        ASSERT_FALSE(IconPicture(id).isNull());
        for (int side : {16, 48}) {
            SCOPED_TRACE("at " + std::to_string(side) + " px");
            const QImage image = IconImage(id, side);
            ASSERT_EQ(image.size(), QSize(side, side));
            // The ink limit is a fifth of the area in integer division: 256 / 5 = 51 at 16 px, so
            // 52 pixels are needed, and 2304 / 5 = 460 at 48 px, so 461.
            const Ink ink = InkOf(image);
            // Something is drawn, it is more than a speck, and it is not one flat colour.
            EXPECT_GT(ink.opaquePixels, side * side / 5);
            EXPECT_GE(ink.colours, 3);
        }
    }
}

// Opens the files directly, because the default size and the view box cannot be read from a
// finished QIcon.
TEST(Pictures, IconsAreDrawnOnASixteenUnitGridQtCanReadWithoutComplaint) {
    for (uint32_t id : kIconIds) {
        SCOPED_TRACE("icon " + std::to_string(id));
        // Made anew for each icon and before the renderer, so a complaint from parsing is caught
        // and is reported under the right icon.
        QtMessages messages;
        QSvgRenderer renderer(IconFile(id));
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.defaultSize(), QSize(16, 16));
        EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 16, 16));
        // At 48 px each of the 16 grid units covers exactly 3 pixels.
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels until it is filled.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        // Read after rendering, so it covers messages from drawing as well as from parsing.
        EXPECT_TRUE(QtMessages::Collected().isEmpty()) << QtMessages::Collected().join('\n').toStdString();
    }
}

// Plain SVG only: nothing run, nothing fetched, nothing QtSvg would leave out
// (effects, masks, clipping, style sheets, embedded images).
TEST(Pictures, EveryPictureIsPlainSvg) {
    // Searched for as bare text without regard to case, so a match inside an SVG comment or a
    // longer attribute name fails the file too.
    const QStringList forbidden = {QStringLiteral("<script"),   QStringLiteral("<style"),  QStringLiteral("<filter"),
                                   QStringLiteral("<mask"),     QStringLiteral("<clipPath"), QStringLiteral("<image"),
                                   QStringLiteral("<foreignObject"), QStringLiteral("href=\"http"), QStringLiteral("href=\"file"),
                                   QStringLiteral("class=")};
    // Counted so that a walk that finds no files cannot pass: 16 icons, 4 printer icons and 3
    // others make 23.
    int pictures = 0;
    QDirIterator files(QStringLiteral(":/vellumo"), {QStringLiteral("*.svg")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        SCOPED_TRACE(path.toStdString());
        ++pictures;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // QtSvg implements the SVG Tiny profile. The match is exact, including the double quotes.
        EXPECT_TRUE(text.contains(QStringLiteral("baseProfile=\"tiny\"")));
        for (const QString& word : forbidden)
            EXPECT_FALSE(text.contains(word, Qt::CaseInsensitive)) << word.toStdString();
    }
    // The icons, the banner, the About picture and the program icon.
    EXPECT_EQ(pictures, static_cast<int>(kIconIds.size() + kPrinterIconIds.size()) + 3);
}

// Compares in both directions: an id without a file and a file without an id both fail. The folder
// is listed without a name filter, so a stray file of another type is noticed too.
TEST(Pictures, TheIconFolderHoldsExactlyTheIconsOfTheTable) {
    QStringList expected;
    for (uint32_t id : kIconIds)
        expected << QStringLiteral("%1.svg").arg(id);
    for (uint32_t id : kPrinterIconIds)
        expected << QStringLiteral("%1.svg").arg(id);
    QStringList present = QDir(QStringLiteral(":/vellumo/icons")).entryList(QDir::Files);
    // Both lists are sorted as text, so the order of the tables and of the folder listing does not
    // matter.
    expected.sort();
    present.sort();
    EXPECT_EQ(present, expected);
}

// The printer icons and the About picture: their own sizes, read and drawn
// without a word from Qt, and something shown.
TEST(Pictures, ThePrinterIconsAndTheAboutPictureAreReadWithoutComplaint) {
    struct Case {
        uint32_t id;
        QString path;
        QSize size;
    };
    std::vector<Case> cases;
    for (uint32_t id : kPrinterIconIds)
        cases.push_back({id, IconFile(id), QSize(32, 32)});
    cases.push_back({icon_id::kAboutBitmap, QStringLiteral(":/vellumo/bitmaps/%1.svg").arg(icon_id::kAboutBitmap),
                     QSize(430, 258)});
    for (const Case& c : cases) {
        SCOPED_TRACE("picture " + std::to_string(c.id));
        QtMessages messages;
        QSvgRenderer renderer(c.path);
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.defaultSize(), c.size);
        // Painted at its own size, one pixel for each unit of the default size.
        QImage image(c.size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        // Painting has to be finished before InkOf reads the image.
        painter.end();
        EXPECT_TRUE(QtMessages::Collected().isEmpty()) << QtMessages::Collected().join('\n').toStdString();
        const Ink ink = InkOf(image);
        // The limits are 1024 / 5 = 204 pixels for a printer icon and 110940 / 5 = 22188 for the
        // About picture.
        EXPECT_GT(ink.opaquePixels, c.size.width() * c.size.height() / 5);
        EXPECT_GE(ink.colours, 3);
    }
}

TEST(Pictures, TheBannerIs221By18AndShowsSomething) {
    const QPixmap banner = BitmapPicture(icon_id::kBannerBitmap);
    ASSERT_FALSE(banner.isNull());
    EXPECT_EQ(banner.size(), QSize(221, 18));
    // The band has 221 * 18 = 3978 pixels, and three quarters of that in integers is 2983, so at
    // least 2984 must be inked.
    const Ink ink = InkOf(banner.toImage());
    // A band across the whole width with the name on it.
    EXPECT_GT(ink.opaquePixels, 221 * 18 * 3 / 4);
    EXPECT_GE(ink.colours, 3);

    QtMessages messages;
    QSvgRenderer renderer(QStringLiteral(":/vellumo/bitmaps/%1.svg").arg(icon_id::kBannerBitmap));
    EXPECT_EQ(renderer.defaultSize(), QSize(221, 18));
    EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 221, 18));
    EXPECT_TRUE(QtMessages::Collected().isEmpty()) << QtMessages::Collected().join('\n').toStdString();
}

TEST(Pictures, TheBannerIsDrawnSharpForHighDensityScreens) {
    const QPixmap banner = BitmapPicture(icon_id::kBannerBitmap, 2.0);
    ASSERT_FALSE(banner.isNull());
    EXPECT_EQ(banner.size(), QSize(442, 36));
    // The pixmap has twice the pixels but has to carry a device pixel ratio of 2; without it the
    // banner would take up twice the width and height on screen.
    EXPECT_EQ(banner.deviceIndependentSize(), QSizeF(221, 18));
}

TEST(Pictures, TheProgramIconShowsAtEverySize) {
    const QIcon icon = ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    for (int side : {16, 32, 48, 128, 256}) {
        SCOPED_TRACE("at " + std::to_string(side) + " px");
        const QImage image = icon.pixmap(QSize(side, side)).toImage();
        ASSERT_EQ(image.size(), QSize(side, side));
        const Ink ink = InkOf(image);
        // A quarter of the area, stricter than for the menu icons: more than 64 pixels at 16 px
        // and more than 16384 at 256 px.
        EXPECT_GT(ink.opaquePixels, side * side / 4);
        EXPECT_GE(ink.colours, 3);
    }
    QtMessages messages;
    QSvgRenderer renderer(QStringLiteral(":/vellumo/vellumo.svg"));
    EXPECT_TRUE(renderer.isValid());
    EXPECT_TRUE(QtMessages::Collected().isEmpty()) << QtMessages::Collected().join('\n').toStdString();
}

TEST(Pictures, AnUnknownIdHasNoPicture) {
    // Stays in place for all four lookups, so a warning from any of them fails the last check.
    QtMessages messages;
    EXPECT_TRUE(IconPicture(kUnknownId).isNull());
    EXPECT_TRUE(BitmapPicture(kUnknownId).isNull());
    // The banner is a bitmap, not an icon, and no icon is a bitmap.
    EXPECT_TRUE(IconPicture(icon_id::kBannerBitmap).isNull());
    EXPECT_TRUE(BitmapPicture(icon_id::kIdle).isNull());
    // Quietly: asking is not a fault.
    EXPECT_TRUE(QtMessages::Collected().isEmpty()) << QtMessages::Collected().join('\n').toStdString();
}

// Not a check: a sheet with every picture for a person to look at, each icon
// at 16 px (also enlarged pixel for pixel, to judge its crispness) and at
// 48 px, on a light and on a dark panel; then the banner and the program icon.
TEST(Pictures, ContactSheet) {
    const QColor light(0xf2, 0xf2, 0xf2);
    const QColor dark(0x2b, 0x2b, 0x2e);
    const int gap = 8;
    const int labelWidth = 36;
    const int rowHeight = 72;
    const int header = 24;
    // Per icon: 16 px light and dark, 16 px enlarged 4x light and dark, 48 px light and dark.
    const std::array<int, 6> cellWidths = {24, 24, 72, 72, 56, 56};
    int groupWidth = labelWidth;
    // Adds up to 36 + 304 + 6 * 8 = 388 pixels for one column of icons.
    for (int w : cellWidths)
        groupWidth += w + gap;
    const int iconColumns = 2;
    // Rounds up so that an odd number of icons still gets a row for the last one; 16 icons in 2
    // columns give 8 rows.
    const int iconRows = (static_cast<int>(kIconIds.size()) + iconColumns - 1) / iconColumns;
    const int iconsHeight = header + iconRows * rowHeight;
    const int bannerHeight = header + (18 + 2 * gap) + gap + 36 + gap;
    const std::array<int, 4> programSides = {16, 32, 48, 128};
    const int programHeight = header + 128 + 2 * gap;
    QImage sheet(iconColumns * groupWidth + gap, iconsHeight + bannerHeight + programHeight, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::black);

    auto caption = [&](int x, int y, const QString& text) { painter.drawText(QPoint(x, y), text); };
    // Places the picture in the middle of the cell without clipping it, so a picture larger than
    // its cell would spill over evenly on both sides.
    auto centred = [&](const QRect& cell, const QImage& picture) {
        painter.drawImage(cell.x() + (cell.width() - picture.width()) / 2, cell.y() + (cell.height() - picture.height()) / 2,
                          picture);
    };

    for (int column = 0; column < iconColumns; ++column)
        caption(column * groupWidth + 4, 16, QStringLiteral("id   16 px        16 px enlarged 4x                48 px"));
    for (size_t index = 0; index < kIconIds.size(); ++index) {
        const uint32_t id = kIconIds[index];
        // Fills the first column from top to bottom, then the second. The integer division has to
        // come before the multiplication: index 9 of 8 rows gives column 1, so left is 388, and
        // row 1, so top is 96.
        const int left = static_cast<int>(index) / iconRows * groupWidth;
        const int top = header + static_cast<int>(index) % iconRows * rowHeight;
        caption(left + 4, top + 36, QString::number(id));
        const QImage small = IconImage(id, 16);
        const QImage large = IconImage(id, 48);
        // The fast transformation does not smooth, so each source pixel becomes a plain block of 4
        // by 4.
        const QImage enlarged = small.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        int x = left + labelWidth;
        for (size_t cell = 0; cell < cellWidths.size(); ++cell) {
            const QRect rect(x, top, cellWidths[cell], rowHeight - 4);
            painter.fillRect(rect, cell % 2 == 0 ? light : dark);
            centred(rect, cell < 2 ? small : cell < 4 ? enlarged : large);
            x += cellWidths[cell] + gap;
        }
    }

    int top = iconsHeight;
    caption(4, top + 16, QStringLiteral("banner %1 on light and dark, and drawn for a screen of twice the density")
                             .arg(icon_id::kBannerBitmap));
    top += header;
    const QImage banner = BitmapPicture(icon_id::kBannerBitmap).toImage();
    for (int band = 0; band < 2; ++band) {
        const QRect rect(labelWidth + band * (221 + 3 * gap), top, 221 + 2 * gap, 18 + 2 * gap);
        painter.fillRect(rect, band == 0 ? light : dark);
        centred(rect, banner);
    }
    // Moves past the panel, which is 18 + 2 * gap high, and one more gap: 42 pixels.
    top += 18 + 3 * gap;
    QImage sharpBanner = BitmapPicture(icon_id::kBannerBitmap, 2.0).toImage();
    sharpBanner.setDevicePixelRatio(1.0);  // pixel for pixel, twice as large
    painter.drawImage(labelWidth + gap, top, sharpBanner);

    top = iconsHeight + bannerHeight;
    caption(4, top + 16, QStringLiteral("program icon at 16, 32, 48 and 128 px on light and dark"));
    top += header;
    const QIcon program = ProgramIcon();
    int x = labelWidth;
    for (int band = 0; band < 2; ++band) {
        // One panel holds all four sizes with a gap around each: 8 + 24 + 40 + 56 + 136 = 264
        // pixels.
        int width = gap;
        for (int side : programSides)
            width += side + gap;
        const QRect rect(x, top, width, 128 + gap);
        painter.fillRect(rect, band == 0 ? light : dark);
        int at = x + gap;
        for (int side : programSides) {
            centred(QRect(at, top, side, rect.height()), program.pixmap(QSize(side, side)).toImage());
            at += side + gap;
        }
        x += width + gap;
    }
    painter.end();

    const std::filesystem::path file = TestOutputFolder() / "pictures_contact_sheet.png";
    // The only check in this test: it fails when the sheet cannot be written, whatever the
    // pictures look like.
    ASSERT_TRUE(sheet.save(QString::fromStdString(file.string()), "PNG"));
}
