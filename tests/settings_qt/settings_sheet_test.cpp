// The two sheets as a whole: their pages, Back, Cancel, OK and Finish, and
// what ends up in the store.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWizard>

#include "app/settings/qt/settings_sheet.h"
#include "platform/registry/registry.h"
#include "tests/settings_qt/scripted_prompts.h"
#include "tests/settings_qt/sheet_fakes.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_output.h"

namespace {

// The cancel test compares the whole prompt with this, line breaks included, so a changed wording
// in the dialog has to be changed here as well.
const char* const kNotInstalled =
    "The program is not yet fully installed. You will not be able to run it until you complete the install "
    "process.\n\nCancel the installation anyway?";

// googletest builds a new fixture for each test, so prompts, fakes and the ended_ count start
// afresh. home_ is declared first, which means it exists before the other members and is destroyed
// after them.
class SettingsSheetTest : public testing::Test {
protected:
    // Completes the fake dial-up line and POP3 server with answers for printers, import and
    // program end. The endProgram callback holds this, so a sheet made with these services must
    // not outlive the fixture.
    SheetServices Services() {
        SheetServices services = FakeServices(line_, server_);
        services.defaultPrinter = [](std::string& name) {
            name = "Office";
            return 1;
        };
        services.printers = [](std::vector<PrinterChoice>& printers) {
            printers = {{"Office", false}, {"Lab", true}};
            return 1;
        };
        // Leaves its three strings as they are, so the import brings nothing into a page.
        services.importAccount = [](std::string&, std::string&, std::string&) {};
        services.endProgram = [this] { ++ended_; };
        return services;
    }
    // Uses show() and not a modal exec(), so control comes back and the test can press the buttons
    // itself. Pressing OK or Finish only ends the dialog; a test that wants the outcome carried
    // out has to call Close() with the dialog's result afterwards.
    std::unique_ptr<SettingsSheet> Open(SheetMode mode) {
        auto sheet = std::make_unique<SettingsSheet>(mode, Services(), prompts_);
        sheet->Dialog()->show();
        QApplication::processEvents();
        return sheet;
    }
    // Opens the key anew on each call, so the answer reflects the store at that moment and not a
    // sheet's copy of the settings.
    static bool KeyStored() {
        platform::RegistryKey key;
        return key.Open(platform::HKEY_LOCAL_MACHINE, kSettingsKey);
    }
    // Saves the grabbed sheet for a person to look at.
    static void Shot(QWidget* dialog, const std::string& name) {
        // A page change just made is painted only once its events have run; without this the
        // picture could show the page before.
        QApplication::processEvents();
        const std::filesystem::path path = TestOutputFolder() / ("setup-" + name + ".png");
        EXPECT_TRUE(dialog->grab().save(QString::fromStdString(path.string()))) << path;
    }
    // The tab of the options sheet that holds the start at login box.
    static QCheckBox* StartAtLoginBox(QWidget* dialog) {
        // Looks the tab up by its caption, so the order of the tabs may change without breaking
        // the callers. It clicks the tab bar as a user would, which means the page being left can
        // still refuse; the check after the loop catches that. The box is then sought only inside
        // the page now showing.
        auto* tabs = Child<QTabWidget>(dialog, "tabs");
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == "Connection")
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "Connection");
        return Child<QCheckBox>(tabs->currentWidget(), "loadAtStartup");
    }
    // Tests take the existence of this file as the sign that start at login is on.
    std::filesystem::path LoginEntry() const { return home_.Config() / "autostart" / "vellumo.desktop"; }
    // The login entry has to start the program that wrote it, which here is the test binary
    // itself. Linux gives its path as the target of this link.
    static std::string Self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }
    // Turns a title into part of a file name: "Select Printer" becomes "select-printer". Each
    // character is cut to one char, so titles are expected to be plain ASCII.
    static std::string Slug(const QString& title) {
        std::string slug;
        for (QChar c : title.toLower())
            slug += c.isLetterOrNumber() ? static_cast<char>(c.unicode()) : '-';
        return slug;
    }
    // Searches all descendants, not just direct children. A missing widget fails the test under
    // its name, but EXPECT does not leave the function, so null is still returned.
    template <class T>
    static T* Child(QWidget* dialog, const char* name) {
        T* child = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    TempHome home_;
    ScriptedPrompts prompts_;
    std::shared_ptr<FakeLine> line_ = std::make_shared<FakeLine>();
    std::shared_ptr<FakeServer> server_ = std::make_shared<FakeServer>();
    int ended_ = 0;
};

}  // namespace

