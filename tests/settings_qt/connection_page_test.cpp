/*
 * Checks the settings page that chooses between a direct connection and dialling a phone book
 * entry. StoreDial and the fake line are set up first, because Open builds a context that reads
 * the stored record and a page that fills itself from both. Leaving through OnKillActive writes
 * the choice into the context and may run a dial test through the scripted prompts. The tests then
 * compare the return value, the messages shown, the calls the fake line recorded and the context's
 * settings.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include "app/settings/qt/sheet_pages.h"
#include "tests/settings_qt/page_test_util.h"
#include "tests/settings_qt/scripted_prompts.h"
#include "tests/settings_qt/sheet_fakes.h"
#include "tests/support/temp_home.h"

namespace {

class ConnectionPageTest : public PageTest {
protected:
    void Open(SheetMode mode) {
        NewContext(mode).services = FakeServices(line_, std::make_shared<FakeServer>());
        Enter(MakeConnectionPage);
    }
    // Saves to the store, not to a context, so it must run before Open to have an effect. The
    // Settings object starts from what is already stored, so a LoadAtStartup saved just before
    // survives. The ASSERT leaves only this helper on failure; the test itself runs on.
    void StoreDial(int32_t direct, const char* entry, const char* user = "dialer", const char* password = "pw") {
        Settings s;
        s.SetDIALUPDirectConnection(direct);
        s.SetDIALUPPhonebookEntry(entry);
        s.SetDIALUPUserName(user);
        s.SetDIALUPPassword(password);
        ASSERT_TRUE(s.Save());
    }
    QRadioButton* Radio(const char* name) { return page_->findChild<QRadioButton*>(QString::fromLatin1(name)); }
    QListWidget* Entries() { return page_->findChild<QListWidget*>(QStringLiteral("entries")); }
    QLineEdit* Edit(const char* name) { return page_->findChild<QLineEdit*>(QString::fromLatin1(name)); }

    // Stays the same object while Open replaces the page and context, so book and online can be
    // set before entering and calls read after leaving. In a loop, calls from an earlier case stay
    // until cleared.
    std::shared_ptr<FakeLine> line_ = std::make_shared<FakeLine>();
};

}  // namespace

// The stored mode decides only in options: with a stored direct connection of 1 and one entry in
// the book, the wizard still chooses dialling while options stay direct. An empty book disables
// dialling even though the record names "Modem". The entry list and the user field are enabled
// exactly when dialling is chosen.
TEST_F(ConnectionPageTest, WhatEnteringShows) {
    struct Case {
        const char* name;
        std::vector<std::string> book;
        int32_t storedDirect;
        SheetMode mode;
        bool dialEnabled;
        bool dialChosen;
    };
    const Case cases[] = {
        {"no phone book", {}, 1, SheetMode::kWizard, false, false},
        {"the wizard proposes dialling", {"Modem"}, 1, SheetMode::kWizard, true, true},
        {"options keep a direct connection", {"Modem"}, 1, SheetMode::kOptions, true, false},
        {"options keep dialling", {"Modem"}, 0, SheetMode::kOptions, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        line_->book = c.book;
        StoreDial(c.storedDirect, "Modem");
        Open(c.mode);
        EXPECT_EQ(Radio("dial")->isEnabled(), c.dialEnabled);
        EXPECT_EQ(Radio("dial")->isChecked(), c.dialChosen);
        EXPECT_EQ(Radio("direct")->isChecked(), !c.dialChosen);
        EXPECT_EQ(Entries()->isEnabled(), c.dialChosen);
        EXPECT_EQ(Edit("dialUser")->isEnabled(), c.dialChosen);
        EXPECT_EQ(Entries()->count(), static_cast<int>(c.book.size()));
        EXPECT_EQ(Edit("dialPassword")->echoMode(), QLineEdit::Password);
    }
    // The radio buttons switch the group.
    Radio("direct")->click();
    // The page is still the one from the last case, which opened with dialling chosen, so going to
    // direct and back exercises both changes.
    EXPECT_FALSE(Entries()->isEnabled());
    Radio("dial")->click();
    EXPECT_TRUE(Entries()->isEnabled());
}

TEST_F(ConnectionPageTest, LeavingWithTheFirstSortedEntryStoresItAndDialsIt) {
    // The stored entry is not the first in sorted order: the first is
    // selected on entering, so leaving changes the entry and dials.
    line_->book = {"Zeta", "Alpha", "Mid"};
    StoreDial(0, "Zeta");
    Open(SheetMode::kOptions);
    ASSERT_EQ(Entries()->item(0)->text(), "Alpha");
    EXPECT_TRUE(Entries()->item(0)->isSelected());
    EXPECT_EQ(Edit("dialUser")->text(), "dialer");
    ASSERT_TRUE(page_->OnKillActive());
    EXPECT_EQ(context_->settings.GetDIALUPPhonebookEntry(), "Alpha");
    EXPECT_EQ(context_->settings.GetDIALUPDirectConnection(), 0);
    // An exact count: the announcement is the only message, so a successful test adds none of its
    // own.
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].caption, "Ready To Connect To The Internet");
    EXPECT_EQ(prompts_.shown[0].text,
              "Vellumo will now check the Internet connection using:\n\n   Entry: Alpha\n   Name: dialer\n\nIf you "
              "are not already connected, dialing up and connecting may take a few seconds. The program will go to "
              "the next screen once it has successfully connected.\n\nClick OK to start the connection process.");
    // The line is asked once, with the newly selected entry but the stored user and password,
    // which shows that the test uses the values being left on the page and not the old record.
    EXPECT_EQ(line_->calls, std::vector<std::string>{"online direct=0 Alpha dialer pw"});
    EXPECT_EQ(prompts_.limits.back(), kDialupTestLimit);
}

// In options the dial test runs only when something about the line changed, and a user name
// differing only in letter case is no change. The wizard tests whenever dialling is chosen. A
// failed line and a reached limit both refuse the page with a message; a cancel refuses it
// silently, as the user already knows.
TEST_F(ConnectionPageTest, WhenTheDialTestRunsAndWhatItComesTo) {
    struct Case {
        const char* name;
        SheetMode mode;
        bool chooseDirect;
        const char* user;  // typed over the stored "dialer"
        bool online;
        SheetPrompts::CheckEnd end;
        bool accepted;
        bool dialled;
        bool failureShown;
    };
    using End = SheetPrompts::CheckEnd;
    const Case cases[] = {
        {"direct: accepted at once", SheetMode::kWizard, true, "dialer", true, End::kDone, true, false, false},
        {"options, nothing changed", SheetMode::kOptions, false, "dialer", true, End::kDone, true, false, false},
        {"options, only letter case", SheetMode::kOptions, false, "DIALER", true, End::kDone, true, false, false},
        {"options, another user", SheetMode::kOptions, false, "other", true, End::kDone, true, true, false},
        {"wizard always dials", SheetMode::kWizard, false, "dialer", true, End::kDone, true, true, false},
        {"the line fails", SheetMode::kWizard, false, "dialer", false, End::kDone, false, true, true},
        {"gave up at the limit", SheetMode::kWizard, false, "dialer", true, End::kTimedOut, false, false, true},
        {"cancelled", SheetMode::kWizard, false, "dialer", true, End::kCancelled, false, false, false},
    };
    // With a single entry equal to the stored one, the selection made on entering changes nothing,
    // so in options the typed user name alone decides whether to dial.
    line_->book = {"Modem"};
    // Stored once for all cases. The first case sets direct to 1 only in its own context, so the
    // next Open reads 0 again and "nothing changed" really holds.
    StoreDial(0, "Modem");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts_.shown.clear();
        line_->calls.clear();
        line_->online = c.online;
        // Scripts how the check ends. With a timeout or a cancel the line records no call, which
        // is why those cases expect dialled to be false although the test was started.
        prompts_.checkEnd = c.end;
        Open(c.mode);
        (c.chooseDirect ? Radio("direct") : Radio("dial"))->click();
        Edit("dialUser")->setText(QString::fromLatin1(c.user));
        EXPECT_EQ(page_->OnKillActive(), c.accepted);
        EXPECT_EQ(context_->settings.GetDIALUPDirectConnection(), c.chooseDirect ? 1 : 0);
        EXPECT_EQ(!line_->calls.empty(), c.dialled);
        // The failure message comes after the announcement, so only the last message is looked at.
        // The empty() test must come first, because back() on an empty vector is undefined.
        const bool failureShown = !prompts_.shown.empty() && prompts_.shown.back().caption == "Unable to Connect";
        EXPECT_EQ(failureShown, c.failureShown);
        if (failureShown) {
            EXPECT_EQ(prompts_.shown.back().text,
                      "Unable to connect to the Internet. Please check your connection, user name, and password.");
            EXPECT_EQ(prompts_.shown.back().icon, SheetPrompts::Icon::kNone);
        }
    }
}

TEST_F(ConnectionPageTest, StartAtLoginIsAnOptionTheWizardDoesNotAsk) {
    Open(SheetMode::kWizard);
    // Uses findChild directly because the fixture's Find reports a failure when the widget is
    // absent, which is the expected result here.
    EXPECT_EQ(page_->findChild<QCheckBox*>(QStringLiteral("loadAtStartup")), nullptr);
}

// The box must work the same with a direct and a dialled connection, and ticking it must not count
// as a change to the line. For example, stored 0 with a click leaves 1 in the context, while a
// freshly read Settings still gives 0.
TEST_F(ConnectionPageTest, StartAtLoginShowsTheRecordAndIsCopiedBackOnLeaving) {
    struct Case {
        const char* name;
        int32_t stored;
        bool dial;
        bool click;
        int32_t left;
    };
    const Case cases[] = {
        {"off stays off", 0, false, false, 0},
        {"on stays on", 1, false, false, 1},
        {"ticked", 0, false, true, 1},
        {"unticked", 1, false, true, 0},
        {"ticked while dialling", 0, true, true, 1},
        {"unticked while dialling", 1, true, true, 0},
    };
    line_->book = {"Modem"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings stored;
        stored.SetLoadAtStartup(c.stored);
        ASSERT_TRUE(stored.Save());
        // Written after LoadAtStartup; both values must be in the store when Open reads it.
        StoreDial(c.dial ? 0 : 1, "Modem");
        Open(SheetMode::kOptions);
        auto* box = Find<QCheckBox>("loadAtStartup");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Start Vellumo when I log in");
        EXPECT_EQ(box->isChecked(), c.stored != 0);
        EXPECT_TRUE(box->isEnabled());
        if (c.click)
            ClickButton(box);
        ASSERT_TRUE(page_->OnKillActive());
        EXPECT_TRUE(line_->calls.empty());  // nothing about the line changed
        EXPECT_EQ(context_->settings.GetLoadAtStartup(), c.left);
        // The page edits the record; the sheet saves it.
        EXPECT_EQ(Settings().GetLoadAtStartup(), c.stored);
    }
}

TEST_F(ConnectionPageTest, Screenshot) {
    // Two entries with dialling stored show the list filled and enabled. The page is never left,
    // so no dial test starts.
    line_->book = {"Office Modem", "Mobile Broadband"};
    Settings stored;
    stored.SetLoadAtStartup(1);
    ASSERT_TRUE(stored.Save());
    StoreDial(0, "Office Modem");
    Open(SheetMode::kOptions);
    EXPECT_FALSE(SavePageShot(*page_, "settings_connection_page.png").empty());
}
