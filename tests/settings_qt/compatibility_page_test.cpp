/*
 * Checks the settings page that offers the three DeleteOffServer values as radio buttons. Each
 * test puts a value into a fresh context, enters the page, perhaps clicks, and then looks at the
 * buttons or leaves and reads the context back. A stored value outside 0 to 2 checks no button,
 * and leaving in that state stores 2.
 */
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QTest>

#include <memory>

#include "app/settings/qt/sheet_pages.h"
#include "tests/settings_qt/page_test_util.h"
#include "tests/settings_qt/scripted_prompts.h"
#include "tests/support/temp_home.h"

namespace {

// The buttons by the DeleteOffServer value each stands for.
const char* const kButtons[3] = {"receiveAll", "receiveUnprinted", "noProgram"};

class CompatibilityPageTest : public PageTest {
protected:
    void Open(int32_t stored) {
        NewContext().settings.SetDeleteOffServer(stored);
        Enter(MakeCompatibilityPage);
    }
    QRadioButton* Button(int value) { return page_->findChild<QRadioButton*>(QString::fromLatin1(kButtons[value])); }
    // Gives the index of the checked button, -1 for none and 99 once a second one is checked, so
    // lost exclusion cannot pass for a valid choice.
    int Checked() {
        int checked = -1;
        for (int value = 0; value < 3; ++value)
            if (Button(value)->isChecked())
                checked = checked == -1 ? value : 99;
        return checked;
    }
};

}  // namespace

TEST_F(CompatibilityPageTest, EnteringShowsTheStoredChoiceAndLeavingKeepsIt) {
    struct Case {
        int32_t stored;
        int checked;  // -1: none
        int32_t left;
    };
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {7, -1, 2}, {-1, -1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Open(c.stored);
        EXPECT_EQ(Checked(), c.checked);
        EXPECT_TRUE(page_->OnKillActive());
        EXPECT_EQ(context_->settings.GetDeleteOffServer(), c.left);
    }
    EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(CompatibilityPageTest, EachButtonStoresItsValue) {
    for (int value = 0; value < 3; ++value) {
        SCOPED_TRACE(kButtons[value]);
        // 7 leaves every button unchecked, so the click alone makes the choice. For value 2 only
        // Checked() proves it, since leaving without a choice stores 2 too.
        Open(7);
        ClickButton(Button(value));
        EXPECT_EQ(Checked(), value);
        EXPECT_TRUE(page_->OnKillActive());
        EXPECT_EQ(context_->settings.GetDeleteOffServer(), value);
    }
}

TEST_F(CompatibilityPageTest, EnteringAgainWithAnUnknownValueLetsGoOfTheChoice) {
    Open(1);
    ClickButton(Button(0));
    // The record changes under the open page; entering again must drop button 0, not just skip
    // checking another.
    context_->settings.SetDeleteOffServer(7);
    page_->OnSetActive();
    EXPECT_EQ(Checked(), -1);
    // The buttons still exclude each other afterwards.
    ClickButton(Button(2));
    ClickButton(Button(1));
    EXPECT_EQ(Checked(), 1);
}

TEST_F(CompatibilityPageTest, Screenshot) {
    Open(1);
    EXPECT_FALSE(SavePageShot(*page_, "settings_compatibility_page.png").empty());
}