TEST_F(SettingsSheetTest, TheTwoSheetsTheirCaptionsAndPages) {
    {
        // The wizard has a block of its own so that it is gone before the options sheet is opened.
        auto wizard = Open(SheetMode::kWizard);
        EXPECT_EQ(wizard->Dialog()->windowTitle(), "Vellumo Setup Wizard");
        QStringList titles;
        for (SheetPage* page : wizard->Pages())
            titles << page->Title();
        // The position in this list is also the page number the other tests use with currentId():
        // Connection is 1, Server Info 2 and Setup Complete 7.
        EXPECT_EQ(titles, QStringList({"Vellumo Setup Wizard", "Connection", "Server Info", "Message Folder", "Printing",
                                       "EMail Program Compatibility", "Select Printer", "Setup Complete"}));
        // The first page has no Back.
        EXPECT_FALSE(static_cast<QWizard*>(wizard->Dialog())->button(QWizard::BackButton)->isVisible());
        // The cast holds only in wizard mode. A button counts as visible only when its window is
        // shown too, which Open() has seen to.
        EXPECT_TRUE(static_cast<QWizard*>(wizard->Dialog())->button(QWizard::NextButton)->isVisible());
    }
    auto options = Open(SheetMode::kOptions);
    EXPECT_EQ(options->Dialog()->windowTitle(), "Vellumo Options");
    EXPECT_FALSE(options->Dialog()->windowIcon().isNull());
    auto* tabs = Child<QTabWidget>(options->Dialog(), "tabs");
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    // Shares the middle pages with the wizard but in another order, so numbers do not carry over:
    // Message Folder is page 3 of the wizard and tab 1 here.
    EXPECT_EQ(texts, QStringList({"About", "Message Folder", "Printing", "EMail Program Compatibility",
                                  "Select Printer", "Connection", "Server Info"}));
    EXPECT_EQ(tabs->currentIndex(), 0);
    auto* buttons = options->Dialog()->findChild<QDialogButtonBox*>();
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
}

TEST_F(SettingsSheetTest, TheWizardPresetsWhatANewStationNeeds) {
    // Each value stored here differs from the one the wizard is to preset, so a preset that was
    // left out would show as the stored value below.
    Settings stored;
    stored.SetUseDefaultPrinter(0);
    stored.SetLoadAtStartup(0);
    stored.SetDeleteOffServer(2);
    stored.SetDefaultFilterPrint(0);
    stored.SetPOPPort(1100);
    stored.SetSMTPPort(587);
    stored.SetPOPSecurity("starttls");
    stored.SetSMTPSecurity("none");
    stored.SetGoOffline(1);
    ASSERT_TRUE(stored.Save());
    // Built without being shown, because the presets are already in the context once the
    // constructor returns.
    SettingsSheet wizard(SheetMode::kWizard, Services(), prompts_);
    const Settings& s = wizard.Context().settings;
    EXPECT_EQ(s.GetUseDefaultPrinter(), 1);
    EXPECT_EQ(s.GetLoadAtStartup(), 1);
    EXPECT_EQ(s.GetDeleteOffServer(), 0);
    EXPECT_EQ(s.GetDefaultFilterPrint(), 1);
    EXPECT_EQ(s.GetPOPPort(), 995);
    EXPECT_EQ(s.GetSMTPPort(), 465);
    EXPECT_EQ(s.GetPOPSecurity(), "tls");
    EXPECT_EQ(s.GetSMTPSecurity(), "tls");
    EXPECT_EQ(s.GetGoOffline(), 0);
    // The options sheet edits what is stored.
    SettingsSheet options(SheetMode::kOptions, Services(), prompts_);
    // Reading 1100 and 587 back also proves that the wizard's presets stayed in its own copy and
    // were not written to the store.
    const Settings& o = options.Context().settings;
    EXPECT_EQ(o.GetPOPPort(), 1100);
    EXPECT_EQ(o.GetSMTPPort(), 587);
    EXPECT_EQ(o.GetPOPSecurity(), "starttls");
    EXPECT_EQ(o.GetSMTPSecurity(), "none");
}

