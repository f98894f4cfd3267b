/*
 * Checks CoolButtons, which draws a background picture, lights the button under the mouse and
 * posts a command when a button is clicked. The tests feed packed positions to OnMouseMove and
 * OnLButtonDown, then read pixels from a white image or look at what Window recorded. Most share
 * the layout of AddThreeButtons, and the expected coordinates follow from it, from the
 * background's place at 5, 7 and from the picture sizes noted at the ids. Commands arrive through
 * the Qt event queue, so a test has to deliver posted events before it looks for them.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "libs/panekit/panekit.h"

namespace {

// tests/panekit/fixtures/bitmaps
constexpr uint32_t kBackground = 9101;  // 40 x 30: the left half red, the right half blue
constexpr uint32_t kGreen = 9102;       // 10 x 8
constexpr uint32_t kYellow = 9103;      // 12 x 6
constexpr uint32_t kPngOnly = 9104;     // 4 x 4 magenta, a PNG with no SVG beside it
constexpr uint32_t kNoPicture = 12345;

// Pixels are compared for equality, so these have to match the colors in the fixture bitmaps
// exactly.
const QColor kWhite("#ffffff");
const QColor kRed("#d01010");
const QColor kBlue("#1030d0");
const QColor kGreenColor("#10a010");
const QColor kYellowColor("#e0c000");
const QColor kMagenta("#c010c0");

constexpr uint32_t kCommandA = 0x101;
constexpr uint32_t kCommandB = 0x102;
constexpr uint32_t kCommandC = 0x103;

// Three buttons in a row: A and B share the edge x = 30 and lie over the
// background (drawn at 5, 7); C has no picture of its own.
const QRect kRectA(10, 20, 20, 10);
const QRect kRectB(30, 20, 20, 10);
const QRect kRectC(60, 20, 20, 10);

// The order of adding gives the indexes the tests expect: A is 0, B is 1, C is 2. It also decides
// who wins on the edge that A and B share.
void AddThreeButtons(CoolButtons& buttons) {
    buttons.AddButton(kGreen, kCommandA, kRectA.x(), kRectA.y(), kRectA.width(), kRectA.height());
    buttons.AddButton(kYellow, kCommandB, kRectB.x(), kRectB.y(), kRectB.width(), kRectB.height());
    buttons.AddButton(kNoPicture, kCommandC, kRectC.x(), kRectC.y(), kRectC.width(), kRectC.height());
}

uint32_t At(int x, int y) { return CoolButtons::PackPosition(QPoint(x, y)); }

// A window that forwards its paints to its buttons, counts them with the
// regions they covered, and keeps the commands it is posted.
class Window : public QWidget {
public:
    // As large as the default White image, and large enough for the background (up to 44, 36) and
    // the three buttons.
    Window() { resize(120, 60); }

    // Null until a test attaches its buttons; tests that only look at commands leave it so. Not
    // owned.
    CoolButtons* buttons = nullptr;
    int paints = 0;
    QRegion lastPainted;
    std::vector<uint32_t> commands;

protected:
    void paintEvent(QPaintEvent* event) override {
        ++paints;
        // The region Qt asks to have painted, which shows how much a mouse move invalidated.
        lastPainted = event->region();
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (buttons)
            buttons->OnPaint(painter);
    }
    bool event(QEvent* event) override {
        uint32_t command = 0;
        // Events that are no commands must go on to QWidget, or the window would stop handling
        // shows, paints and the rest.
        if (CoolButtons::ReadCommand(event, &command)) {
            commands.push_back(command);
            return true;
        }
        return QWidget::event(event);
    }
};

// Images that are compared whole all start here, so they agree in size and format, as QImage's
// comparison requires.
QImage White(int width = 120, int height = 60) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

// Starts from a fresh white image each time, so the result shows the present hot button and no
// trace of an earlier one.
QImage Painted(CoolButtons& buttons) {
    QImage image = White();
    QPainter painter(&image);
    buttons.OnPaint(painter);
    return image;
}

QColor Pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// A region as its rectangles, "x,y wxh" each, for readable failures.
std::string Describe(const QRegion& region) {
    std::string text;
    for (const QRect& r : region)
        text += std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
                std::to_string(r.height()) + ";";
    return text;
}

TEST(CoolButtons, AMissingBackgroundDrawsNothing) {
    Window window;
    CoolButtons buttons(&window, kNoPicture, 0, 0);
    QImage image = White();
    {
        // The inner block ends the painter before the image is compared.
        QPainter painter(&image);
        buttons.DisplayBitmap(painter);
        buttons.OnPaint(painter);
    }
    EXPECT_EQ(image, White());
}

TEST(CoolButtons, DrawsTheBackgroundAtItsPlaceAtItsOwnSize) {
    CoolButtons buttons(nullptr, kBackground, 5, 7);
    QImage image = White();
    {
        QPainter painter(&image);
        buttons.DisplayBitmap(painter);
    }
    struct Seen {
        QPoint at;
        QColor color;
    };
    // At 5, 7 the 40 x 30 picture covers x from 5 to 44 and y from 7 to 36. Its left half is 20
    // wide, so red ends at x = 24 and blue starts at 25.
    const Seen expected[] = {
        {{5, 7}, kRed},     {{24, 36}, kRed},    // the left half, corner to corner
        {{25, 7}, kBlue},   {{44, 36}, kBlue},   // the right half
        {{4, 7}, kWhite},   {{5, 6}, kWhite},    // nothing before x, y
        {{45, 20}, kWhite}, {{20, 37}, kWhite},  // nor past 40 x 30
    };
    for (const Seen& s : expected)
        EXPECT_EQ(Pixel(image, s.at.x(), s.at.y()), s.color) << "at " << s.at.x() << ", " << s.at.y();
}

TEST(CoolButtons, TakesThePngWhenThereIsNoSvg) {
    CoolButtons buttons(nullptr, kPngOnly, 2, 3);
    QImage image = White();
    {
        QPainter painter(&image);
        buttons.DisplayBitmap(painter);
    }
    // The 4 x 4 picture at 2, 3 ends at 5, 6, so x = 6 and x = 1 lie just outside it.
    EXPECT_EQ(Pixel(image, 2, 3), kMagenta);
    EXPECT_EQ(Pixel(image, 5, 6), kMagenta);
    EXPECT_EQ(Pixel(image, 6, 6), kWhite);
    EXPECT_EQ(Pixel(image, 1, 3), kWhite);
}

TEST(CoolButtons, OnPaintDrawsTheHotButtonOverTheBackground) {
    CoolButtons buttons(nullptr, kBackground, 5, 7);
    AddThreeButtons(buttons);

    QImage image = Painted(buttons);  // nothing is hot yet
    EXPECT_EQ(Pixel(image, 10, 20), kRed);
    EXPECT_EQ(Pixel(image, 30, 20), kBlue);

    buttons.OnMouseMove(At(15, 25));
    image = Painted(buttons);
    // The picture at the button's corner, at the picture's size (10 x 8),
    // not the rectangle's.
    EXPECT_EQ(Pixel(image, 10, 20), kGreenColor);
    // The last green pixel: 10 + 10 - 1 = 19 and 20 + 8 - 1 = 27. The button's rectangle is 10
    // high, so a picture stretched to it would also cover y = 28, checked below.
    EXPECT_EQ(Pixel(image, 19, 27), kGreenColor);
    EXPECT_EQ(Pixel(image, 20, 27), kRed);
    EXPECT_EQ(Pixel(image, 19, 28), kRed);
    EXPECT_EQ(Pixel(image, 30, 20), kBlue);

    buttons.OnMouseMove(At(40, 25));
    image = Painted(buttons);
    EXPECT_EQ(Pixel(image, 10, 20), kRed);  // A is dark again
    // The yellow picture covers x from 30 to 41 and y from 20 to 25. One pixel further right or
    // down, the blue half shows again, as it reaches to 44, 36.
    EXPECT_EQ(Pixel(image, 30, 20), kYellowColor);
    EXPECT_EQ(Pixel(image, 41, 25), kYellowColor);  // past the background: 12 x 6
    EXPECT_EQ(Pixel(image, 42, 25), kBlue);
    EXPECT_EQ(Pixel(image, 41, 26), kBlue);

    buttons.OnMouseMove(At(70, 25));  // a button without a picture shows nothing
    CoolButtons plain(nullptr, kBackground, 5, 7);
    // Button C is hot here, yet the whole image must equal that of an object with no buttons at
    // all.
    EXPECT_EQ(Painted(buttons), Painted(plain));
}

struct InsideCase {
    const char* name;
    uint32_t position;
    int32_t button;  // -1: none
};
// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const InsideCase& c, std::ostream* out) { *out << c.name; }

class InsideButton : public testing::TestWithParam<InsideCase> {};

TEST_P(InsideButton, FindsTheFirstButtonHoldingThePointEdgesIncluded) {
    CoolButtons buttons(nullptr, kBackground, 5, 7);
    AddThreeButtons(buttons);
    // Far out where only an unsigned reading of the position reaches.
    buttons.AddButton(kNoPicture, 0x104, 65530, 0, 5, 5);
    EXPECT_EQ(buttons.InsideButton(GetParam().position), GetParam().button);
}

// A button holds x + width and y + height too, one more than QRect::contains would allow: B, at
// 30, 20 and 20 x 10, holds 50, 30 but not x = 51 or y = 31. In 0x00190046 the low half is x = 70
// and the high half y = 25, a point in C; with the halves swapped it is 25, 70, below the buttons.
INSTANTIATE_TEST_SUITE_P(
    Cases, InsideButton,
    testing::Values(InsideCase{"TopLeftCorner", At(10, 20), 0}, InsideCase{"Inside", At(20, 25), 0},
                    InsideCase{"LeftOfTheLeftEdge", At(9, 25), -1}, InsideCase{"AboveTheTop", At(40, 19), -1},
                    InsideCase{"RightEdge", At(50, 25), 1}, InsideCase{"PastTheRightEdge", At(51, 25), -1},
                    InsideCase{"BottomEdge", At(40, 30), 1}, InsideCase{"BelowTheBottomEdge", At(40, 31), -1},
                    InsideCase{"FarCorner", At(50, 30), 1},
                    InsideCase{"SharedEdgeGoesToTheFirstAdded", At(30, 25), 0},
                    InsideCase{"ButtonWithoutPicture", At(80, 30), 2}, InsideCase{"Between", At(55, 25), -1},
                    // x in the low half, y in the high half
                    InsideCase{"PackedXLowYHigh", 0x00190046u, 2}, InsideCase{"PackedTheOtherWay", 0x00460019u, -1},
                    InsideCase{"HalvesAreUnsigned", At(-3, 2), 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoolButtons, PacksAPointAsTwoUnsigned16BitHalves) {
    // 25 is 0x19 and goes to the high half, 20 is 0x14 and goes to the low half.
    EXPECT_EQ(CoolButtons::PackPosition(QPoint(20, 25)), 0x00190014u);
    // Each half keeps only its low 16 bits: 70000 is 0x11170 and becomes 0x1170, -3 becomes
    // 0xFFFD.
    EXPECT_EQ(CoolButtons::PackPosition(QPoint(-3, 70000)), 0x1170FFFDu);
}

TEST(CoolButtons, MovingRepaintsTheButtonsLeftAndEnteredAtOnce) {
    Window window;
    CoolButtons buttons(&window, kBackground, 5, 7);
    AddThreeButtons(buttons);
    window.buttons = &buttons;
    window.show();
    QCoreApplication::processEvents();  // the first paint of the window
    // The paint caused by showing the window must be over and forgotten, or the counts in the
    // steps would be off.
    window.paints = 0;

    struct Step {
        const char* what;
        QPoint to;
        int paints;         // paints so far, all within the move itself
        QRegion repainted;  // of the last paint
    };
    // A step with an unchanged count caused no paint, so its region is still that of the step
    // before. Going from A straight to B is one paint that covers both rectangles: A to go dark
    // and B to light up.
    const Step steps[] = {
        {"onto A", {20, 25}, 1, QRegion(kRectA)},
        {"within A", {25, 28}, 1, QRegion(kRectA)},
        {"from A directly onto B", {40, 25}, 2, QRegion(kRectA) + kRectB},
        {"within B", {50, 30}, 2, QRegion(kRectA) + kRectB},
        {"off every button", {100, 50}, 3, QRegion(kRectB)},
        {"between buttons", {55, 25}, 3, QRegion(kRectB)},
    };
    for (const Step& step : steps) {
        // No events are processed inside this loop, so a repaint that was merely scheduled would
        // not be counted.
        buttons.OnMouseMove(CoolButtons::PackPosition(step.to));
        EXPECT_EQ(window.paints, step.paints) << step.what;
        EXPECT_EQ(Describe(window.lastPainted), Describe(step.repainted)) << step.what;
    }
    EXPECT_EQ(buttons.PreviousHot(), -1);

    // What the window shows after the moves: the light went from A to B.
    buttons.OnMouseMove(At(40, 25));
    // Grabbing renders the window through paintEvent again, so these pixels show the state of the
    // buttons and not what the partial repaints left on screen.
    const QImage shown = window.grab().toImage();
    EXPECT_EQ(Pixel(shown, 10, 20), kRed);
    EXPECT_EQ(Pixel(shown, 30, 20), kYellowColor);
}

struct ClickCase {
    const char* name;
    QPoint at;
    std::vector<uint32_t> posted;
};
void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.name; }

class Click : public testing::TestWithParam<ClickCase> {};

// No mouse move comes first, so the button has to be found from the click's own position and not
// from the hot button.
TEST_P(Click, PostsTheCommandOfTheButtonHit) {
    Window window;
    CoolButtons buttons(&window, kBackground, 5, 7);
    AddThreeButtons(buttons);
    buttons.OnLButtonDown(CoolButtons::PackPosition(GetParam().at));
    EXPECT_TRUE(window.commands.empty()) << "posted, not sent";
    // Delivers what is queued for this window only; the command reaches Window::event during this
    // call.
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(window.commands, GetParam().posted);
}

// Edges count as in InsideButton: B ends at x = 50 and still takes the click, while C ends at 80
// and 81 misses it.
INSTANTIATE_TEST_SUITE_P(Cases, Click,
                         testing::Values(ClickCase{"Inside", {15, 25}, {kCommandA}},
                                         ClickCase{"RightEdge", {50, 25}, {kCommandB}},
                                         ClickCase{"BottomEdge", {15, 30}, {kCommandA}},
                                         ClickCase{"ButtonWithoutPicture", {60, 20}, {kCommandC}},
                                         ClickCase{"Outside", {100, 50}, {}},
                                         ClickCase{"PastTheRightEdge", {81, 25}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CoolButtons, WithoutAWindowNothingIsPostedOrRepainted) {
    CoolButtons buttons(nullptr, kBackground, 5, 7);
    AddThreeButtons(buttons);
    buttons.OnMouseMove(At(20, 25));
    buttons.OnMouseMove(At(40, 25));
    buttons.OnLButtonDown(At(40, 25));
    // The hot button is tracked even with no window to repaint.
    EXPECT_EQ(buttons.Hot(), 1);

    // A window that is gone is no window.
    auto window = std::make_unique<Window>();
    CoolButtons orphan(window.get(), kBackground, 5, 7);
    AddThreeButtons(orphan);
    // The window goes first here, while orphan still refers to it. Window() must then give null,
    // and the calls below must not touch the destroyed widget.
    window.reset();
    EXPECT_EQ(orphan.Window(), nullptr);
    orphan.OnMouseMove(At(20, 25));
    orphan.OnLButtonDown(At(20, 25));
    QCoreApplication::sendPostedEvents();
}

TEST(CoolButtons, CopiesDrawAndClickAsTheOriginal) {
    Window window;
    CoolButtons original(&window, kBackground, 5, 7);
    AddThreeButtons(original);
    original.OnMouseMove(At(40, 25));

    CoolButtons copy(original);
    // Starts out with another window, picture and place and with no buttons, so the assignment has
    // to replace each of them to pass the checks below.
    CoolButtons assigned(nullptr, kNoPicture, 0, 0);
    assigned = original;
    for (CoolButtons* same : {&copy, &assigned}) {
        EXPECT_EQ(same->Window(), &window);
        EXPECT_EQ(same->X(), 5);
        EXPECT_EQ(same->Y(), 7);
        EXPECT_EQ(same->Count(), 3);
        EXPECT_EQ(same->Hot(), 1);
        // Equal to Hot() after a single move: once a move has been handled, the previous button
        // has caught up with the present one.
        EXPECT_EQ(same->PreviousHot(), 1);
        EXPECT_EQ(Painted(*same), Painted(original));
        same->OnLButtonDown(At(60, 20));
    }
    QCoreApplication::sendPostedEvents(&window);
    // One command from each of the two copies; the original was never clicked.
    EXPECT_EQ(window.commands, (std::vector<uint32_t>{kCommandC, kCommandC}));
}

TEST(CoolButtons, OtherEventsAreNoCommands) {
    QEvent other(QEvent::User);
    // A value other than 0, to show that a failed read leaves the output as it was.
    uint32_t command = 1;
    EXPECT_FALSE(CoolButtons::ReadCommand(&other, &command));
    EXPECT_FALSE(CoolButtons::ReadCommand(nullptr, &command));
    EXPECT_EQ(command, 1u);
    // Were the two event types equal, a window that handles both could take a tray notification
    // for a button command.
    EXPECT_NE(CoolButtons::CommandType(), Tray::NotificationType());
}

}  // namespace
