/*
 * Drives the printer page through its widgets and checks what it shows and what it writes to the
 * settings record. A test describes the machine's queues in a shared fake, and Open installs
 * services that read that fake before the page is entered. Clicks then change the page, and
 * OnKillActive either accepts it and stores the choice or refuses it with a recorded prompt. A
 * default printer must be named before Open, because Open decides there whether to install the
 * service that reports it.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/qt/printer_page.h"
#include "app/settings/qt/sheet_pages.h"
#include "tests/settings_qt/page_test_util.h"
#include "tests/settings_qt/scripted_prompts.h"
#include "tests/support/temp_home.h"

namespace {

// The machine's queues as the page is told of them.
struct FakeQueues {
    std::optional<std::string> defaultPrinter;  // none when unset
    std::vector<PrinterChoice> queues;
    // When false the service returns 0 and leaves the caller's list alone. That differs from an
    // empty queues vector, which is a successful answer listing nothing.
    bool answers = true;  // false: the printing system cannot be asked
};

class PrinterPageTest : public PageTest {
protected:
    void Open(int32_t useDefault, const char* printer) {
        NewContext();
        context_->settings.SetUseDefaultPrinter(useDefault);
        context_->settings.SetPrinter(printer);
        // The lambdas hold their own share of the fake, so they don't depend on the fixture
        // pointer, and a later change to its fields is still seen by an open page.
        auto machine = machine_;
        // Tested once, at Open. The lambda dereferences the optional on each call, so the name
        // must not be reset while this context is in use.
        if (machine->defaultPrinter)
            context_->services.defaultPrinter = [machine](std::string& name) {
                name = *machine->defaultPrinter;
                return int32_t{1};
            };
        context_->services.printers = [machine](std::vector<PrinterChoice>& printers) {
            if (!machine->answers)
                return int32_t{0};
            printers = machine->queues;
            return int32_t{1};
        };
        // Comes last: the page has to find the record and both services already in place when it
        // is entered.
        Enter(MakePrinterPage);
    }
    QRadioButton* Radio(const char* name) { return page_->findChild<QRadioButton*>(QString::fromLatin1(name)); }
    QLineEdit* Line(const char* name) { return page_->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QListWidget* List() { return page_->findChild<QListWidget*>(QStringLiteral("printers")); }
    // Gives null when the name is absent and also when two queues share it, so callers check
    // before they dereference.
    QListWidgetItem* Item(const char* name) {
        const QList<QListWidgetItem*> found = List()->findItems(QString::fromLatin1(name), Qt::MatchExactly);
        return found.size() == 1 ? found.front() : nullptr;
    }
    void ClickItem(const char* name) {
        QListWidgetItem* item = Item(name);
        // A failed ASSERT leaves this helper only; the calling test runs on.
        ASSERT_NE(item, nullptr);
        // Item rectangles are in the viewport's coordinates, so the click goes to the viewport and
        // not to the list widget itself.
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, List()->visualItemRect(item).center());
    }

    std::shared_ptr<FakeQueues> machine_ = std::make_shared<FakeQueues>();
};

}  // namespace

TEST_F(PrinterPageTest, WithoutADefaultPrinterAQueueMustBeChosen) {
    machine_->queues = {{"Office", false}};
    // Both stored choices must end alike: with no default printer, even a stored 1 is turned into
    // the specific choice.
    for (int32_t useDefault : {1, 0}) {
        SCOPED_TRACE(useDefault);
        prompts_.shown.clear();
        Open(useDefault, "");
        EXPECT_FALSE(Radio("useDefault")->isEnabled());
        EXPECT_TRUE(Radio("useSpecific")->isChecked());
        // Checked before the page is left, so for the round that stored 1 the record was already
        // corrected on entering.
        EXPECT_EQ(context_->settings.GetUseDefaultPrinter(), 0);
        EXPECT_TRUE(List()->isVisible());
        EXPECT_FALSE(page_->OnKillActive());
        ASSERT_EQ(prompts_.Captions(), std::vector<std::string>{"Printer not selected"});
        EXPECT_EQ(prompts_.shown[0].text, "To use a specific printer you must select one first.");
        EXPECT_EQ(prompts_.shown[0].icon, SheetPrompts::Icon::kExclamation);
    }
    // Goes on with the page of the last round, showing that a refused page can still be completed
    // and left.
    ClickItem("Office");
    EXPECT_TRUE(page_->OnKillActive());
    EXPECT_EQ(context_->settings.GetPrinter(), "Office");
}

TEST_F(PrinterPageTest, EachQueueGetsThePictureOfItsKind) {
    // The second member is a flag that changes the picture. The cases below expect 193 for a plain
    // queue and 196 for a flagged one, or 195 and 197 when that queue is the default printer. With
    // "front desk" only the second queue goes from 193 to 195, so the name is compared without
    // regard to case.
    machine_->queues = {{"Office", false}, {"Front Desk", false}, {"Remote", true}, {"Plotter", true}};
    struct Case {
        const char* defaultPrinter;
        std::vector<uint32_t> icons;  // in the order of the queues
    };
    const Case cases[] = {
        {"front desk", {193, 195, 196, 196}},
        {"PLOTTER", {193, 193, 196, 197}},
        {"Front", {193, 193, 196, 196}},  // a beginning is not the name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defaultPrinter);
        machine_->defaultPrinter = c.defaultPrinter;
        Open(0, "");
        // Stops here on a wrong count, since item(i) is null past the end and the loop
        // dereferences it.
        ASSERT_EQ(List()->count(), 4);
        for (int i = 0; i < 4; ++i) {
            QListWidgetItem* item = List()->item(i);
            EXPECT_EQ(item->text().toStdString(), machine_->queues[i].name);
            EXPECT_EQ(item->data(PrinterPage::kIconIdRole).toUInt(), c.icons[i]) << machine_->queues[i].name;
            EXPECT_FALSE(item->icon().isNull());
        }
    }
    EXPECT_EQ(List()->viewMode(), QListView::IconMode);
    EXPECT_EQ(List()->iconSize(), QSize(32, 32));
}

TEST_F(PrinterPageTest, TheStoredQueueIsChosenWhateverItsCase) {
    machine_->defaultPrinter = "Front Desk";
    machine_->queues = {{"Front Desk", false}, {"Office Laser", true}};
    // Stored in lower case on purpose: the line below shows the queue's own spelling, and leaving
    // the page writes that spelling back to the record.
    Open(0, "office laser");
    ASSERT_NE(Item("Office Laser"), nullptr);
    EXPECT_TRUE(Item("Office Laser")->isSelected());
    EXPECT_EQ(List()->currentItem(), Item("Office Laser"));
    EXPECT_TRUE(Radio("useSpecific")->isChecked());
    EXPECT_TRUE(Radio("useDefault")->isEnabled());
    EXPECT_EQ(Line("printerName")->text(), QStringLiteral("Office Laser"));
    EXPECT_TRUE(Line("defaultName")->text().isEmpty());
    EXPECT_TRUE(page_->OnKillActive());
    EXPECT_EQ(context_->settings.GetPrinter(), "Office Laser");
    EXPECT_EQ(context_->settings.GetUseDefaultPrinter(), 0);
}

TEST_F(PrinterPageTest, TheDefaultPrinterStoresNoName) {
    machine_->defaultPrinter = "Front Desk";
    machine_->queues = {{"Front Desk", false}, {"Office", false}};
    Open(0, "Office");
    ClickButton(Radio("useDefault"));
    EXPECT_FALSE(List()->isVisible());
    EXPECT_TRUE(Line("printerName")->text().isEmpty());
    EXPECT_EQ(Line("defaultName")->text(), QStringLiteral("Front Desk"));
    EXPECT_TRUE(page_->OnKillActive());
    EXPECT_EQ(context_->settings.GetUseDefaultPrinter(), 1);
    // The stored "Office" is emptied, not merely ignored while the default printer is in force.
    EXPECT_EQ(context_->settings.GetPrinter(), "");
    EXPECT_TRUE(prompts_.shown.empty());

    // Entering with the default printer chosen shows it the same way; the
    // other button brings back the stored queue and the list.
    context_->settings.SetPrinter("Office");
    // Enters the same page again, which makes it read the name just put back into the record.
    page_->OnSetActive();
    EXPECT_TRUE(Radio("useDefault")->isChecked());
    EXPECT_FALSE(List()->isVisible());
    EXPECT_EQ(Line("defaultName")->text(), QStringLiteral("Front Desk"));
    EXPECT_TRUE(Line("printerName")->text().isEmpty());
    ClickButton(Radio("useSpecific"));
    EXPECT_TRUE(List()->isVisible());
    EXPECT_EQ(Line("printerName")->text(), QStringLiteral("Office"));
    EXPECT_TRUE(Line("defaultName")->text().isEmpty());
}

TEST_F(PrinterPageTest, SelectingAQueueFillsTheSecondLine) {
    machine_->defaultPrinter = "Front Desk";
    machine_->queues = {{"Front Desk", false}, {"Office", false}, {"Remote", true}};
    Open(0, "Office");
    ClickItem("Remote");
    EXPECT_EQ(Line("printerName")->text(), QStringLiteral("Remote"));
    // Drops the selection without choosing another queue; the line has to follow the selection and
    // go blank.
    List()->clearSelection();
    EXPECT_TRUE(Line("printerName")->text().isEmpty());
    ClickItem("Front Desk");
    EXPECT_EQ(Line("printerName")->text(), QStringLiteral("Front Desk"));
    EXPECT_TRUE(page_->OnKillActive());
    EXPECT_EQ(context_->settings.GetPrinter(), "Front Desk");
    EXPECT_EQ(context_->settings.GetUseDefaultPrinter(), 0);
}

TEST_F(PrinterPageTest, AStoredQueueThatIsGone) {
    machine_->defaultPrinter = "Front Desk";
    machine_->queues = {{"Front Desk", false}};
    // Listed queues without it: chosen anew.
    Open(0, "Retired");
    // The system answered and "Retired" is not among its queues, so the name is dropped and
    // leaving is refused until a queue is chosen.
    EXPECT_TRUE(Line("printerName")->text().isEmpty());
    EXPECT_FALSE(page_->OnKillActive());
    // The printing system could not be asked: the stored name stands.
    machine_->answers = false;
    Open(0, "Retired");
    EXPECT_EQ(List()->count(), 0);
    EXPECT_EQ(Line("printerName")->text(), QStringLiteral("Retired"));
    // Only the queue list fails to answer; the default printer service still does, so that choice
    // stays open.
    EXPECT_TRUE(Radio("useDefault")->isEnabled());
    EXPECT_TRUE(page_->OnKillActive());
    EXPECT_EQ(context_->settings.GetPrinter(), "Retired");
}

TEST_F(PrinterPageTest, Screenshot) {
    machine_->defaultPrinter = "Front Desk";
    // Short and long names, flagged and unflagged, put differing captions and pictures into one
    // shot.
    machine_->queues = {{"Front Desk", false},
                        {"Office Laser", false},
                        {"Colour Printer on the Second Floor", true},
                        {"Remote", true}};
    Open(0, "Office Laser");
    EXPECT_FALSE(SavePageShot(*page_, "settings_printer_page.png").empty());
}