TEST_F(SettingsSheetTest, CancellingTheWizardAsksAndYesRemovesTheSettingsAndEndsTheProgram) {
    // Saves plain defaults so that there is a key for the cancelled wizard to remove.
    ASSERT_TRUE(Settings().Save());
    ASSERT_TRUE(KeyStored());
    auto wizard = Open(SheetMode::kWizard);
    auto* qwizard = static_cast<QWizard*>(wizard->Dialog());
    qwizard->button(QWizard::NextButton)->click();
    ASSERT_EQ(qwizard->currentId(), 1);

    // First the question is answered with no: the wizard must stay on its page, with the key kept
    // and the program running.
    prompts_.answers = {false};
    qwizard->button(QWizard::CancelButton)->click();
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].caption, "Program not installed!");
    EXPECT_EQ(prompts_.shown[0].text, kNotInstalled);
    EXPECT_TRUE(prompts_.shown[0].question);
    EXPECT_TRUE(qwizard->isVisible());
    EXPECT_EQ(qwizard->currentId(), 1);
    EXPECT_TRUE(KeyStored());
    EXPECT_EQ(ended_, 0);

    // Now yes. The key has to be gone as soon as the click returns, before Close() is called.
    prompts_.answers = {true};
    qwizard->button(QWizard::CancelButton)->click();
    EXPECT_EQ(ended_, 1);
    EXPECT_FALSE(KeyStored());
    EXPECT_FALSE(qwizard->isVisible());
    // Close() after a cancelled wizard reports success and must not write the settings again,
    // which would bring the removed key back.
    EXPECT_TRUE(wizard->Close(qwizard->result()));
    EXPECT_FALSE(KeyStored());
}

TEST_F(SettingsSheetTest, TheOptionsSheetSavesOnOkAndNothingOnCancel) {
    Settings stored;
    stored.SetDeleteOffServer(1);
    ASSERT_TRUE(stored.Save());
    // Cancel has to come first: it must leave the stored 1 alone, and only then may OK turn it
    // into 2. The other way round, Cancel would find a 2 already stored.
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        auto options = Open(SheetMode::kOptions);
        // Changes the sheet's working copy directly, so the test depends on no particular widget.
        options->Context().settings.SetDeleteOffServer(2);
        auto* buttons = options->Dialog()->findChild<QDialogButtonBox*>();
        buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        EXPECT_FALSE(options->Dialog()->isVisible());
        // Close() returns true for Cancel as well, since having nothing to save is not a failure.
        EXPECT_TRUE(options->Close(options->Dialog()->result()));
        // A new Settings object reads the store, so this sees what was really saved.
        EXPECT_EQ(Settings().GetDeleteOffServer(), ok ? 2 : 1);
        EXPECT_TRUE(prompts_.shown.empty());  // no question in the options sheet
    }
}

