/*
 * Checks the settings page that picks the folder for messages. Entering proposes a path from the
 * environment or shows the stored one; leaving through OnKillActive checks what was typed, asks
 * before creating a missing folder, and either stores the path or refuses with a message. The
 * environment and the stored settings must be in place before Open, since the page fills its field
 * on entering. Answers and browse picks come from the scripted prompts, and real folders are made
 * below the temporary root.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <memory>

#include "app/core/file_util.h"
#include "app/settings/qt/sheet_pages.h"
#include "tests/settings_qt/page_test_util.h"
#include "tests/settings_qt/scripted_prompts.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_util.h"

namespace fs = std::filesystem;

namespace {

// The captions tell the two boxes apart: "Folder Not Found" is the yes/no question, this one the
// refusal. Their order in a case's list is the order in which they must appear.
const char* const kUnableCaption = "Unable to create Fax Folder";
const char* const kUnableText = "Unable to find or create the Fax Folder you selected. Select another location.";
const char* const kNotFoundCaption = "Folder Not Found";

class FolderPageTest : public PageTest {
protected:
    void Open() {
        NewContext();
        Enter(MakeFolderPage);
    }
    QLineEdit* Field() { return page_->findChild<QLineEdit*>(QStringLiteral("folder")); }
    std::string Root() const { return home_.Root().string(); }
};

}  // namespace

// An absolute XDG_DATA_HOME is used as it stands, capitals and spaces included. When it is unset
// or relative, the path falls back to .local/share below HOME, as the XDG base directory rules
// ask.
TEST_F(FolderPageTest, ProposesTheDataFolderWithItsCaseKept) {
    struct Case {
        const char* name;
        std::optional<std::string> dataHome;  // relative to the temporary root when it has no "/"
        std::string expected;                 // below the temporary root
    };
    const Case cases[] = {
        {"XDG_DATA_HOME", "/Data Home/MiXed", "/Data Home/MiXed/vellumo/messagefolder"},
        {"XDG_DATA_HOME unset", std::nullopt, "/Home/.local/share/vellumo/messagefolder"},
        {"XDG_DATA_HOME not absolute", "relative/Data", "/Home/.local/share/vellumo/messagefolder"},
    };
    ScopedEnv home("HOME", Root() + "/Home");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> value = c.dataHome;
        // Only a value starting with "/" gets the root put before it: "/Data Home/MiXed" lands
        // below the temporary root, while "relative/Data" reaches the page unchanged to test the
        // fallback.
        if (value && value->front() == '/')
            value = Root() + *value;
        ScopedEnv data("XDG_DATA_HOME", value);
        Open();
        const std::string expected = Root() + c.expected;
        EXPECT_EQ(Field()->text().toStdString(), expected);
        // The example in the text is the same kind of path.
        bool exampleShown = false;
        // One matching label among all those on the page is enough, so the text is found without
        // relying on a widget name.
        for (QLabel* label : page_->findChildren<QLabel*>())
            exampleShown |= label->text().toStdString() ==
                            "Select the folder to hold the messages. Since messages can be quite large, so you "
                            "should select a drive that has plenty of free space on it. For example:\n\n     " +
                                expected;
        EXPECT_TRUE(exampleShown);
    }
}

TEST_F(FolderPageTest, ShowsTheStoredFolder) {
    Settings stored;
    stored.SetFaxList("/srv/Vellumo/Fax Messages");
    ASSERT_TRUE(stored.Save());
    Open();
    EXPECT_EQ(Field()->text(), QStringLiteral("/srv/Vellumo/Fax Messages"));
}

// A missing folder is asked about first, even when Yes then ends in a refusal, as for
// "relative/Box". Paths that exist but cannot serve, such as "." or a plain file, are refused
// without the question. An empty stored field in a case means refusal, and it also fixes the
// expected return value.
TEST_F(FolderPageTest, LeavingMakesOrRefusesTheFolder) {
    const std::string longName(FileUtil::kMaxPath, 'x');
    struct Case {
        const char* name;
        std::string typed;  // "@" stands for the temporary root
        bool answer;        // to "Folder Not Found", when asked
        std::vector<std::string> captions;
        std::string stored;   // "" when refused
        std::string created;  // a folder that must exist afterwards
    };
    const Case cases[] = {
        {"No to the question", "@/New", false, {kNotFoundCaption, kUnableCaption}, "", ""},
        {"Yes makes every missing folder", "@/a/Deep/mail.d", true, {kNotFoundCaption}, "@/a/Deep/mail.d",
         "@/a/Deep/mail.d"},
        {"a trailing slash is not stored", "@/b/Box/", true, {kNotFoundCaption}, "@/b/Box", "@/b/Box"},
        {"an existing folder is taken at once", "@/Have", false, {}, "@/Have", ""},
        {"an empty field", "", true, {kUnableCaption}, "", ""},
        {"a relative folder that is missing", "relative/Box", true, {kNotFoundCaption, kUnableCaption}, "", ""},
        {"a relative folder that exists", ".", true, {kUnableCaption}, "", ""},
        {"a plain file", "@/Have/file.txt", true, {kUnableCaption}, "", ""},
        {"too long for message paths", "@/" + longName.substr(0, 240), true, {kNotFoundCaption, kUnableCaption},
         "", ""},
    };
    // Turns "@/b/Box/" into the root followed by "/b/Box/" and leaves "." or "relative/Box" alone.
    // The empty case needs its guard, because front() on an empty string is undefined.
    const auto expand = [this](std::string text) {
        if (!text.empty() && text.front() == '@')
            text = Root() + text.substr(1);
        return text;
    };
    // Made before the loop so that "@/Have" is taken without a question and "@/Have/file.txt"
    // exists without being a folder.
    fs::create_directories(Root() + "/Have");
    WriteFileBytes(Root() + "/Have/file.txt", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        prompts_.shown.clear();
        // Replaced for each case, so an answer left unused by a case without a question cannot
        // reach the next one.
        prompts_.answers = {c.answer};
        const QString typed = QString::fromStdString(expand(c.typed));
        Field()->setText(typed);
        const bool accepted = page_->OnKillActive();
        EXPECT_EQ(prompts_.Captions(), c.captions);
        EXPECT_EQ(accepted, !c.stored.empty());
        // Read from the context, which starts without a folder in each case because none is saved.
        // For "@/b/Box/" the record loses the slash while the field keeps it.
        EXPECT_EQ(context_->settings.GetFaxList(), expand(c.stored));
        // A refusal keeps what was typed.
        EXPECT_EQ(Field()->text(), typed);
        if (!c.created.empty()) {
            EXPECT_TRUE(fs::is_directory(expand(c.created)));
        }
    }
    // After a No nothing may be left on disk, and the relative path must not have been created in
    // the working directory either, although its answer was Yes.
    EXPECT_FALSE(fs::exists(Root() + "/New"));
    EXPECT_FALSE(fs::exists("relative"));
}

TEST_F(FolderPageTest, MessagesSayWhatIsWrong) {
    Open();
    const std::string path = Root() + "/Not/There";
    Field()->setText(QString::fromStdString(path));
    prompts_.answers = {false};
    EXPECT_FALSE(page_->OnKillActive());
    // Stops the test here if the count differs, since both entries are indexed below.
    ASSERT_EQ(prompts_.shown.size(), 2u);
    EXPECT_TRUE(prompts_.shown[0].question);
    EXPECT_EQ(prompts_.shown[0].text, "The selected folder:\n\n" + path + "\n\nDoes not exist. Create now?");
    EXPECT_FALSE(prompts_.shown[1].question);
    EXPECT_EQ(prompts_.shown[1].text, kUnableText);
    EXPECT_EQ(prompts_.shown[1].icon, SheetPrompts::Icon::kExclamation);
}

TEST_F(FolderPageTest, BrowseStartsAtTheFieldAndTakesThePick) {
    Open();
    auto* browse = page_->findChild<QPushButton*>(QStringLiteral("browse"));
    ASSERT_NE(browse, nullptr);
    Field()->setText(QStringLiteral("/srv/Start Here"));
    prompts_.folder = QStringLiteral("/media/Picked");
    ClickButton(browse);
    // Compared after the first click only, so the list holds exactly one start folder: the text
    // typed in the field, not the proposed path.
    EXPECT_EQ(prompts_.browsedFrom, std::vector<std::string>{"/srv/Start Here"});
    EXPECT_EQ(Field()->text(), QStringLiteral("/media/Picked"));
    // Nothing picked: the field stays.
    prompts_.folder.clear();
    // The field still holds the earlier pick, so a browse that wrote its empty result back would
    // show here.
    ClickButton(browse);
    EXPECT_EQ(Field()->text(), QStringLiteral("/media/Picked"));
}

TEST_F(FolderPageTest, Screenshot) {
    // A fixed HOME with XDG_DATA_HOME unset gives the picture the same path on each run instead of
    // the temporary root. The page is never left, so that folder is not created.
    ScopedEnv home("HOME", "/home/pat");
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    Open();
    const fs::path shot = SavePageShot(*page_, "settings_folder_page.png");
    EXPECT_FALSE(shot.empty());
}
