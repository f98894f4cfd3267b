#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/tray/menu_fixture.h"

namespace {

using Call = RecordingTrayHost::Call;

TEST(CommandAction, IsTheLastDigitAbove1024) {
    struct Case {
        uint32_t command, action;
    } cases[] = {
        {0, 0},    {1, 0},    {1024, 0}, {1025, 1}, {1026, 2}, {1027, 3}, {1028, 4}, {1055, 1},
        {1124, 0}, {1125, 1}, {1130, 6}, {1131, 7}, {1225, 1}, {1230, 6},
        // Ids are never cut to 16 bits.
        {66665, 1}, {1124 + 10 * 7000 + 3, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrayMenu::CommandAction(c.command), c.action) << c.command;
}

TEST_F(MenuTest, CommandIdsRoundTripToPositionAndAction) {
    std::vector<FaxListEntry*> entries = AddNumbered(65);
    const MenuModel& menu = Build(600);
    // The eleventh message from the top.
    EXPECT_EQ(FindCommand(menu, 1225)->text, "View");
    EXPECT_EQ(FindCommand(menu, 1230)->text, "Forward");
    for (uint32_t k : {0u, 1u, 10u, 29u, 30u, 59u, 60u, 64u}) {
        FaxListEntry* expected = entries[entries.size() - 1 - k];
        for (uint32_t a = 0; a <= 7; ++a) {
            uint32_t id = menu_id::MessageCommand(k, a);
            SCOPED_TRACE(id);
            EXPECT_EQ(tray_.CommandMessage(id), expected);
            EXPECT_EQ(TrayMenu::CommandAction(id), a);
            const MenuItem* item = FindCommand(menu, id);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->position, static_cast<int>(k));
            EXPECT_EQ(item->IsDisabled(), a == 0 || a == 7);
        }
        EXPECT_EQ(tray_.CommandMessage(menu_id::MessageCommand(k, 8)), nullptr);
        EXPECT_EQ(tray_.CommandMessage(menu_id::MessageCommand(k, 9)), nullptr);
    }
    for (uint32_t id : {0u, 118u, 1024u, 1025u, 1026u, 1027u, 1028u, 1055u, 1123u,
                        menu_id::MessageCommand(65, 1), menu_id::MessageCommand(1000, 1)})
        EXPECT_EQ(tray_.CommandMessage(id), nullptr) << id;
}

TEST_F(MenuTest, LongListsNeverShareCommandIds) {
    // Past 6441 messages the ids no longer fit in 16 bits; cut to 16 bits,
    // message 6554's View would be message 0's Reply.
    std::vector<FaxListEntry*> entries = AddNumbered(6600);
    const MenuModel& menu = Build(600);
    uint32_t view = menu_id::MessageCommand(6554, menu_id::kView);
    EXPECT_EQ(view & 0xFFFF, menu_id::MessageCommand(0, menu_id::kReply));
    EXPECT_EQ(tray_.CommandMessage(view), entries[6600 - 1 - 6554]);
    EXPECT_EQ(TrayMenu::CommandAction(view), menu_id::kView);
    EXPECT_EQ(FindCommand(menu, view)->text, "View");
    EXPECT_EQ(FindCommand(menu, view)->position, 6554);
    EXPECT_EQ(Pages(menu).size(), 220u);
}

TEST_F(MenuTest, CommandsKeepTheMessagesOfTheMenuAsBuilt) {
    std::vector<FaxListEntry*> entries = AddNumbered(3);  // k: m2 = 0, m1 = 1, m0 = 2
    Build();
    // A check cycle adds a message while the menu is open: positions stay.
    FaxListEntry* newer = Add({"newer"});
    EXPECT_EQ(tray_.CommandMessage(menu_id::MessageCommand(0, 1)), entries[2]);
    EXPECT_EQ(tray_.CommandMessage(menu_id::MessageCommand(2, 1)), entries[0]);
    EXPECT_EQ(tray_.CommandMessage(menu_id::MessageCommand(3, 1)), nullptr);

    // A message removed since the build has no command; the others keep theirs.
    list_.Remove(entries[1]);
    EXPECT_EQ(tray_.CommandMessage(menu_id::MessageCommand(1, 4)), nullptr);
    EXPECT_EQ(tray_.CommandMessage(menu_id::MessageCommand(0, 4)), entries[2]);
    EXPECT_EQ(tray_.CommandMessage(menu_id::MessageCommand(2, 4)), entries[0]);
    // Still pinned: its fields stay readable until the menu is cleared.
    EXPECT_EQ(tray_.HeldMessages(), 3u);
    EXPECT_STREQ(entries[1]->GetSubject(), "m1");

    list_.Remove(entries[2]);  // newest of the menu, not the list's head or tail
    list_.Remove(newer);
    list_.Remove(entries[0]);  // the list is empty now
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(tray_.CommandMessage(menu_id::MessageCommand(k, 1)), nullptr);
}

TEST_F(MenuTest, ClearMenuLetsGoOfEverything) {
    std::vector<FaxListEntry*> entries = AddNumbered(4);
    Build();
    ASSERT_EQ(tray_.HeldMessages(), 4u);
    tray_.ClearMenu();
    EXPECT_EQ(tray_.Menu(), nullptr);
    EXPECT_EQ(tray_.HeldMessages(), 0u);
    for (uint32_t a = 0; a <= 7; ++a)
        EXPECT_EQ(tray_.CommandMessage(menu_id::MessageCommand(0, a)), nullptr);
    tray_.ClearMenu();  // twice is harmless
    EXPECT_EQ(tray_.Menu(), nullptr);
    // The list's own entries are untouched.
    EXPECT_STREQ(list_.Tail()->GetSubject(), "m3");
}

// Shows nothing; chooses a command and looks at the tray while "open".
class FakeRenderer : public MenuRenderer {
public:
    FakeRenderer(const RecordingTrayHost& host, int height, uint32_t choice)
        : host_(host), height_(height), choice_(choice) {}
    int ScreenHeight() const override { return height_; }
    uint32_t Show(const MenuModel& menu) override {
        ++shown;
        iconWhileOpen = host_.Last();
        pages = 0;
        for (const MenuItem& item : menu.items)
            pages += item.Has(menu_flag::kPopup) ? 1 : 0;
        return choice_;
    }
    int shown = 0;
    int pages = -1;
    Call iconWhileOpen{};

private:
    const RecordingTrayHost& host_;
    int height_;
    uint32_t choice_;
};

TEST_F(MenuTest, ShowMenuHandsTheChoiceOverWhileTheMenuLives) {
    std::vector<FaxListEntry*> entries = AddNumbered(5);
    tray_.ReportStatus(kStatusPop, "-ERR", "+OK");
    host_.Clear();

    FakeRenderer renderer(host_, 40, menu_id::MessageCommand(3, menu_id::kDelete));  // pages of 2
    std::vector<uint32_t> handled;
    FaxListEntry* target = nullptr;
    uint32_t chosen = tray_.ShowMenu(list_, renderer, [&](uint32_t id) {
        handled.push_back(id);
        target = tray_.CommandMessage(id);
        EXPECT_EQ(TrayMenu::CommandAction(id), menu_id::kDelete);
        // The handler deletes it; the entry stays readable until ShowMenu ends.
        list_.Remove(target);
        EXPECT_STREQ(target->GetSubject(), "m1");
    });
    EXPECT_EQ(chosen, menu_id::MessageCommand(3, menu_id::kDelete));
    EXPECT_EQ(handled, std::vector<uint32_t>{chosen});
    EXPECT_EQ(target, entries[1]);
    EXPECT_EQ(renderer.shown, 1);
    EXPECT_EQ(renderer.pages, 3);
    EXPECT_EQ(renderer.iconWhileOpen, (Call{Call::kChange, 192, "Vellumo"}));
    // The idle icon replaces the error that showed before.
    std::vector<Call> expected = {{Call::kChange, 192, "Vellumo"}, {Call::kChange, 175, "Vellumo"}};
    EXPECT_EQ(host_.Calls(), expected);
    EXPECT_EQ(tray_.Menu(), nullptr);
    EXPECT_EQ(tray_.HeldMessages(), 0u);
}

TEST_F(MenuTest, ClosingWithoutAChoiceSendsNothing) {
    AddNumbered(2);
    FakeRenderer renderer(host_, 600, 0);
    int calls = 0;
    EXPECT_EQ(tray_.ShowMenu(list_, renderer, [&](uint32_t) { ++calls; }), 0u);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(host_.Last(), (Call{Call::kChange, 175, "Vellumo"}));
    EXPECT_EQ(tray_.Menu(), nullptr);
    // No handler at all is fine too.
    FakeRenderer chooses(host_, 600, menu_id::kCheck);
    EXPECT_EQ(tray_.ShowMenu(list_, chooses, nullptr), menu_id::kCheck);
}

}  // namespace