TEST_F(SettingsSheetTest, BackLeavesServerInfoUncheckedButChecksTheConnection) {
    // An entry in the phone book makes the fake session report one, and that leads the Connection
    // page to propose dialling.
    line_->book = {"Modem"};
    auto wizard = Open(SheetMode::kWizard);
    auto* qwizard = static_cast<QWizard*>(wizard->Dialog());
    qwizard->button(QWizard::NextButton)->click();  // to Connection, dialling proposed
    ASSERT_EQ(qwizard->currentId(), 1);
    qwizard->button(QWizard::NextButton)->click();  // dials
    ASSERT_EQ(qwizard->currentId(), 2);
    // One dial so far, made on leaving Connection. The count goes to 2 below when Back leaves the
    // same page.
    EXPECT_EQ(line_->calls.size(), 1u);

    // Every field of Server Info is empty, and Back still goes back.
    prompts_.shown.clear();
    qwizard->button(QWizard::BackButton)->click();
    EXPECT_EQ(qwizard->currentId(), 1);
    EXPECT_TRUE(prompts_.shown.empty());

    // Back from Connection runs its leave, dial test included.
    qwizard->button(QWizard::BackButton)->click();
    EXPECT_EQ(qwizard->currentId(), 0);
    EXPECT_EQ(line_->calls.size(), 2u);
    EXPECT_EQ(prompts_.Captions(), std::vector<std::string>{"Ready To Connect To The Internet"});

    // A refused leave keeps Back from going.
    qwizard->button(QWizard::NextButton)->click();
    // From here the fake refuses any call that is not direct, so the dial test run by Back fails
    // and the wizard stays on page 1.
    line_->online = false;
    qwizard->button(QWizard::BackButton)->click();
    EXPECT_EQ(qwizard->currentId(), 1);
    EXPECT_EQ(prompts_.Captions().back(), "Unable to Connect");
}

// The whole wizard as a new user goes through it, each page saved as a
// picture; Finish stores the account and setup is done.
TEST_F(SettingsSheetTest, ANewUserGoesThroughTheWizardAndIsSetUp) {
    auto wizard = Open(SheetMode::kWizard);
    auto* qwizard = static_cast<QWizard*>(wizard->Dialog());
    // This folder does not exist yet, so leaving the Message Folder page asks whether to create
    // it. That is the one question the scripted answer below is for.
    const std::string folder = (home_.Root() / "Messages").string();
    prompts_.answers = {true};  // create the folder
    for (int page = 0; page < 8; ++page) {
        // Checked at the top of each round, this confirms that the Next of the round before was
        // not refused. The caption of the last prompt then tells why a page would not let go.
        ASSERT_EQ(qwizard->currentId(), page) << prompts_.Captions().back();
        Shot(qwizard, "wizard-" + std::to_string(page + 1) + "-" + Slug(wizard->Pages()[page]->Title()));
        QWidget* current = qwizard->currentPage();
        switch (page) {
        // Server Info is the page that cannot be left empty; its fields are filled just before
        // Next, which runs the login test against the fake server.
        case 2:
            Child<QLineEdit>(current, "popServer")->setText(QStringLiteral("pop.example.org"));
            Child<QLineEdit>(current, "smtpServer")->setText(QStringLiteral("smtp.example.org"));
            Child<QLineEdit>(current, "userName")->setText(QStringLiteral("ann"));
            Child<QLineEdit>(current, "password")->setText(QStringLiteral("secret"));
            Child<QLineEdit>(current, "address")->setText(QStringLiteral("ann@example.org"));
            break;
        case 3:
            Child<QLineEdit>(current, "folder")->setText(QString::fromStdString(folder));
            break;
        default:
            break;
        }
        // Pages 0 to 6 go on with Next. Page 7 is the last, where only Finish is left and Back is
        // hidden.
        if (page < 7) {
            qwizard->button(QWizard::NextButton)->click();
        } else {
            EXPECT_FALSE(qwizard->button(QWizard::BackButton)->isVisible());
            EXPECT_EQ(qwizard->button(QWizard::FinishButton)->text(), "Finish");
            qwizard->button(QWizard::FinishButton)->click();
        }
    }
    EXPECT_FALSE(qwizard->isVisible());
    EXPECT_EQ(qwizard->result(), QDialog::Accepted);
    // The account is looked for in the store only after Close(), which acts on the accepted
    // result.
    EXPECT_TRUE(wizard->Close(qwizard->result()));
    EXPECT_TRUE(IsAccountSetUp());
    const Settings s;
    EXPECT_EQ(s.GetPOPServer(), "pop.example.org");
    EXPECT_EQ(s.GetPOPPassword(), "secret");
    EXPECT_EQ(s.GetFaxList(), folder);
    EXPECT_EQ(s.GetLoadAtStartup(), 1);
    // The wizard sets start at login without asking, and Finish makes it so.
    EXPECT_EQ(qwizard->findChild<QCheckBox*>(QStringLiteral("loadAtStartup")), nullptr);
    // The line breaks on both sides make this match a whole Exec line, so a longer path or added
    // arguments would fail.
    EXPECT_NE(ReadFileBytes(LoginEntry()).find("\nExec=" + Self() + "\n"), std::string::npos);
    EXPECT_EQ(s.GetUseDefaultPrinter(), 1);
    EXPECT_EQ(s.GetPOPPort(), 995);
    EXPECT_EQ(s.GetPOPSecurity(), "tls");
    EXPECT_EQ(s.GetSMTPPort(), 465);
    EXPECT_EQ(s.GetSMTPSecurity(), "tls");
    // Going forward once through Server Info must log in exactly once, and with the preset port
    // 995.
    ASSERT_EQ(server_->logins.size(), 1u);
    EXPECT_EQ(server_->logins[0].port, 995);
}

