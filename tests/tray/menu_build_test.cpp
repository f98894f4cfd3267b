/*
 * Checks the menu model that a tray builds from a message list: its items, texts, icons, ids,
 * flags and grouping into pages. Most tests add messages through the fixture, call Build, and walk
 * the resulting tree from the main menu to a page, to a message, to that message's own items.
 * Messages are added oldest first but listed newest first, so tests that compare by index count
 * their cases backwards. The menu returned by Build belongs to the tray and gives way to the next
 * one when Build runs again, so whatever must outlast a second build is copied out first.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/tray/menu_fixture.h"

namespace {

// Expected flags are compared for equality, not tested bit by bit, so an extra flag on an item,
// such as disabled or popup, fails the test too.
constexpr uint32_t kOwnerDraw = menu_flag::kOwnerDraw;

struct CommandSpec {
    const char* text;
    uint32_t command;
    uint32_t icon;
};

// The tail of every main menu.
const CommandSpec kProgramCommands[] = {
    {"Check for new messages", 1025, 188},
    {"Send message...", 1026, 189},
    {"Options...", 1027, 190},
    {"Exit", 1055, 191},
};

// Counts back from the end, so it works however many pages come before: with 6 items it checks
// indexes 2 to 5.
void ExpectProgramCommands(const MenuModel& menu) {
    // Without this check a shorter menu would wrap the unsigned subtraction below to a huge index.
    // A failure here returns from this helper only; the calling test goes on.
    ASSERT_GE(menu.items.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const MenuItem& item = menu.items[menu.items.size() - 4 + i];
        EXPECT_EQ(item.text, kProgramCommands[i].text);
        EXPECT_EQ(item.command, kProgramCommands[i].command);
        EXPECT_EQ(item.icons, std::vector<uint32_t>{kProgramCommands[i].icon});
        EXPECT_EQ(item.flags, kOwnerDraw);
        EXPECT_TRUE(item.iconFirst);
        EXPECT_EQ(item.textColour, kSystemColour);
        EXPECT_EQ(item.backgroundColour, kSystemColour);
        // Program commands belong to no message, hence -1; message positions start at 0.
        EXPECT_EQ(item.position, -1);
        EXPECT_EQ(item.submenu, nullptr);
    }
}

TEST_F(MenuTest, EmptyListGivesBannerSeparatorAndTheFourCommands) {
    const MenuModel& menu = Build();
    // Banner, one separator and four commands. The second separator comes only with pages, so an
    // empty list doesn't show two in a row.
    ASSERT_EQ(menu.items.size(), 6u);
    const MenuItem& banner = menu.items[0];
    EXPECT_EQ(banner.flags, menu_flag::kBitmap);  // the one item not drawn by the program
    EXPECT_EQ(banner.command, 1028u);
    EXPECT_EQ(banner.bitmap, 143u);
    EXPECT_TRUE(banner.text.empty());
    EXPECT_TRUE(menu.items[1].IsSeparator());
    EXPECT_TRUE(Pages(menu).empty());
    ExpectProgramCommands(menu);
    EXPECT_EQ(tray_.HeldMessages(), 0u);
}

// Each page holds one message per 20 pixels of screen height, rounded down and at least one: 600
// gives 30, 79 gives 3, and 19 gives 0, which is raised to 1. 65 messages at height 600 therefore
// make pages of 30, 30 and 5.
TEST_F(MenuTest, MessagesFillPagesNewestFirst) {
    struct Case {
        int screenHeight;
        int messages;
        std::vector<std::size_t> pages;
    } cases[] = {
        {600, 1, {1}},
        {600, 30, {30}},
        {600, 31, {30, 1}},
        {600, 65, {30, 30, 5}},
        {60, 3, {3}},
        {60, 4, {3, 1}},
        {79, 7, {3, 3, 1}},
        // A screen under 20 pixels (or none known) still pages by one.
        {19, 2, {1, 1}},
        {0, 3, {1, 1, 1}},
        {-5, 1, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("height " + std::to_string(c.screenHeight) + ", " + std::to_string(c.messages) + " messages");
        // The tray holds on to the messages of its last menu, so that hold is dropped before the
        // list is emptied for the next case.
        tray_.ClearMenu();
        while (list_.Head())
            list_.Remove(list_.Head());
        AddNumbered(c.messages);
        const MenuModel& menu = Build(c.screenHeight);

        // banner, separator, pages, separator, four commands
        ASSERT_EQ(menu.items.size(), 2 + c.pages.size() + 1 + 4);
        EXPECT_TRUE(menu.items[1].IsSeparator());
        EXPECT_TRUE(menu.items[2 + c.pages.size()].IsSeparator());
        ExpectProgramCommands(menu);
        std::vector<const MenuItem*> pages = Pages(menu);
        ASSERT_EQ(pages.size(), c.pages.size());
        // Runs on across pages and isn't reset, because a message's position counts from the top
        // of the whole list. With 65 messages at height 600 the third page holds positions 60 to
        // 64.
        int k = 0;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const MenuItem& page = *pages[p];
            EXPECT_EQ(page.flags, menu_flag::kPopup | kOwnerDraw);
            EXPECT_EQ(page.icons, std::vector<uint32_t>{176});
            EXPECT_TRUE(page.iconFirst);
            EXPECT_EQ(page.command, 0u);
            ASSERT_NE(page.submenu, nullptr);
            ASSERT_EQ(page.Submenu().items.size(), c.pages[p]);
            // Position of the page's first, and so newest, message. After the inner loop k is one
            // past its oldest, which is why the label below takes day messages - k as the oldest.
            // For 31 messages the first page runs from day 30 back to day 1, and the second has
            // day 0 alone.
            const int newest = k;
            for (const MenuItem& message : page.Submenu().items) {
                EXPECT_EQ(message.position, k);
                // Position k is message number messages - 1 - k, as the numbering starts at the
                // oldest. The capital M comes from the menu, since the stored subject is "m" and
                // the number.
                EXPECT_EQ(message.text, "M" + std::to_string(c.messages - 1 - k));
                ++k;
            }
            // Oldest date first.
            EXPECT_EQ(page.text, TrayMenu::PageLabel(DayOf(c.messages - k), DayOf(c.messages - 1 - newest)));
        }
        EXPECT_EQ(k, c.messages);
        EXPECT_EQ(tray_.HeldMessages(), static_cast<std::size_t>(c.messages));
    }
}

TEST_F(MenuTest, PageLabelGivesTheOldestFirstAndOnlyWhatDiffers) {
    struct Case {
        // In page order, so last is the oldest message on the page and first the newest.
        SYSTEMTIME last, first;
        const char* label;
    } cases[] = {
        {When(1999, 4, 13, 9, 0, 0), When(1999, 4, 14, 14, 23, 5), "04/13/99 - 04/14/99"},
        {When(1999, 4, 13, 9, 0, 0), When(1999, 4, 13, 14, 23, 5), "04/13/99   09:00:00 to 14:23:05"},
        {When(1999, 4, 13, 14, 23, 5), When(1999, 4, 13, 14, 23, 5), "04/13/99   14:23:05"},
        // Dates the formatters cannot show are empty texts.
        {When(0, 0, 0), When(1999, 4, 14, 8, 0, 0), " - 04/14/99"},
        {When(0, 0, 0), When(0, 0, 0), "   "},
        {When(1999, 65535, 13), When(1999, 65535, 13), "   "},
    };
    // Two dates give a range of days; one date gives the day, three spaces, and one time or two.
    // When neither date can be shown, only the three spaces remain.
    for (const Case& c : cases)
        EXPECT_EQ(TrayMenu::PageLabel(c.last, c.first), c.label);

    // A page of one date shows in the menu as the date and the two times.
    Add({"a", "x", When(1999, 4, 13, 9, 0, 0)});
    Add({"b", "x", When(1999, 4, 13, 14, 23, 5)});
    EXPECT_EQ(Pages(Build())[0]->text, "04/13/99   09:00:00 to 14:23:05");
}

TEST_F(MenuTest, MessageSubmenuHoldsDetailsAndCommands) {
    // Added first, so it ends up below the other message, at position 1.
    FaxListEntry* older = Add({"older"});
    Add({"hello there", "Alice <alice@example.com>", When(1999, 4, 13, 14, 23, 5), 2, 1});
    const MenuModel& menu = Build();
    const MenuItem& entry = Pages(menu)[0]->Submenu().items[0];
    // The entry capitalises the first letter, while the subject line inside its submenu keeps it
    // as stored.
    EXPECT_EQ(entry.text, "Hello there");
    EXPECT_EQ(entry.icons, std::vector<uint32_t>{184});
    EXPECT_EQ(entry.flags, menu_flag::kPopup | kOwnerDraw);
    EXPECT_TRUE(entry.iconFirst);
    EXPECT_EQ(entry.command, 0u);
    EXPECT_EQ(entry.position, 0);
    ASSERT_NE(entry.submenu, nullptr);

    struct Expect {
        const char* text;
        // A message's ids are 1124 + 10 * position + action, so position 0 uses 1124 to 1131. The
        // first three details share action 0, and the status line has action 7.
        uint32_t command;
        std::vector<uint32_t> icons;
        bool detail;
    } expected[] = {
        {"Subj: hello there", 1124, {}, true},
        {"From: Alice <alice@example...", 1124, {}, true},
        {"Sent: 04/13/99 @ 14:23:05", 1124, {}, true},
        {"Stat: ", 1131, {184, 181}, true},
        {"", 0, {}, false},
        {"View", 1125, {185}, false},
        {"Print", 1126, {182}, false},
        {"Unarchive", 1127, {181}, false},
        {"Delete", 1128, {186}, false},
        {"Reply", 1129, {183}, false},
        {"Forward", 1130, {187}, false},
    };
    const std::vector<MenuItem>& items = entry.Submenu().items;
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        const MenuItem& item = items[i];
        EXPECT_EQ(item.text, expected[i].text);
        EXPECT_EQ(item.icons, expected[i].icons);
        EXPECT_EQ(item.submenu, nullptr);
        // Index 4 separates the four details from the six commands; its id, position and colours
        // aren't compared.
        if (i == 4) {
            EXPECT_TRUE(item.IsSeparator());
            continue;
        }
        EXPECT_EQ(item.command, expected[i].command);
        EXPECT_EQ(item.position, 0);
        if (expected[i].detail) {
            EXPECT_EQ(item.flags, menu_flag::kDisabled | kOwnerDraw);
            EXPECT_FALSE(item.iconFirst);
            EXPECT_EQ(item.textColour, kBlack);
            EXPECT_EQ(item.backgroundColour, kWhite);
        } else {
            EXPECT_EQ(item.flags, kOwnerDraw);
            EXPECT_TRUE(item.iconFirst);
            EXPECT_EQ(item.textColour, kSystemColour);
            EXPECT_EQ(item.backgroundColour, kSystemColour);
        }
    }
    // The older message is k = 1.
    EXPECT_EQ(FindCommand(menu, 1134 + 1)->position, 1);
    // 1135 is 1124 + 10 * 1 + 1, the View command of the message at position 1.
    EXPECT_EQ(tray_.CommandMessage(1135), older);
}

// An attachment count above zero, whatever its size, gives icon 184 and zero gives 199. Archiving
// adds 181 after it, in the status line only; the message's entry shows nothing but 184.
TEST_F(MenuTest, StatusLineAndArchiveItemFollowTheFlags) {
    struct Case {
        uint32_t attachments;
        int32_t archived;
        std::vector<uint32_t> stat;
        std::vector<uint32_t> entry;
        const char* archiveText;
    } cases[] = {
        {0, 0, {199}, {}, "Archive"},
        {3, 0, {184}, {184}, "Archive"},
        {0, 1, {199, 181}, {}, "Unarchive"},
        {1, 1, {184, 181}, {184}, "Unarchive"},
    };
    for (const Case& c : cases)
        Add({"s", "f", When(2000, 1, 1), c.attachments, c.archived});
    const MenuModel& menu = Build();
    const std::vector<MenuItem>& messages = Pages(menu)[0]->Submenu().items;
    ASSERT_EQ(messages.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[3 - i];  // newest first
        const MenuItem& entry = messages[i];
        EXPECT_EQ(entry.icons, c.entry) << i;
        EXPECT_EQ(entry.Submenu().items[3].icons, c.stat) << i;
        EXPECT_EQ(entry.Submenu().items[7].text, c.archiveText) << i;
        // Action 3 keeps its id whether the item reads Archive or Unarchive, so a handler has to
        // look at the message to know which is meant.
        EXPECT_EQ(entry.Submenu().items[7].command, menu_id::MessageCommand(i, 3)) << i;
    }
}

// The limit counts bytes, and the three dots come on top of it. 18 letters and a two-byte
// character make exactly 20 and stay whole; with 19 letters the cut would split that character, so
// the text ends after 19. Only an ASCII first letter is capitalised here: the accented one and the
// digit stay as they are.
TEST_F(MenuTest, SubjectAndSenderAreShortenedToTwentyBytes) {
    const std::string e = "\xC3\xA9";
    struct Case {
        std::string subject;
        std::string entryText;  // the message's entry in its page
        std::string subjLine;
    } cases[] = {
        {"", "", "Subj: "},
        {"exactly twenty chars", "Exactly twenty chars", "Subj: exactly twenty chars"},
        {"twenty-one characters", "Twenty-one character...", "Subj: twenty-one character..."},
        {std::string(18, 'a') + e, "A" + std::string(17, 'a') + e, "Subj: " + std::string(18, 'a') + e},
        // 21 bytes, the last character across the cut: never split.
        {std::string(19, 'a') + e, "A" + std::string(18, 'a') + "...", "Subj: " + std::string(19, 'a') + "..."},
        {e + "t\xC3\xA9", e + "t\xC3\xA9", "Subj: " + e + "t\xC3\xA9"},
        {"1st of May", "1st of May", "Subj: 1st of May"},
        {"zebra", "Zebra", "Subj: zebra"},
    };
    std::vector<FaxListEntry*> entries;
    for (const Case& c : cases)
        entries.push_back(Add({c.subject, c.subject}));
    const MenuModel& menu = Build();
    const std::vector<MenuItem>& messages = Pages(menu)[0]->Submenu().items;
    // All cases share the default date and fit on one page of 30, so the first page holds every
    // message.
    ASSERT_EQ(messages.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[std::size(cases) - 1 - i];
        EXPECT_EQ(messages[i].text, c.entryText) << c.subject;
        EXPECT_EQ(messages[i].Submenu().items[0].text, c.subjLine) << c.subject;
        // Subject and sender were given the same text, and both prefixes are six bytes long, so
        // the expected subject line serves for the sender too.
        EXPECT_EQ(messages[i].Submenu().items[1].text, "From: " + c.subjLine.substr(6)) << c.subject;
    }
    // The stored texts are left as they were.
    EXPECT_STREQ(entries.back()->GetSubject(), "zebra");
}

// In the second message 10:00:00 is a valid time, yet the impossible month blanks the time as well
// as the date.
TEST_F(MenuTest, DateThatCannotBeShownGivesEmptyTexts) {
    Add({"no date", "x", When(0, 0, 0)});
    Add({"bad month", "x", When(1999, 65535, 13, 10, 0, 0)});
    const MenuModel& menu = Build();
    const std::vector<MenuItem>& messages = Pages(menu)[0]->Submenu().items;
    EXPECT_EQ(messages[0].Submenu().items[2].text, "Sent:  @ ");
    EXPECT_EQ(messages[1].Submenu().items[2].text, "Sent:  @ ");
    EXPECT_EQ(Pages(menu)[0]->text, "   ");
}

TEST_F(MenuTest, ModelKeepsItsOwnTexts) {
    FaxListEntry* e = Add({"original subject", "original sender"});
    const MenuModel& menu = Build();
    // Changed and removed after the build: the menu has to show the texts copied when it was
    // built, not read them again from the entry.
    e->SetSubject("changed");
    e->SetFrom("changed");
    list_.Remove(e);
    const MenuItem& entry = Pages(menu)[0]->Submenu().items[0];
    EXPECT_EQ(entry.text, "Original subject");
    EXPECT_EQ(entry.Submenu().items[1].text, "From: original sender");
}

TEST_F(MenuTest, BuildingAgainReplacesTheMenu) {
    AddNumbered(3);
    // Kept as a number because the next Build replaces the model it was read from.
    std::size_t first = Build().items.size();
    AddNumbered(1);
    const MenuModel& menu = Build();
    // Both menus have 8 items, since the fourth message joins the existing page instead of opening
    // a new one.
    EXPECT_EQ(menu.items.size(), first);
    EXPECT_EQ(Pages(menu)[0]->Submenu().items.size(), 4u);
    // 4 and not 7: the hold on the first menu's three messages is given up when the second is
    // built.
    EXPECT_EQ(tray_.HeldMessages(), 4u);
}

}  // namespace
