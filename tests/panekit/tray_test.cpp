/*
 * Exercises Tray, which hangs a QSystemTrayIcon under a window object and turns the icon's
 * activations into events posted to that window. Window plays the receiver: it offers its events
 * to Tray::ReadNotification and keeps the ones recognized. The icon goes with the window rather
 * than with one Tray object, so several Trays on one window share it, and destroying one can
 * remove it while another lives. The tests therefore look at the window's children as well as at
 * the Tray's own fields.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QSystemTrayIcon>
#include <ostream>
#include <string>
#include <vector>

#include "libs/panekit/panekit.h"

namespace {

constexpr uint32_t kRed = 9001;   // tests/panekit/fixtures/icons
constexpr uint32_t kBlue = 9002;
constexpr uint32_t kCallback = 0x8001;

// A window that keeps the tray notifications it is sent.
class Window : public QObject {
public:
    struct Seen {
        uint32_t message;
        uint32_t mouse;
    };
    std::vector<Seen> seen;

    // Finds the icon through the object tree, which relies on Tray making it a descendant of the
    // window. Null once the icon is removed.
    QSystemTrayIcon* Icon() { return findChild<QSystemTrayIcon*>(); }
    int IconCount() { return static_cast<int>(findChildren<QSystemTrayIcon*>().size()); }

protected:
    // Returning true marks a notification as handled. Everything else must reach QObject, which
    // does its own work here, such as timers and deferred deletion.
    bool event(QEvent* event) override {
        Seen one{};
        if (Tray::ReadNotification(event, &one.message, &one.mouse)) {
            seen.push_back(one);
            return true;
        }
        return QObject::event(event);
    }
};

// Samples one pixel at the centre of a 16 by 16 rendering, enough to tell pictures of different
// plain colours apart.
QColor Middle(const QIcon& icon) { return icon.pixmap(16, 16).toImage().pixelColor(8, 8); }

struct TipCase {
    const char* name;
    // May be null, hence a raw pointer; the text it points to must live until the test has run.
    const char* tip;
    std::string shown;
};
void PrintTo(const TipCase& c, std::ostream* out) { *out << c.name; }

class TrayTip : public testing::TestWithParam<TipCase> {};

TEST_P(TrayTip, ShowsAtMostItsFirst63Bytes) {
    Window window;
    Tray tray(&window, kCallback, kRed, 0, GetParam().tip);
    ASSERT_NE(window.Icon(), nullptr);
    EXPECT_EQ(window.Icon()->toolTip().toStdString(), GetParam().shown);
}

// At namespace scope because the cases below keep only the c_str() pointers, which a temporary
// string would leave dangling.
const std::string kHundred(100, 'x');
// 62 bytes plus a character of two bytes make 64. A cut after 63 would keep half of it, so the
// whole character goes and 62 bytes remain.
const std::string kAccentAcrossTheCut = std::string(62, 'x') + "\xC3\xA9";  // "é" would end at byte 64

INSTANTIATE_TEST_SUITE_P(Cases, TrayTip,
                         testing::Values(TipCase{"NoTip", nullptr, ""}, TipCase{"EmptyTip", "", ""},
                                         TipCase{"Short", "Vellumo", "Vellumo"},
                                         TipCase{"Hundred", kHundred.c_str(), std::string(63, 'x')},
                                         TipCase{"NeverSplitsACharacter", kAccentAcrossTheCut.c_str(),
                                                 std::string(62, 'x')}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tray, KeepsTheWholeTipUpTo259Bytes) {
    Window window;
    const std::string long_tip(400, 't');
    Tray tray(&window, kCallback, kRed, 7, long_tip.c_str());
    // The object remembers more than the tooltip shows: of 400 bytes it keeps 259, while the
    // tooltip stops at 63.
    EXPECT_EQ(std::string(tray.Tip()), std::string(259, 't'));
    EXPECT_EQ(tray.SpareIcon(), 7u);
    EXPECT_EQ(tray.Icon(), kRed);
}

TEST(Tray, ShowsThePictureOfTheProgramByIconId) {
    Window window;
    Tray tray(&window, kCallback, kRed, 0, "tip");
    ASSERT_NE(window.Icon(), nullptr);
    EXPECT_TRUE(window.Icon()->isVisible());
    EXPECT_EQ(Middle(window.Icon()->icon()), QColor("#d01010"));

    // Changing the picture must leave the tooltip as it was.
    tray.ModifyIcon(kBlue);
    EXPECT_EQ(Middle(window.Icon()->icon()), QColor("#1030d0"));
    EXPECT_EQ(window.Icon()->toolTip(), "tip");

    // An unknown id leaves the icon in place with an empty picture; the blue one does not linger.
    tray.ModifyIcon(12345);  // no such picture
    EXPECT_TRUE(window.Icon()->icon().isNull());
}

TEST(Tray, DestroyingItRemovesTheIconEvenAfterThePictureChanged) {
    Window window;
    {
        Tray tray(&window, kCallback, kRed, 0, "tip");
        // The Tray now holds another id than the one it added the icon with, and removal must
        // still find the icon.
        tray.ModifyIcon(kBlue);
        ASSERT_EQ(window.IconCount(), 1);
    }
    // No event loop has run since the block ended, so the icon has to be deleted at once and not
    // by deleteLater().
    EXPECT_EQ(window.IconCount(), 0);
}

TEST(Tray, AWindowHasOneIconWhichEveryCopyWorksOn) {
    Window window;
    Tray first(&window, kCallback, kRed, 0, "first");
    {
        Tray second(&window, kCallback, kBlue, 0, "second");  // adding again fails
        EXPECT_EQ(window.IconCount(), 1);
        EXPECT_EQ(window.Icon()->toolTip(), "first");

        // Locals die in reverse order, copy before second, and both while first is still alive.
        Tray copy(first);
        // Assignment carries over the tip, the picture id, the window and the message, although
        // second never got an icon of its own.
        copy = second;
        EXPECT_STREQ(copy.Tip(), "second");
        EXPECT_EQ(copy.Icon(), kBlue);
        EXPECT_EQ(copy.Window(), &window);
        EXPECT_EQ(copy.CallbackMessage(), kCallback);
    }
    // Each of them removed the window's one icon on its way out.
    EXPECT_EQ(window.IconCount(), 0);
    // A Tray whose icon was taken away can add it again. After the DeleteIcon below, its
    // destructor runs with no icon left and must cope with that.
    first.AddIcon(kRed);
    EXPECT_EQ(window.IconCount(), 1);
    first.DeleteIcon(kBlue);  // whatever id is named
    EXPECT_EQ(window.IconCount(), 0);
}

TEST(Tray, IconsOfTwoWindowsAreApart) {
    Window one;
    Window two;
    // Outlives b, so the counts at the end show that removing b's icon leaves this one alone.
    Tray a(&one, kCallback, kRed, 0, "a");
    {
        Tray b(&two, kCallback, kBlue, 0, "b");
        EXPECT_EQ(two.Icon()->toolTip(), "b");
    }
    EXPECT_EQ(two.IconCount(), 0);
    EXPECT_EQ(one.IconCount(), 1);
}

struct MouseCase {
    const char* name;
    QSystemTrayIcon::ActivationReason reason;
    uint32_t mouse;  // 0: nothing is posted
};
void PrintTo(const MouseCase& c, std::ostream* out) { *out << c.name; }

class TrayNotification : public testing::TestWithParam<MouseCase> {};

TEST_P(TrayNotification, PostsTheCallbackMessageAndTheMouseAction) {
    Window window;
    Tray tray(&window, kCallback, kRed, 0, "tip");
    // Emitting the signal by hand stands in for a real click in the tray.
    emit window.Icon()->activated(GetParam().reason);
    EXPECT_TRUE(window.seen.empty()) << "posted, not sent";
    // Delivers just the events queued for this window, so the test needs no running event loop.
    QCoreApplication::sendPostedEvents(&window);
    if (GetParam().mouse == 0) {
        EXPECT_TRUE(window.seen.empty());
        return;
    }
    ASSERT_EQ(window.seen.size(), 1u);
    EXPECT_EQ(window.seen[0].message, kCallback);
    EXPECT_EQ(window.seen[0].mouse, GetParam().mouse);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrayNotification,
                         testing::Values(MouseCase{"Click", QSystemTrayIcon::Trigger, Tray::kLeftClick},
                                         MouseCase{"DoubleClick", QSystemTrayIcon::DoubleClick, Tray::kDoubleClick},
                                         MouseCase{"Context", QSystemTrayIcon::Context, Tray::kContextMenu},
                                         MouseCase{"Middle", QSystemTrayIcon::MiddleClick, Tray::kMiddleClick},
                                         MouseCase{"Unknown", QSystemTrayIcon::Unknown, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tray, OtherEventsAreNoNotifications) {
    QEvent other(QEvent::User);
    // Any value that a refused event would not write by chance; the last check shows that the
    // output was left alone. The calls also pass a null event and a null mouse pointer.
    uint32_t message = 1;
    EXPECT_FALSE(Tray::ReadNotification(&other, &message, nullptr));
    EXPECT_FALSE(Tray::ReadNotification(nullptr, &message, nullptr));
    EXPECT_EQ(message, 1u);
}

}  // namespace