// Every tab of the options sheet over a stored account, each as a picture;
// a refused leave keeps its tab.
TEST_F(SettingsSheetTest, TheOptionsTabsAndARefusedLeave) {
    Settings stored;
    stored.SetPOPServer("pop.example.org");
    stored.SetSMTPServer("smtp.example.org");
    stored.SetPOPUserName("ann");
    stored.SetPOPPassword("secret");
    // The temporary home exists already, so the folder page can be left without a question about
    // creating it.
    stored.SetFaxList((home_.Root()).string().c_str());
    ASSERT_TRUE(stored.Save());
    auto options = Open(SheetMode::kOptions);
    auto* tabs = Child<QTabWidget>(options->Dialog(), "tabs");
    for (int i = 0; i < tabs->count(); ++i) {
        // A click on each tab leaves the one before it, so this also proves that every page but
        // the last accepts the stored account. For tab 0 the click changes nothing, as it is
        // already showing.
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        ASSERT_EQ(tabs->currentIndex(), i) << (prompts_.shown.empty() ? "" : prompts_.shown.back().caption);
        Shot(options->Dialog(), "options-" + std::to_string(i + 1) + "-" + Slug(tabs->tabText(i)));
    }

    // An emptied folder field refuses the leave: the tab stays, by mouse and
    // by keyboard.
    tabs->setCurrentIndex(1);
    Child<QLineEdit>(tabs->currentWidget(), "folder")->clear();
    // Forgets earlier prompts, so the list compared below holds just the two refusals that follow.
    prompts_.shown.clear();
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(2).center());
    EXPECT_EQ(tabs->currentIndex(), 1);
    // A change of index stands in for the keyboard. It bypasses the mouse click on the tab bar, so
    // the refusal has to work for both ways of changing tabs.
    tabs->setCurrentIndex(3);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(prompts_.Captions(),
              (std::vector<std::string>{"Unable to create Fax Folder", "Unable to create Fax Folder"}));
    // And so does OK.
    options->Dialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_TRUE(options->Dialog()->isVisible());
}

TEST_F(SettingsSheetTest, ASecondRequestWhileASheetIsOpenOpensNothing) {
    // Stays -1 if the timer never fires, which the last check then tells apart from a wrong number
    // of dialogs.
    int dialogsDuringSecond = -1;
    // The outer ShowSettingsSheet call blocks in its own event loop, and the timer fires inside
    // that loop while the first sheet is open.
    QTimer::singleShot(0, [&] {
        ShowSettingsSheet(nullptr, SheetMode::kOptions);  // returns at once
        dialogsDuringSecond = 0;
        // Counts visible top-level dialogs. One is the first sheet; a second sheet would make it
        // 2.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("QDialog"))
                ++dialogsDuringSecond;
        // Closes the first sheet so that the outer call returns; without this the test would wait
        // forever.
        if (QWidget* sheet = QApplication::activeModalWidget())
            static_cast<QDialog*>(sheet)->reject();
    });
    ShowSettingsSheet(nullptr, SheetMode::kOptions);
    EXPECT_EQ(dialogsDuringSecond, 1);
}

