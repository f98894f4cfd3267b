/*
 * Drives the printing page, where two radio buttons choose which of two filter lists is in force
 * and an editor adds filters to it. A filter is one line of three parts parted by tabs: selector,
 * comparison and text. Tests write the store first, open the page on it, act on the widgets and
 * then call OnKillActive, which moves the lists into the context's settings. On the way out the
 * page may show a summary of what will be printed, or refuse when nothing would be. The recorded
 * prompts and the record's lists are what the tests compare.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/settings/qt/sheet_pages.h"
#include "tests/settings_qt/page_test_util.h"
#include "tests/settings_qt/scripted_prompts.h"
#include "tests/support/temp_home.h"

namespace {

using Lines = std::vector<std::string>;

// Expected word for word when everything is printed and no filter makes an exception.
const char* const kAllReceivedText =
    "ALL messages received by this email account will be processed by Vellumo and printed.";
// Expected with a refusal: printing only what matches, with no filters, would print nothing.
const char* const kNothingPrintedText =
    "You have chosen to print NO messages. Vellumo will not be able to process any messages.\n\nEither enter a "
    "filter or switch to Print All Messages Except.";

// PrintList goes with a default of 1 and holds the exceptions to printing everything;
// DontPrintList goes with 0 and holds the only messages that are printed. In both, the filters
// name the exceptions to the default.
class PrintingPageTest : public PageTest {
public:
    // The store as the page finds it.
    // The store as the page finds it. The store keeps both lists, but a save
    // writes only the one in force.
    static void Store(int32_t defaultPrint, const Lines& printList, const Lines& dontPrintList) {
        Settings s;
        // Each list is put in force and saved in turn, because one save would leave the other list
        // unwritten.
        for (int list : {DontPrintList, PrintList}) {
            const Lines& lines = list == PrintList ? printList : dontPrintList;
            // Clears what an earlier Store in the same test left behind, so a shorter or empty
            // list truly replaces a longer one.
            s.ClearFilters(list);
            for (size_t i = 0; i < lines.size(); ++i)
                s.SetFilter(list, static_cast<int>(i), lines[i].c_str());
            // The list constant serves as the setting's value as well, which is why the loop can
            // pass it straight on.
            s.SetDefaultFilterPrint(list);
            ASSERT_TRUE(s.Save());
        }
        // A third save sets the choice the test asked for; without it the list saved last would
        // stay in force.
        s.SetDefaultFilterPrint(defaultPrint);
        ASSERT_TRUE(s.Save());
    }
    void Open(SheetMode mode) {
        NewContext(mode);
        Enter(MakePrintingPage);
    }
    // Looked up as QAbstractButton so that one helper serves both push buttons and radio buttons.
    void Click(const char* name) { ClickButton(Find<QAbstractButton>(name)); }
    bool Enabled(const char* name) { return Find<QWidget>(name)->isEnabled(); }
    bool EditorShown() { return Find<QWidget>("editor")->isVisible(); }
    Lines Shown() {
        Lines lines;
        QListWidget* list = Find<QListWidget>("filters");
        for (int i = 0; i < list->count(); ++i)
            lines.push_back(list->item(i)->text().toStdString());
        return lines;
    }
    // Reads the context's record and not the widgets, so edits show up here only once the page has
    // handed them over.
    Lines Stored(int list) const {
        Lines lines;
        for (int i = 0; i < context_->settings.GetFilterCount(list); ++i)
            lines.push_back(context_->settings.GetFilter(list, i)->Text);
        return lines;
    }
    // Add, the two drop-downs and the text, as a person makes a filter.
    void Compose(int selector, int comparison, const QString& text) {
        // Add comes first because it opens the editor. In the drop-downs, selector 0 is "subject:"
        // and 1 is "from:"; comparison 0 is "includes", 1 "starts with" and 2 "is". Save is not
        // pressed, so a caller can also leave the page with the filter still pending.
        Click("add");
        Find<QComboBox>("selector")->setCurrentIndex(selector);
        Find<QComboBox>("comparison")->setCurrentIndex(comparison);
        Find<QLineEdit>("text")->setText(text);
    }
    void SelectLine(const std::string& text) {
        QListWidget* list = Find<QListWidget>("filters");
        const QList<QListWidgetItem*> found = list->findItems(QString::fromStdString(text), Qt::MatchExactly);
        // Exactly one match is needed, since a missing or doubled line would make the click below
        // ambiguous.
        ASSERT_EQ(found.size(), 1);
        // A line scrolled out of view has a rectangle outside the viewport, and the click would
        // miss it.
        list->scrollToItem(found.front());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.front()).center());
    }
};

}  // namespace

TEST_F(PrintingPageTest, SavedTextIsLowerWhileTheSummaryLineShowsItUpper) {
    Open(SheetMode::kWizard);
    EXPECT_FALSE(EditorShown());
    EXPECT_TRUE(Enabled("add"));
    EXPECT_FALSE(Enabled("remove"));
    Click("add");
    EXPECT_TRUE(EditorShown());
    EXPECT_FALSE(Enabled("add"));
    // Save stays off while the text is empty and comes on with the first input, as checked further
    // down.
    EXPECT_FALSE(Enabled("save"));
    EXPECT_EQ(Find<QComboBox>("selector")->currentText(), QStringLiteral("subject:"));
    EXPECT_EQ(Find<QComboBox>("comparison")->currentText(), QStringLiteral("includes"));
    // Ends in a blank, where the text will follow once it is typed.
    EXPECT_EQ(Find<QLineEdit>("summary")->text(), QStringLiteral(" when the subject: line includes "));

    Find<QComboBox>("selector")->setCurrentIndex(1);
    Find<QComboBox>("comparison")->setCurrentIndex(1);
    EXPECT_EQ(Find<QLineEdit>("summary")->text(), QStringLiteral(" when the from: line starts with "));
    Find<QLineEdit>("text")->setText(QStringLiteral("InVoice Äpfel"));
    EXPECT_TRUE(Enabled("save"));
    EXPECT_EQ(Find<QLineEdit>("summary")->text(), QStringLiteral(" when the from: line starts with INVOICE ÄPFEL"));

    Click("save");
    // Only A to Z change case: the filters are matched folding those alone.
    const std::string line = "from:\tstarts with\tinvoice Äpfel";
    EXPECT_EQ(Shown(), Lines{line});
    EXPECT_FALSE(EditorShown());
    EXPECT_TRUE(Enabled("add"));
    EXPECT_FALSE(Enabled("remove"));
    // The editor is emptied as it closes, so the next Add does not start from the old text.
    EXPECT_TRUE(Find<QLineEdit>("text")->text().isEmpty());
    EXPECT_TRUE(prompts_.shown.empty());

    EXPECT_TRUE(page_->OnKillActive());
    EXPECT_EQ(Stored(PrintList), Lines{line});
    EXPECT_EQ(context_->settings.GetDefaultFilterPrint(), 1);
}

TEST_F(PrintingPageTest, TextOfOnlyWhiteSpaceIsRefused) {
    for (const char* text : {"   ", " \t "}) {
        SCOPED_TRACE(testing::PrintToString(text));
        Open(SheetMode::kOptions);
        prompts_.shown.clear();
        Compose(0, 0, QString::fromLatin1(text));
        // Blanks count as input for the button; the refusal comes only when Save is clicked.
        EXPECT_TRUE(Enabled("save"));
        Click("save");
        ASSERT_EQ(prompts_.Captions(), Lines{"Filter Incomplete"});
        EXPECT_EQ(prompts_.shown[0].text,
                  "Please select one entry from each of the drop down lists, and type in the text to look for. "
                  "Text of all spaces is not acceptable for a filter.");
        EXPECT_EQ(prompts_.shown[0].icon, SheetPrompts::Icon::kExclamation);
        EXPECT_TRUE(Shown().empty());
        // The editor stays open with its text untouched, so the entry can be corrected instead of
        // typed again.
        EXPECT_TRUE(EditorShown());
        EXPECT_EQ(Find<QLineEdit>("text")->text(), QString::fromLatin1(text));
    }
}

TEST_F(PrintingPageTest, AFilterTypedButNotSavedIsAddedAsTyped) {
    Store(1, {"from:\tis\tboss@example.com"}, {});
    Open(SheetMode::kOptions);
    Compose(0, 2, QStringLiteral("Quarterly REPORT"));
    // Save was never clicked: leaving the page adds the pending filter itself and keeps its
    // capitals, where Save would have stored "quarterly report".
    EXPECT_TRUE(page_->OnKillActive());
    EXPECT_EQ(Stored(PrintList), (Lines{"from:\tis\tboss@example.com", "subject:\tis\tQuarterly REPORT"}));
    ASSERT_EQ(prompts_.Captions(), Lines{"Filter Summary"});
    // In the prompt each tab becomes a blank and each filter ends with a line break.
    EXPECT_EQ(prompts_.shown[0].text,
              "ALL messages will be printed except messages with:\n\nfrom: is boss@example.com\nsubject: is "
              "Quarterly REPORT\n");
}

TEST_F(PrintingPageTest, SwitchingReplacesOnlyTheChosenList) {
    const Lines printList = {"from:\tis\tboss@example.com"};
    Store(1, printList, {"subject:\tincludes\told"});
    Open(SheetMode::kOptions);
    EXPECT_EQ(Shown(), printList);
    Click("printOnly");
    EXPECT_EQ(Shown(), Lines{"subject:\tincludes\told"});
    // Saved as "new" and listed ahead of "old": the list is kept in alphabetical order, not in the
    // order of entry.
    Compose(0, 0, QStringLiteral("New"));
    Click("save");
    EXPECT_EQ(Shown(), (Lines{"subject:\tincludes\tnew", "subject:\tincludes\told"}));

    EXPECT_TRUE(page_->OnKillActive());
    EXPECT_EQ(context_->settings.GetDefaultFilterPrint(), 0);
    EXPECT_EQ(Stored(DontPrintList), (Lines{"subject:\tincludes\tnew", "subject:\tincludes\told"}));
    // The list that was not in force comes through the leave unchanged.
    EXPECT_EQ(Stored(PrintList), printList);

    // Back on the page, the print list returns with its radio button.
    page_->OnSetActive();
    EXPECT_TRUE(Find<QRadioButton>("printOnly")->isChecked());
    EXPECT_EQ(Shown(), (Lines{"subject:\tincludes\tnew", "subject:\tincludes\told"}));
    Click("printAll");
    EXPECT_EQ(Shown(), printList);
}

TEST_F(PrintingPageTest, ARemovedLineStaysGoneAcrossSwitches) {
    Store(0, {"from:\tis\tboss@example.com"}, {"subject:\tis\ta", "subject:\tis\tb", "subject:\tis\tc"});
    Open(SheetMode::kOptions);
    EXPECT_FALSE(Enabled("remove"));
    // Takes the middle one of three, so removing by a wrong position would show in what remains.
    SelectLine("subject:\tis\tb");
    EXPECT_TRUE(Enabled("remove"));
    Click("remove");
    EXPECT_EQ(Shown(), (Lines{"subject:\tis\ta", "subject:\tis\tc"}));
    // Switching away and back happens before the page is left, so the removal has to live in the
    // page's own copy of the list.
    Click("printAll");
    EXPECT_EQ(Shown(), Lines{"from:\tis\tboss@example.com"});
    Click("printOnly");
    EXPECT_EQ(Shown(), (Lines{"subject:\tis\ta", "subject:\tis\tc"}));
    EXPECT_TRUE(page_->OnKillActive());
    EXPECT_EQ(Stored(DontPrintList), (Lines{"subject:\tis\ta", "subject:\tis\tc"}));
    EXPECT_EQ(prompts_.Captions(), Lines{"Filter Summary"});
}

TEST_F(PrintingPageTest, WhenTheSummaryIsShown) {
    struct Case {
        const char* name;
        SheetMode mode;
        // A plain function pointer, so the lambdas capture nothing and are handed the fixture.
        // They call Click through a reference to the base class, which is why the fixture's
        // helpers are public.
        void (*act)(PrintingPageTest&);
        Lines captions;
    };
    // In the options sheet what counts is the state on leaving: switching there and back shows
    // nothing. An editor opened by Add and left empty does bring up the summary, though it adds no
    // filter.
    const Case cases[] = {
        {"options, nothing changed", SheetMode::kOptions, [](PrintingPageTest&) {}, {}},
        {"wizard, nothing changed", SheetMode::kWizard, [](PrintingPageTest&) {}, {"Filter Summary"}},
        {"options, the other radio button", SheetMode::kOptions, [](PrintingPageTest& t) { t.Click("printOnly"); },
         {"Filter Summary"}},
        {"options, radio buttons switched back", SheetMode::kOptions,
         [](PrintingPageTest& t) {
             t.Click("printOnly");
             t.Click("printAll");
         },
         {}},
        {"options, Add without a filter", SheetMode::kOptions, [](PrintingPageTest& t) { t.Click("add"); },
         {"Filter Summary"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lists hold a filter, because switching to an empty "printOnly" list would be
        // refused instead of summarised. Storing anew gives each case the same start.
        Store(1, {"from:\tis\tboss@example.com"}, {"subject:\tincludes\tx"});
        Open(c.mode);
        prompts_.shown.clear();
        c.act(*this);
        EXPECT_TRUE(page_->OnKillActive());
        EXPECT_EQ(prompts_.Captions(), c.captions);
    }
    // The wizard shows it every time the page is left.
    Open(SheetMode::kWizard);
    prompts_.shown.clear();
    EXPECT_TRUE(page_->OnKillActive());
    EXPECT_TRUE(page_->OnKillActive());
    EXPECT_EQ(prompts_.Captions(), (Lines{"Filter Summary", "Filter Summary"}));
}

TEST_F(PrintingPageTest, LeavingSaysWhatWillBePrinted) {
    struct Case {
        const char* name;
        int32_t choice;
        Lines filters;  // of the chosen list
        bool accepted;
        std::string caption;
        std::string text;
        SheetPrompts::Icon icon;
    };
    // The first case is stored out of order. The summary must list "ann" before "Zed", which a
    // plain byte comparison would reverse, and "from:" before "subject:".
    const Case cases[] = {
        {"all, with filters in alphabetical order",
         1,
         {"subject:\tincludes\turgent", "from:\tis\tZed@example.com", "from:\tis\tann@example.com"},
         true,
         "Filter Summary",
         "ALL messages will be printed except messages with:\n\nfrom: is ann@example.com\nfrom: is "
         "Zed@example.com\nsubject: includes urgent\n",
         SheetPrompts::Icon::kInformation},
        {"only, with filters", 0, {"subject:\tstarts with\tinvoice"}, true, "Filter Summary",
         "NO messages will be printed except messages with:\n\nsubject: starts with invoice\n",
         SheetPrompts::Icon::kInformation},
        {"all, without filters", 1, {}, true, "Filter Summary", kAllReceivedText, SheetPrompts::Icon::kInformation},
        {"only, without filters", 0, {}, false, "Invalid Filters", kNothingPrintedText,
         SheetPrompts::Icon::kExclamation},
    };
    for (SheetMode mode : {SheetMode::kWizard, SheetMode::kOptions}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == SheetMode::kWizard ? " (wizard)" : " (options)"));
            // Puts the filters in the list that belongs to the choice and leaves the other empty,
            // so a page reading the wrong one would be noticed.
            if (c.choice == 1)
                Store(1, c.filters, {});
            else
                Store(0, {}, c.filters);
            Open(mode);
            prompts_.shown.clear();
            EXPECT_EQ(page_->OnKillActive(), c.accepted);
            // Unchanged in the options sheet: only a refusal speaks.
            if (mode == SheetMode::kOptions && c.accepted) {
                EXPECT_TRUE(prompts_.shown.empty());
                continue;
            }
            // Stops before shown[0] is read if no box came up.
            ASSERT_EQ(prompts_.shown.size(), 1u);
            EXPECT_EQ(prompts_.shown[0].caption, c.caption);
            EXPECT_EQ(prompts_.shown[0].text, c.text);
            EXPECT_EQ(prompts_.shown[0].icon, c.icon);
        }
    }
}

TEST_F(PrintingPageTest, Screenshot) {
    Store(1, {"subject:\tincludes\turgent", "from:\tis\tboss@example.com", "subject:\tstarts with\tinvoice"}, {});
    Open(SheetMode::kWizard);
    SelectLine("subject:\tincludes\turgent");
    // Leaves the editor open on an unsaved filter, so the shot has a filled list and a filled
    // editor together.
    Compose(1, 1, QStringLiteral("Orders@Example.com"));
    EXPECT_FALSE(SavePageShot(*page_, "settings_printing_page.png").empty());
}
