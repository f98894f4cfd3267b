/*
 * Renders menu models into Qt menus and compares their rows, page sizes and pixels with what the
 * model should give. A test adds messages, calls Build with a screen height, hands the model to
 * QtMenuRenderer::Render and reads the finished menu back. Actions flattens one menu level into
 * Shown rows, so a whole menu is compared in one step. Submenus start out unfilled, so Fill has to
 * run, directly or through SubmenuOf, before their rows are read.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QPixmap>
#include <QStyleOptionMenuItem>

#include <ostream>
#include <string>
#include <vector>

#include "app/tray/qt/qt_menu_renderer.h"
#include "app/tray/qt/tray_pictures.h"
#include "tests/support/test_output.h"
#include "tests/tray/menu_fixture.h"

namespace {

struct Shown {
    std::string text;
    uint32_t command;
    bool enabled;
    bool submenu;
    bool icon;
    // Compares all fields, which lets EXPECT_EQ work on whole vectors of rows.
    bool operator==(const Shown&) const = default;
    // Prints a flag only where it differs from a plain enabled row, to keep a failed comparison
    // readable.
    friend void PrintTo(const Shown& s, std::ostream* out) {
        *out << "{\"" << s.text << "\", " << s.command << (s.enabled ? "" : ", disabled") << (s.submenu ? ", submenu" : "")
             << (s.icon ? ", icon" : "") << "}";
    }
};

std::vector<Shown> Actions(QMenu& menu) {
    std::vector<Shown> out;
    for (QAction* a : menu.actions()) {
        if (a->isSeparator()) {
            // Separators stay in the result, so row numbers here match the indexes into
            // menu.actions().
            out.push_back({"-", 0, true, false, false});
            continue;
        }
        const MenuItem* item = ModelMenu::ItemOf(a);
        // The text comes from the model item behind the action, not from the action's own text. An
        // action without an item shows as "?", and one without data gets command 0.
        out.push_back({item ? item->text : "?", a->data().toUInt(), a->isEnabled(), a->menu() != nullptr,
                       !a->icon().isNull()});
    }
    return out;
}

// Fills the submenu as opening it would. The index counts separators too, and the result is null
// when that row has no ModelMenu.
ModelMenu* SubmenuOf(QMenu& menu, int index) {
    auto* sub = dynamic_cast<ModelMenu*>(menu.actions().at(index)->menu());
    if (sub)
        sub->Fill();
    return sub;
}

void Save(QWidget& widget, const char* name) {
    // The menu is never shown, so it must be given its size before it is grabbed.
    widget.adjustSize();
    widget.grab().save(QString::fromStdString((TestOutputFolder() / name).string()));
}

}  // namespace

class MenuRenderTest : public MenuTest {};

TEST_F(MenuRenderTest, TheMenuShowsTheModelWithItsCommandsIconsAndDisabledLines) {
    Add({"an older message", "older@example.com", When(2024, 3, 1, 9, 0, 0), 0, 0});
    FaxListEntry* printed = Add({"quarterly report", "alice@example.com", When(2024, 3, 2, 10, 30, 0), 2, 1});
    printed->SetPrinted(1);
    const MenuModel& model = Build(600);
    auto top = QtMenuRenderer::Render(model);

    // Banner, separator, one page, separator, the four commands.
    EXPECT_EQ(Actions(*top), (std::vector<Shown>{{"", menu_id::kBanner, true, false, false},
                                                 {"-", 0, true, false, false},
                                                 {"03/01/24 - 03/02/24", 0, true, true, true},
                                                 {"-", 0, true, false, false},
                                                 {"Check for new messages", menu_id::kCheck, true, false, true},
                                                 {"Send message...", menu_id::kSend, true, false, true},
                                                 {"Options...", menu_id::kOptions, true, false, true},
                                                 {"Exit", menu_id::kExit, true, false, true}}));

    // Submenus are filled only when they open.
    auto* page = dynamic_cast<ModelMenu*>(top->actions().at(2)->menu());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->Filled());
    page->Fill();
    // The message of 2 March comes before that of 1 March, although it was added later. Page rows
    // start with a capital, while the Subj line below keeps the subject as it was given.
    EXPECT_EQ(Actions(*page), (std::vector<Shown>{{"Quarterly report", 0, true, true, true},
                                                  {"An older message", 0, true, true, false}}));
    ModelMenu* message = SubmenuOf(*page, 0);
    ASSERT_NE(message, nullptr);
    // The four detail lines are disabled but still carry commands: the first three share number 0
    // and Stat has 7. The actions below the separator run from 1 to 6.
    EXPECT_EQ(Actions(*message),
              (std::vector<Shown>{{"Subj: quarterly report", menu_id::MessageCommand(0, 0), false, false, false},
                                  {"From: alice@example.com", menu_id::MessageCommand(0, 0), false, false, false},
                                  {"Sent: 03/02/24 @ 10:30:00", menu_id::MessageCommand(0, 0), false, false, false},
                                  {"Stat: ", menu_id::MessageCommand(0, 7), false, false, false},
                                  {"-", 0, true, false, false},
                                  {"View", menu_id::MessageCommand(0, 1), true, false, true},
                                  {"Print", menu_id::MessageCommand(0, 2), true, false, true},
                                  {"Unarchive", menu_id::MessageCommand(0, 3), true, false, true},
                                  {"Delete", menu_id::MessageCommand(0, 4), true, false, true},
                                  {"Reply", menu_id::MessageCommand(0, 5), true, false, true},
                                  {"Forward", menu_id::MessageCommand(0, 6), true, false, true}}));
    // Row 7 counts four detail lines, the separator, View and Print. The same row reads Unarchive
    // for the other message.
    EXPECT_EQ(Actions(*SubmenuOf(*page, 1))[7].text, "Archive");

    Save(*top, "tray-menu.png");
    Save(*page, "tray-menu-page.png");
    Save(*message, "tray-menu-message.png");
}

// Pages follow the screen's height: 20 pixels a message.
TEST_F(MenuRenderTest, PageSubmenusFollowTheScreenHeight) {
    AddNumbered(65);
    struct Case {
        int height;
        std::vector<int> pageSizes;
    };
    // 600 / 20 gives 30 messages a page, so 65 split into 30, 30 and 5; 1000 / 20 gives 50, so 50
    // and 15.
    for (const Case& c : {Case{600, {30, 30, 5}}, Case{1000, {50, 15}}}) {
        const MenuModel& model = Build(c.height);
        auto top = QtMenuRenderer::Render(model);
        std::vector<int> sizes;
        // The banner, separators and commands have no submenu and are passed over; what is left
        // are the pages.
        for (QAction* a : top->actions())
            if (auto* page = dynamic_cast<ModelMenu*>(a->menu())) {
                page->Fill();
                sizes.push_back(static_cast<int>(page->actions().size()));
            }
        EXPECT_EQ(sizes, c.pageSizes) << c.height;
    }
}

// Each row is drawn in the model's look: the detail lines black on white
// with their icons after the text, commands with their icon first.
TEST_F(MenuRenderTest, RowsAreDrawnInTheModelsColours) {
    Add({"with a clip", "a@example.com", When(2024, 3, 2, 10, 30, 0), 1, 1});
    const MenuModel& model = Build(600);
    auto top = QtMenuRenderer::Render(model);
    // Row 2 is the first page, after the banner and a separator.
    ModelMenu* page = SubmenuOf(*top, 2);
    ModelMenu* message = SubmenuOf(*page, 0);
    // Sized before the picture is taken, so that the row rectangles read below fit the image. They
    // are used directly as pixel positions, which holds at a device pixel ratio of 1.
    message->adjustSize();
    const QImage image = message->grab().toImage();
    const QRect subject = message->actionGeometry(message->actions().at(0));
    const QRect stat = message->actionGeometry(message->actions().at(3));
    // White behind the detail lines, dark text on them.
    EXPECT_EQ(image.pixelColor(subject.right() - 3, subject.center().y()), QColor(Qt::white));
    bool dark = false;
    // Looks along 40 pixels at mid height, because where a letter's strokes fall depends on the
    // font. One dark pixel is enough.
    for (int x = subject.left() + 20; x < subject.left() + 60; ++x)
        dark = dark || image.pixelColor(x, subject.center().y()).lightness() < 80;
    EXPECT_TRUE(dark);
    // The Stat line carries two icons (clip, cabinet) after its text:
    // something other than white right of the text.
    int coloured = 0;
    // Adds 1 for each of the 50 columns that is not white. At least five are needed, so a stray
    // pixel does not pass for an icon.
    for (int x = stat.left() + 40; x < stat.left() + 90; ++x)
        coloured += image.pixelColor(x, stat.center().y()) != QColor(Qt::white);
    EXPECT_GT(coloured, 4);
    EXPECT_GE(subject.height(), 18);
}