// A store that cannot be written is reported, never passed over as saved.
TEST_F(SettingsSheetTest, ASaveThatFailsIsReported) {
    // Puts a folder where the store keeps its file, so that writing the file fails even for a user
    // with full rights.
    std::filesystem::create_directories(platform::RegistryStorePath(platform::HKEY_LOCAL_MACHINE));
    auto options = Open(SheetMode::kOptions);
    options->Dialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    // Here Close() must return false, as the settings themselves were not saved.
    EXPECT_FALSE(options->Close(options->Dialog()->result()));
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].caption, "Settings Not Saved");
    EXPECT_NE(prompts_.shown[0].text.find("is a directory"), std::string::npos) << prompts_.shown[0].text;
}

// The box on the Connection tab decides, on OK, whether the login entry is
// there; Cancel changes nothing.
TEST_F(SettingsSheetTest, StartAtLoginOnOkWritesOrRemovesTheLoginEntry) {
    struct Step {
        const char* name;
        bool tick;
        bool ok;
        bool entry;  // there afterwards
    };
    // Each step starts from what the one before left, so the order matters. The first writes the
    // entry, the second must leave it, the third removes it and the fourth must not bring it back.
    const Step steps[] = {
        {"ticked and OK", true, true, true},
        {"unticked and cancelled", false, false, true},
        {"unticked and OK", false, true, false},
        {"ticked and cancelled", true, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        auto options = Open(SheetMode::kOptions);
        QCheckBox* box = StartAtLoginBox(options->Dialog());
        ASSERT_NE(box, nullptr);
        // The box has to open in the state the last step left on disk, also after a cancelled
        // change.
        EXPECT_EQ(box->isChecked(), std::filesystem::exists(LoginEntry()));
        box->setChecked(step.tick);
        auto* buttons = options->Dialog()->findChild<QDialogButtonBox*>();
        buttons->button(step.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        EXPECT_TRUE(options->Close(options->Dialog()->result()));
        EXPECT_TRUE(prompts_.shown.empty());
        EXPECT_EQ(Settings().GetLoadAtStartup(), step.entry ? 1 : 0);
        // An ASSERT, because the later steps and the reading of the file below rest on this state.
        ASSERT_EQ(std::filesystem::exists(LoginEntry()), step.entry);
        if (step.entry) {
            EXPECT_NE(ReadFileBytes(LoginEntry()).find("\nExec=" + Self() + "\n"), std::string::npos);
        }
    }
}

TEST_F(SettingsSheetTest, ALoginEntryThatCannotBeWrittenIsToldAndTheSettingsStaySaved) {
    // With a plain file named autostart in the way, the folder for the login entry cannot be made.
    WriteFileBytes(home_.Config() / "autostart", "a file where the folder goes");
    auto options = Open(SheetMode::kOptions);
    StartAtLoginBox(options->Dialog())->setChecked(true);
    options->Dialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    // True even though the login entry failed, since the settings were saved. The trouble is told
    // in a prompt and not through the return value.
    EXPECT_TRUE(options->Close(options->Dialog()->result()));
    ASSERT_EQ(prompts_.shown.size(), 1u);
    EXPECT_EQ(prompts_.shown[0].caption, "Start at Login Not Changed");
    EXPECT_EQ(prompts_.shown[0].icon, SheetPrompts::Icon::kExclamation);
    EXPECT_FALSE(prompts_.shown[0].question);
    const std::string& text = prompts_.shown[0].text;
    EXPECT_TRUE(text.starts_with("The settings were saved, but Vellumo could not change whether it starts when you "
                                 "log in:\n\n"))
        << text;
    EXPECT_NE(text.find((home_.Config() / "autostart").string() + " is not a folder"), std::string::npos) << text;
    // The wish to start at login stays stored although no entry could be written for it.
    EXPECT_EQ(Settings().GetLoadAtStartup(), 1);
    // The file in the way must not be deleted or overwritten to make room for the folder.
    EXPECT_EQ(ReadFileBytes(home_.Config() / "autostart"), "a file where the folder goes");
}
