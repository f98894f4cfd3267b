/*
 * Drives the message viewer's dialog with mouse, menu and key events and checks its text, its
 * attachment list and what happens to the decoded files. The fixture's viewer gets callbacks that
 * work on the fixture's own fields: a test sets answer or saveChoice, acts, then reads questions,
 * saveOffered and opened. Show opens the dialog without waiting for it to close. Where a real
 * modal window is tested, a timer is queued first to answer it, because the call that opens the
 * window blocks. Decoded files outlive the window and go at Release.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/tray/qt/message_viewer.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_output.h"

namespace fs = std::filesystem;

namespace {

std::string Fixture(const char* name) { return (fs::path(VELLUMO_VIEWER_FIXTURES) / name).string(); }

// A message with one text part and the given attachments, base64 encoded.
std::string MessageWith(const std::vector<std::pair<std::string, std::string>>& attachments) {
    std::string text = "From: Ann Example <ann@example.org>\nTo: print@example.org\nSubject: Attached\n"
                       "Date: Wed, 14 Apr 1999 09:00:00 +0200\nMIME-Version: 1.0\n"
                       "Content-Type: multipart/mixed; boundary=\"SEP\"\n\n"
                       "--SEP\nContent-Type: text/plain\n\nSee the attachments.\n";
    // Base64 lets an attachment hold any bytes, zeros included. The name goes between quotes as it
    // is, so it must not contain a quote itself.
    for (const auto& [name, bytes] : attachments)
        text += "--SEP\nContent-Type: application/octet-stream; name=\"" + name +
                "\"\nContent-Transfer-Encoding: base64\n\n" +
                QByteArray::fromStdString(bytes).toBase64().toStdString() + "\n";
    return text + "--SEP--\n";
}

// The desktop's icon theme for one test, put back as it was afterwards:
// the theme of that name in folder, made there with the named icons when
// any are given.
class IconTheme {
public:
    // The initialisers save the current search paths and theme name before the body replaces them.
    // The object has to be a named variable that lives as long as the icons are checked, since its
    // destructor puts the old settings back.
    IconTheme(const fs::path& folder, const QString& name, const std::vector<QString>& icons)
        : paths_(QIcon::themeSearchPaths()), name_(QIcon::themeName()) {
        // With no icons given nothing is written, and the folder is used as it stands, as for an
        // installed theme.
        if (!icons.empty()) {
            const fs::path theme = folder / name.toStdString();
            // The index has to list the folder the pictures lie in, as icons are looked up through
            // it.
            WriteFileBytes(theme / "index.theme",
                           "[Icon Theme]\nName=" + name.toStdString() +
                               "\nDirectories=32x32/mimetypes\n\n[32x32/mimetypes]\nSize=32\nContext=MimeTypes\n"
                               "Type=Fixed\n");
            // QPixmap::save does not create folders, so this one must exist before the first
            // picture.
            fs::create_directories(theme / "32x32" / "mimetypes");
            for (const QString& icon : icons) {
                QPixmap picture(32, 32);
                picture.fill(Qt::darkCyan);
                picture.save(QString::fromStdString((theme / "32x32" / "mimetypes").string()) + "/" + icon + ".png");
            }
        }
        // Replaces the list instead of adding to it, so themes in the usual places do not take
        // part in the test.
        QIcon::setThemeSearchPaths({QString::fromStdString(folder.string())});
        QIcon::setThemeName(name);
    }
    ~IconTheme() {
        QIcon::setThemeSearchPaths(paths_);
        QIcon::setThemeName(name_);
    }

private:
    QStringList paths_;
    QString name_;
};

class MessageViewerTest : public testing::Test {
protected:
    // The callbacks keep a pointer to the fixture and read its fields when called, so a test can
    // change answer or saveChoice after the viewer has been made.
    ViewerDesktop Recorder() {
        ViewerDesktop desktop;
        desktop.confirmRun = [this] {
            ++questions;
            return answer;
        };
        desktop.chooseSaveName = [this](const QString& initial) {
            saveOffered.push_back(initial.toStdString());
            return saveChoice;
        };
        // Notes the path instead of starting a program on it.
        desktop.open = [this](const std::string& path) { opened.push_back(path); };
        return desktop;
    }

    // The file name is fixed, so a second call in the same test replaces the first message.
    std::string Store(const std::string& text) {
        const fs::path path = home.Data() / "messages" / "001.txt";
        WriteFileBytes(path, text);
        return path.string();
    }

    // Opens the dialog as Run would show it.
    QDialog* Show(const std::string& file) {
        QDialog* dialog = viewer.Open(nullptr, file.c_str());
        if (dialog) {
            dialog->show();
            // Lets the pending show and layout events run, so that visibility and geometry can be
            // read right away.
            QApplication::processEvents();
        }
        return dialog;
    }

    // The list exists for a message without attachments too; it is hidden then. Needs a successful
    // Show first.
    QListView& List() { return *viewer.AttachmentList(); }
    QModelIndex Item(int row) { return List().model()->index(row, 0); }
    std::string ItemText(int row) { return Item(row).data().toString().toStdString(); }

    // What the window system sends for a double click.
    void DoubleClick(int row) {
        // The events go to the viewport, the part of a list view that takes mouse input. A real
        // double click is press, release, double click, release, so the handler must act once for
        // the whole series.
        const QPoint at = List().visualRect(Item(row)).center();
        QTest::mousePress(List().viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(List().viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(List().viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(List().viewport(), Qt::LeftButton, {}, at);
    }
    void RightClick(QPoint at) {
        // The event carries the point both in the viewport and on the screen. sendEvent returns
        // after the handler has run, so the results can be checked on the next line.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, List().viewport()->mapToGlobal(at));
        QApplication::sendEvent(List().viewport(), &event);
    }

    TempHome home;
    int questions = 0;
    bool answer = false;
    std::vector<std::string> opened;
    std::vector<std::string> saveOffered;
    // Empty stands for a cancelled dialog.
    QString saveChoice;
    // Declared last, so that the home and the fields used by the callbacks are set up before the
    // viewer and outlive it.
    MessageViewer viewer{Recorder()};
};

TEST_F(MessageViewerTest, WithoutAttachmentsThereIsNoListAndTheTextFillsTheDialog) {
    QDialog* dialog = Show(Fixture("no_attachments.eml"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "View");
    // Equal minimum and maximum sizes fix the size of the dialog.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "not resizable";
    EXPECT_FALSE(List().isVisible());
    EXPECT_EQ(viewer.TextBox()->geometry(), dialog->rect());
    EXPECT_TRUE(viewer.TextBox()->isReadOnly());
    const QString text = viewer.TextBox()->toPlainText();
    EXPECT_TRUE(text.startsWith("Date: Tue, 13 Apr 1999 14:23:05 -0700\nFrom: Ren\u00e9e Example"))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("the caf\u00e9 opens at nine.")));
}

TEST_F(MessageViewerTest, ALongTextShowsFromItsFirstLine) {
    std::string body;
    for (int i = 0; i < 300; ++i)
        body += "line " + std::to_string(i) + "\n";
    Show(Store("Subject: long\n\n" + body));
    // Shows that the text is longer than the box; otherwise the scroll position 0 below would
    // prove nothing.
    EXPECT_GT(viewer.TextBox()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(viewer.TextBox()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(viewer.TextBox()->textCursor().position(), 0);
}

TEST_F(MessageViewerTest, ListsTwoAttachmentsUnderTheTextAndDeletesThemAtRelease) {
    QDialog* dialog = Show(Fixture("two_attachments.eml"));
    ASSERT_TRUE(List().isVisible());
    ASSERT_EQ(List().model()->rowCount(), 2);
    EXPECT_EQ(ItemText(0), "figures.pdf");
    EXPECT_EQ(Item(0).data(Qt::ToolTipRole).toString(), "figures.pdf");
    EXPECT_EQ(ItemText(1), "photo.jpg");
    for (int row = 0; row < 2; ++row)
        EXPECT_FALSE(Item(row).data(Qt::DecorationRole).value<QIcon>().isNull()) << row;
    // QRect::bottom() is the last row inside the rectangle, so one more is the row where the list
    // must begin, with no gap or overlap.
    EXPECT_EQ(viewer.TextBox()->geometry().bottom() + 1, List().geometry().top());
    EXPECT_EQ(List().geometry().bottom(), dialog->rect().bottom());
    EXPECT_EQ(List().viewMode(), QListView::IconMode);
    EXPECT_EQ(List().selectionMode(), QAbstractItemView::SingleSelection);

    // Taken as a copy, because the files are looked up again after Release.
    const std::vector<std::string> files = viewer.AttachmentFiles();
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files)
        EXPECT_TRUE(fs::exists(file));
    viewer.Release();
    EXPECT_EQ(viewer.Dialog(), nullptr);
    for (const std::string& file : files)
        EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(MessageViewerTest, AnEncodedTextPartIsListedAsATxtFile) {
    Show(Fixture("quoted_printable_text.eml"));
    ASSERT_EQ(List().model()->rowCount(), 1);
    EXPECT_EQ(fs::path(ItemText(0)).extension(), ".txt");
    EXPECT_FALSE(viewer.TextBox()->toPlainText().contains("encoded part"));
}

TEST_F(MessageViewerTest, AttachmentIconsAreTheDesktopsIconsOfTheirFileTypes) {
    // Made before Show and kept to the end of the test, so the icons are looked up in this theme.
    // It has a picture for PDF and a generic one for images, and nothing for the third file.
    const IconTheme theme(home.Data() / "icons", "viewer-test", {"application-pdf", "image-x-generic"});
    // The lengths are passed along because the last attachment ends in a zero byte, which a plain
    // C string would lose.
    Show(Store(MessageWith({{"a.pdf", "%PDF-1.4\n"},
                            {"b.jpg", std::string("\xFF\xD8\xFF\xE0", 4)},
                            {"c.unknown", std::string("\x01\x02\x03\x00", 4)}})));
    auto icon = [this](int row) { return Item(row).data(Qt::DecorationRole).value<QIcon>(); };
    EXPECT_EQ(icon(0).name(), "application-pdf");
    EXPECT_EQ(icon(1).name(), "image-x-generic") << "the type's generic icon when it has none of its own";
    EXPECT_FALSE(icon(2).isNull()) << "a plain file icon when the theme has nothing";
    // An icon that does not come from a theme has no name, which tells the fallback from a themed
    // icon.
    EXPECT_TRUE(icon(2).name().isEmpty());
}

TEST_F(MessageViewerTest, ListsAndRemovesMoreThanAHundredAttachments) {
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 120; ++i)
        many.push_back({"page" + std::to_string(i) + ".pdf", "%PDF-1.4\n"});
    Show(Store(MessageWith(many)));
    EXPECT_EQ(List().model()->rowCount(), 120);
    EXPECT_EQ(ItemText(119), "page119.pdf");
    const std::vector<std::string> files = viewer.AttachmentFiles();
    ASSERT_EQ(files.size(), 120u);
    viewer.Release();
    for (const std::string& file : files)
        ASSERT_FALSE(fs::exists(file)) << file;
}

struct RunCase {
    const char* name;
    std::string file;
    std::string bytes;
    // Decoded files come without this bit, so the test adds it itself.
    bool executable;  // the exec bit set on the decoded file
    // Whether the question must come before the file is opened.
    bool asks;
};
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class ViewerRunWarning : public MessageViewerTest, public testing::WithParamInterface<RunCase> {};

TEST_P(ViewerRunWarning, AsksBeforeOpeningAProgramAndOpensOnlyOnYes) {
    const RunCase& c = GetParam();
    Show(Store(MessageWith({{c.file, c.bytes}})));
    ASSERT_EQ(List().model()->rowCount(), 1);
    const std::string path = viewer.AttachmentFiles().at(0);
    // Done after Show, when the file has been decoded. The ExecBit case therefore also shows that
    // the mode is looked at when the file is opened, not when the message is loaded.
    if (c.executable)
        chmod(path.c_str(), 0700);

    answer = false;
    DoubleClick(0);
    // One question for one double click, although it is made up of four mouse events. After the
    // answer no, nothing may have been opened.
    EXPECT_EQ(questions, c.asks ? 1 : 0);
    EXPECT_EQ(opened, c.asks ? std::vector<std::string>{} : std::vector<std::string>{path});

    // A harmless file was already opened by the first double click, so the list starts afresh. The
    // count of questions goes on, which is why 2 is expected below.
    opened.clear();
    answer = true;
    DoubleClick(0);
    EXPECT_EQ(questions, c.asks ? 2 : 0);
    EXPECT_EQ(opened, std::vector<std::string>{path});
}

// Contains zero bytes, so the length must be given.
const std::string kElf("\x7f" "ELF\x02\x01\x01\0\0\0", 10);

// Nine cases must ask and the plain PDF must not. Only ExecBit depends on the mode; the others are
// recognised by name or by their first bytes.
INSTANTIATE_TEST_SUITE_P(Cases, ViewerRunWarning,
                         testing::Values(RunCase{"ExecBit", "tool", "plain words\n", true, true},
                                         RunCase{"Elf", "picture.png", kElf, false, true},
                                         RunCase{"Script", "notes.txt", "#!/bin/sh\necho\n", false, true},
                                         RunCase{"Desktop", "start.desktop", "[Desktop Entry]\n", false, true},
                                         RunCase{"AppImage", "Tool.AppImage", "data", false, true},
                                         RunCase{"Sh", "install.sh", "echo\n", false, true},
                                         RunCase{"Jar", "app.jar", "PK\x03\x04", false, true},
                                         RunCase{"ExeInCapitals", "SETUP.EXE", "MZ", false, true},
                                         RunCase{"ExeInTheMiddle", "a.exe.pdf", "%PDF-1.4\n", false, true},
                                         RunCase{"Pdf", "report.pdf", "%PDF-1.4\n", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageViewerTest, DecodedAttachmentsHaveNoExecBit) {
    Show(Fixture("uuencoded_program.eml"));
    ASSERT_EQ(viewer.AttachmentFiles().size(), 1u);
    struct stat st {};
    ASSERT_EQ(stat(viewer.AttachmentFiles()[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
}

TEST_F(MessageViewerTest, RightClickOnAnAttachmentSavesACopyWhereTheUserChooses) {
    Show(Fixture("two_attachments.eml"));
    const std::string decoded = viewer.AttachmentFiles().at(0);
    // The test creates neither of the two folders, so saving has to make them.
    const fs::path target = home.Root() / "saved" / "new folder" / "copy.pdf";
    // Set before the click, because the callback returns it while the event is being handled.
    saveChoice = QString::fromStdString(target.string());

    RightClick(List().visualRect(Item(0)).center());
    EXPECT_EQ(saveOffered, std::vector<std::string>{decoded}) << "starts at the decoded file";
    EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(decoded));

    // The user agreed to replace a file that is there.
    WriteFileBytes(target, "an older, longer file of the same name");
    // saveChoice still names the same target, so this copy goes over the text just written. Equal
    // bytes show that nothing of the old file is left behind the new content.
    RightClick(List().visualRect(Item(0)).center());
    EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(decoded));
    EXPECT_TRUE(opened.empty());
}

TEST_F(MessageViewerTest, RightClickOnEmptySpaceOrCancellingDoesNothing) {
    Show(Fixture("two_attachments.eml"));
    const QRect last = List().visualRect(Item(1));
    // A point 40 pixels to the right of the last icon, at the same height, where no item lies.
    RightClick(QPoint(last.right() + 40, last.center().y()));
    EXPECT_TRUE(saveOffered.empty());

    saveChoice.clear();  // cancelled
    RightClick(List().visualRect(Item(1)).center());
    // The cancelled save is the one entry; the click on empty space added none.
    EXPECT_EQ(saveOffered.size(), 1u);
}

// The real question box, answered by a "user" once it shows.
TEST_F(MessageViewerTest, TheRealQuestionBoxAsksWithTheProgramsWordsAndOpensOnYes) {
    ViewerDesktop desktop = RealViewerDesktop();
    // Everything else stays real; opening is replaced so that no program is started.
    desktop.open = [this](const std::string& path) { opened.push_back(path); };
    MessageViewer real(desktop);
    // The temporary path lives until the end of the whole statement, so c_str() stays valid during
    // Open.
    real.Open(nullptr, Store(MessageWith({{"setup.exe", "MZ"}})).c_str())->show();
    QListView& list = *real.AttachmentList();

    // Holds what the timer reads from the box, for checks after the box has closed. owned starts
    // as true so that the check for false fails if the timer never got to fill this in.
    struct Seen {
        std::string title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool owned = true;
    } seen;
    // No comes first because opened is not cleared in between: it has 0 entries after No and 1
    // after Yes. The other way round, No would find the entry left by Yes.
    for (const QMessageBox::StandardButton press : {QMessageBox::No, QMessageBox::Yes}) {
        // Queued before the clicks, since the double click does not return while the box is open.
        // The timer fires inside the box's own event loop.
        QTimer::singleShot(0, [&seen, press] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = {box->windowTitle().toStdString(), box->text().toStdString(), box->icon(),
                    box->standardButtons(), box->parentWidget() != nullptr};
            // Closes the box and so lets the waiting double click go on.
            box->button(press)->click();
        });
        const QPoint at = list.visualRect(list.model()->index(0, 0)).center();
        QTest::mousePress(list.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(seen.title, "Running An Attachment");
        EXPECT_EQ(seen.text,
                  "Email attachments can contain viruses and other dangerous programs. Are you sure you want to run "
                  "this program?");
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
        EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_FALSE(seen.owned) << "not owned by the dialog";
        EXPECT_EQ(opened.size(), press == QMessageBox::Yes ? 1u : 0u);
    }
}

TEST_F(MessageViewerTest, RunWithAnEmptyPathDoesNothing) {
    // Run waits until its dialog is closed, so a dialog opened here by mistake would hold up the
    // test instead of just failing it.
    viewer.Run(nullptr, "");
    viewer.Run(nullptr, nullptr);
    EXPECT_EQ(viewer.Dialog(), nullptr);
}

TEST_F(MessageViewerTest, RunShowsTheModalViewDialogUntilItIsClosed) {
    std::string shownTitle;
    bool wasModal = false;
    // Enter closes it, as OK did.
    QTimer::singleShot(0, [&] {
        // Runs inside the dialog's modal loop, while Run below is still waiting.
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        shownTitle = modal->windowTitle().toStdString();
        wasModal = modal->isModal();
        // sendEvent does not take over the event, so it can live on the stack.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(modal, &enter);
    });
    // Returns only once the timer above has closed the dialog with Enter.
    viewer.Run(nullptr, Fixture("two_attachments.eml").c_str());
    EXPECT_EQ(shownTitle, "View");
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(viewer.Dialog(), nullptr) << "the window is gone once Run returns";
    // The files live until Release.
    const std::vector<std::string> files = viewer.AttachmentFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(fs::exists(files[0]));
    viewer.Release();
    EXPECT_FALSE(fs::exists(files[0]));
}

TEST_F(MessageViewerTest, TwoViewersKeepTheirOwnFiles) {
    MessageViewer other(Recorder());
    Show(Fixture("two_attachments.eml"));
    // Open without show is enough to decode the files. Both viewers load the same fixture, so the
    // file names are alike and the folders must keep them apart.
    other.Open(nullptr, Fixture("two_attachments.eml").c_str());
    const std::vector<std::string> mine = viewer.AttachmentFiles();
    const std::vector<std::string> theirs = other.AttachmentFiles();
    ASSERT_EQ(theirs.size(), 2u);
    EXPECT_NE(mine[0], theirs[0]);
    // Releasing one viewer must leave the files of the other alone.
    viewer.Release();
    EXPECT_TRUE(fs::exists(theirs[0]));
    other.Release();
    EXPECT_FALSE(fs::exists(theirs[0]));
}

// Pictures of the dialog for a person to look at.
TEST_F(MessageViewerTest, Screenshots) {
    // Each entry pairs a picture's name with the message to show. Only one entry may use Store,
    // because it writes to one fixed file and all the entries are built before the loop starts.
    const std::pair<const char*, std::string> shots[] = {
        {"viewer_without_attachments.png", Fixture("no_attachments.eml")},
        {"viewer_with_attachments.png",
         Store(MessageWith({{"Quarterly figures 1999.pdf", "%PDF-1.4\n"},
                            {"photo.jpg", std::string("\xFF\xD8\xFF\xE0", 4)},
                            {"notes.txt", "first line\n"},
                            {"budget.ods", "PK\x03\x04"},
                            {"install.sh", "#!/bin/sh\n"}}))},
    };
    // As a desktop shows them: with an icon theme (Adwaita, when installed).
    const IconTheme theme("/usr/share/icons", "Adwaita", {});
    for (const auto& [name, file] : shots) {
        QDialog* dialog = Show(file);
        ASSERT_NE(dialog, nullptr);
        const fs::path png = TestOutputFolder() / name;
        EXPECT_TRUE(dialog->grab().save(QString::fromStdString(png.string()), "PNG")) << png;
        // Drops the dialog and its decoded files before the next message is shown.
        viewer.Release();
    }
}

}  // namespace
