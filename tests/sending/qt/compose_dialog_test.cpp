// The compose window under the offscreen platform: what it opens with, its
// boxes, its keys and its layout, with the message it fills.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/sending/qt/compose_dialog.h"
#include "libs/internet/message_with_attachments.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_output.h"

namespace fs = std::filesystem;

namespace {

// Drives a real compose window inside the test process and checks what a user would see and what
// the window reports. Tests open it through the fixture over a shared message, act on it with
// clicks, keys and field text, then look at the widgets, the message and the list of reported
// results. A result of 1 follows a send and 0 a confirmed cancel, while an empty list means the
// window is still undecided. Boxes and the file browser may appear later than the action that asks
// for them, so the helpers run the event loop until they show or a time limit passes.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The window keeps a pointer to message_ and a callback into this fixture. Tests hold the window
// in a local variable, so it is destroyed before the members it points to.
class ComposeDialogTest : public testing::Test {
protected:
    ComposeDialogTest() {
        desktop_.openHelp = [this] { ++helpOpened_; };
        desktop_.fromAddress = [] { return std::string("station@example.org"); };
    }

    // A shown window over message_; results_ gets what it reports.
    std::unique_ptr<ComposeDialog> Open(const SendRequest& request = {}) {
        auto dialog = std::make_unique<ComposeDialog>(request, desktop_);
        // Results are appended rather than overwritten, so a window that reported twice would fail
        // a comparison with a one-element vector.
        dialog->Begin(&message_, QString(), [this](int result) { results_.push_back(result); });
        // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value;
        // on a timeout the window is still handed back.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
    // The box the window shows, once it is there.
    static QMessageBox* BoxOf(ComposeDialog& dialog) {
        QMessageBox* box = nullptr;
        // The predicate stores the pointer as it polls, so box is current when the wait succeeds.
        // After five seconds the result is null, which callers must check before using it.
        return QTest::qWaitFor([&] { return (box = dialog.OpenBox()) != nullptr; }, 5000) ? box : nullptr;
    }
    static void Answer(QMessageBox* box, QMessageBox::StandardButton button) {
        // A failed ASSERT here leaves this helper but not the calling test, so tests that go on
        // using the box check it themselves first.
        ASSERT_NE(box, nullptr);
        // The box may be deleted once it is answered. The guarded pointer then turns null instead
        // of dangling, and the wait below accepts either a deleted or a hidden box.
        QPointer<QMessageBox> open(box);
        box->button(button)->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return open.isNull() || !open->isVisible(); }, 5000));
    }
    fs::path File(const std::string& name) {
        const fs::path path = home_.Root() / "files" / name;
        // The content is derived from the name, and the same name gives the same path, so a test
        // can call this twice to name one file again.
        WriteFileBytes(path, "bytes of " + name);
        return path;
    }
    // The open-file dialog of the Attach button, once it shows.
    static QFileDialog* Browse(ComposeDialog& dialog) {
        // click() runs the button's handler before it returns, so the browser has to open without
        // a nested event loop or the wait below would never start.
        dialog.AttachButton()->click();
        QFileDialog* browser = nullptr;
        // The search covers the window's descendants, so the browser must have the compose window
        // as an ancestor to be found.
        return QTest::qWaitFor([&] { return (browser = dialog.findChild<QFileDialog*>()) != nullptr; }, 5000)
                   ? browser
                   : nullptr;
    }
    static void Save(QWidget& widget, const char* name) {
        const fs::path png = TestOutputFolder() / name;
        // The picture is for people to look at: the test checks that it was written and compares
        // no pixels.
        EXPECT_TRUE(widget.grab().save(Q(png.string()), "PNG")) << png;
    }

    TempHome home_;
    ComposeDesktop desktop_;
    MessageWithAttachments message_;
    std::vector<int> results_;
    int helpOpened_ = 0;
};

TEST_F(ComposeDialogTest, TheWindowHasItsTitleAndRightAlignedLabels) {
    auto dialog = Open();
    EXPECT_EQ(dialog->windowTitle(), "New Message");
    std::vector<QString> labels;
    // findChildren gives the labels in child order, so the comparison after the loop pins their
    // number and order as well as their texts.
    for (QLabel* label : dialog->AddressBlock()->findChildren<QLabel*>()) {
        labels.push_back(label->text());
        EXPECT_TRUE(label->alignment() & Qt::AlignRight) << label->text().toStdString();
        EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(labels, (std::vector<QString>{"To:", "cc:", "bcc:", "Subject:", "Attach:"}));
}

struct OpenCase {
    const char* name;
    // The cases fill this by position: after a null pointer come the recipient, the subject
    // without its prefix, and the path to attach.
    SendRequest request;
    const char* to;
    const char* subject;
    const char* attach;
    bool focusInText;
    const char* typed;  // then typed, for the picture
};

// gtest finds this overload by argument type and prints the case name on a failure instead of the
// raw bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds GetParam without a second testing::Test base, which TestWithParam would
// bring in beside the one from ComposeDialogTest.
class ComposeOpenTest : public ComposeDialogTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(ComposeOpenTest, ShowsTheCommandsFieldsAndFocus) {
    const OpenCase& c = GetParam();
    auto dialog = Open(c.request);
    EXPECT_EQ(dialog->ToField()->text(), c.to);
    EXPECT_EQ(dialog->CcField()->text(), "");
    EXPECT_EQ(dialog->BccField()->text(), "");
    EXPECT_EQ(dialog->SubjectField()->text(), c.subject);
    EXPECT_EQ(dialog->AttachField()->text(), c.attach);
    EXPECT_EQ(dialog->TextBox()->toPlainText(), "");
    // focusWidget() names the child that has or would get the focus in this window, so the check
    // does not need the window to be active. The cast gives both branches a common pointer type.
    EXPECT_EQ(dialog->focusWidget(), c.focusInText ? static_cast<QWidget*>(dialog->TextBox()) : dialog->ToField());
    QTest::keyClicks(dialog->focusWidget(), c.typed);
    Save(*dialog, (std::string("compose-") + c.name + ".png").c_str());
}

// With "Quarterly report" as subject, the case with a recipient opens as "RE: Quarterly report"
// and the one with only a path as "FW: Quarterly report". Both start in the text, even though the
// forward has an empty To line; the empty request starts in To. The names become test names, where
// gtest allows letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, ComposeOpenTest,
    testing::Values(OpenCase{"new", {}, "", "", "", false, ""},
                    OpenCase{"reply",
                             {nullptr, "Ann Example <ann@example.org>", "Quarterly report", ""},
                             "Ann Example <ann@example.org>",
                             "RE: Quarterly report",
                             "",
                             true,
                             "Thanks, it is printed."},
                    OpenCase{"forward",
                             {nullptr, "", "Quarterly report", "/home/ann/.local/share/vellumo/messages/017.txt"},
                             "",
                             "FW: Quarterly report",
                             "/home/ann/.local/share/vellumo/messages/017.txt",
                             true,
                             ""}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(ComposeDialogTest, TabGoesFromTheButtonsThroughTheLinesToTheText) {
    auto dialog = Open();
    const std::vector<QWidget*> order{dialog->AttachButton(), dialog->SendButton(), dialog->ToField(),
                                      dialog->CcField(),      dialog->BccField(),   dialog->SubjectField(),
                                      dialog->AttachField(),  dialog->TextBox()};
    std::vector<QWidget*> chain;
    QWidget* w = dialog->AttachButton();
    // The focus chain is a ring through the window's widgets, including ones Tab skips. The walk
    // starts at Attach and ends on coming back to it, or once 20 widgets have been collected.
    do {
        // Widgets that Tab cannot reach are left out, and so are direct children of the text box,
        // which belong to its own machinery.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && dialog->isAncestorOf(w) &&
            w->parentWidget() != dialog->TextBox())
            chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != dialog->AttachButton() && chain.size() < 20);
    EXPECT_EQ(chain, order);
    // Without this setting a QPlainTextEdit takes Tab as a character, and the keyboard could not
    // leave the text with it.
    EXPECT_TRUE(dialog->TextBox()->tabChangesFocus());
}

TEST_F(ComposeDialogTest, TwoPathsWithBlanksAttachBothAndTheWindowCloses) {
    auto dialog = Open();
    dialog->ToField()->setText("ann@example.org");
    // Blanks occur both around the paths and inside "first file.txt". The outer ones must be
    // dropped and the inner one kept for both files to be found.
    dialog->AttachField()->setText(Q(" " + File("first file.txt").string() + " ; " + File("second.bin").string()));
    dialog->SendButton()->click();
    // There is no wait before this check, so the result must have been reported by the time
    // click() returns.
    EXPECT_EQ(results_, std::vector<int>{1});
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(message_.NumberOfAttachments(), 2);
    EXPECT_EQ(std::string(message_.From()), "station@example.org");
}

TEST_F(ComposeDialogTest, AMissingPathIsNamedInABoxAndTheWindowStays) {
    auto dialog = Open();
    const std::string missing = (home_.Root() / "gone.pdf").string();
    dialog->ToField()->setText("ann@example.org");
    // The good file stands before the missing one, so the refused press meets a valid path first;
    // the count at the end of the test depends on that order.
    dialog->AttachField()->setText(Q(File("a.txt").string() + ";" + missing));
    dialog->SendButton()->click();
    QMessageBox* box = BoxOf(*dialog);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Invalid Attachment");
    EXPECT_EQ(box->text().toStdString(), InvalidAttachmentText(missing));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    Save(*box, "compose-invalid-attachment.png");
    Answer(box, QMessageBox::Ok);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(results_.empty());
    // Mended and sent again: the file attached by the refused press once.
    dialog->AttachField()->setText(Q(File("a.txt").string()));
    dialog->SendButton()->click();
    EXPECT_EQ(results_, std::vector<int>{1});
    // Both presses named a.txt. A count of 2 would mean that the refused press had left its
    // attachment in the message.
    EXPECT_EQ(message_.NumberOfAttachments(), 1);
}

TEST_F(ComposeDialogTest, BccAloneIsEnoughAndNoRecipientIsSilentlyIgnored) {
    auto dialog = Open();
    dialog->SubjectField()->setText("Minutes");
    dialog->SendButton()->click();
    EXPECT_TRUE(dialog->isVisible());
    // No box and no result: pressing Send without a recipient has no visible effect, and the
    // window stays ready for one.
    EXPECT_EQ(dialog->OpenBox(), nullptr);
    EXPECT_TRUE(results_.empty());
    dialog->BccField()->setText("eve@example.org");
    dialog->SendButton()->click();
    EXPECT_EQ(results_, std::vector<int>{1});
}

TEST_F(ComposeDialogTest, EnterInALineSendsNothing) {
    auto dialog = Open();
    // A recipient is filled in because Send does nothing without one, and the test would then pass
    // even if Enter did press Send.
    dialog->ToField()->setText("ann@example.org");
    QTest::keyClick(dialog->ToField(), Qt::Key_Return);
    // Key_Return is the main key and Key_Enter the one on the keypad; Qt reports them separately,
    // so both are tried.
    QTest::keyClick(dialog->SubjectField(), Qt::Key_Enter);
    EXPECT_TRUE(results_.empty());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ComposeDialogTest, EscapeAnsweredNoKeepsEveryFieldAndYesCancels) {
    auto dialog = Open({nullptr, "ann@example.org", "Report", ""});
    dialog->CcField()->setText("bob@example.org");
    dialog->BccField()->setText("eve@example.org");
    dialog->AttachField()->setText("/tmp/a.pdf");
    QTest::keyClicks(dialog->TextBox(), "Line one");
    // The snapshot is taken after every field has been filled, so one comparison after the No
    // answer covers them all.
    const ComposeFields before = dialog->Fields();

    QTest::keyClick(dialog->TextBox(), Qt::Key_Escape);
    QMessageBox* box = BoxOf(*dialog);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Cancel Message");
    EXPECT_EQ(box->text(), "Cancelling will lose any changes you have made.\n\nCancel anyway?");
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    Answer(box, QMessageBox::No);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->Fields(), before);
    EXPECT_TRUE(results_.empty());

    // The close box asks the same.
    dialog->close();
    box = BoxOf(*dialog);
    ASSERT_NE(box, nullptr);
    // The close request must be held back while the question is open; the window goes after Yes.
    EXPECT_TRUE(dialog->isVisible());
    Answer(box, QMessageBox::Yes);
    EXPECT_EQ(results_, std::vector<int>{0});
    EXPECT_FALSE(dialog->isVisible());
}

// Where a widget lies in the window.
QRect InWindow(QWidget* widget, QWidget* window) {
    // Positions are taken relative to the window, so its place on the screen does not matter.
    // mapTo needs window to be an ancestor of widget.
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

TEST_F(ComposeDialogTest, WideningWidensTheLinesAndTheTextAndKeepsSendAtTheRight) {
    auto dialog = Open();
    // The order of this list is relied on below by index: 0 Attach, 1 Send, 2 the address block, 3
    // to 7 the five lines, 8 the text.
    auto geometry = [&] {
        std::vector<QRect> rects;
        for (QWidget* w : std::initializer_list<QWidget*>{
                 dialog->AttachButton(), dialog->SendButton(), dialog->AddressBlock(), dialog->ToField(),
                 dialog->CcField(), dialog->BccField(), dialog->SubjectField(), dialog->AttachField(),
                 dialog->TextBox()})
            rects.push_back(InWindow(w, dialog.get()));
        return rects;
    };
    const std::vector<QRect> small = geometry();
    const QSize before = dialog->size();
    dialog->resize(before.width() + 300, before.height() + 200);
    // The layout may settle after resize() returns, so the test waits for the text box, which
    // should take all of the 200 extra pixels in height.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->TextBox()->height() == small[8].height() + 200; }, 5000));
    const std::vector<QRect> wide = geometry();
    const int w = dialog->width();
    const int h = dialog->height();

    EXPECT_EQ(wide[0], small[0]);  // Attach stays at the top left
    EXPECT_EQ(wide[0].topLeft(), QPoint(0, 0));
    EXPECT_EQ(wide[1], small[1].translated(300, 0));  // Send follows the right edge
    // QRect::right() is left plus width minus one, so a widget touching the edge of an 800 pixel
    // wide window ends at 799. bottom() works the same way.
    EXPECT_EQ(wide[1].right(), w - 1);
    EXPECT_EQ(wide[2], small[2].adjusted(0, 0, 300, 0));  // the block widens, same height
    EXPECT_EQ(wide[2].width(), w);
    for (std::size_t i = 3; i < 8; ++i) {
        EXPECT_EQ(wide[i], small[i].adjusted(0, 0, 300, 0)) << i;
        // A line may stop short of the window's edge by the frame of the block, but by no more.
        EXPECT_GE(wide[i].right(), w - 1 - dialog->AddressBlock()->frameWidth()) << i;
    }
    EXPECT_EQ(wide[8], small[8].adjusted(0, 0, 300, 200));  // the text fills the rest
    EXPECT_EQ(wide[8].width(), w);
    EXPECT_EQ(wide[8].bottom(), h - 1);
    Save(*dialog, "compose-widened.png");
}

TEST_F(ComposeDialogTest, TheRightButtonOnTheWindowOpensTheHelpPage) {
    auto dialog = Open();
    QLabel* label = dialog->AddressBlock()->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), label->mapToGlobal(QPoint(2, 2)));
    // The event goes to a label, not to the window. Qt passes an ignored context menu event up to
    // the parents, so this also checks that nothing on the way swallows it.
    QApplication::sendEvent(label, &event);
    EXPECT_EQ(helpOpened_, 1);
}

TEST_F(ComposeDialogTest, AttachBrowsesFromTheHomeFolderAndAddsTheFile) {
    auto dialog = Open();
    dialog->AttachField()->setText("/tmp/first.pdf");
    QFileDialog* browser = Browse(*dialog);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->directory().absolutePath(), QDir(QDir::homePath()).absolutePath());
    EXPECT_EQ(browser->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(browser->windowModality(), Qt::WindowModal);
    const fs::path chosen = File("chosen file.odt");
    browser->selectFile(Q(chosen.string()));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object. The
    // call is direct on the same thread, and the field can be checked right after it.
    QMetaObject::invokeMethod(browser, "accept");
    // The chosen path is added after a semicolon, and the blank in its name needs no quoting.
    EXPECT_EQ(dialog->AttachField()->text().toStdString(), "/tmp/first.pdf;" + chosen.string());
    EXPECT_EQ(dialog->focusWidget(), dialog->AttachField());
}

TEST_F(ComposeDialogTest, ACancelledBrowseChangesNothing) {
    auto dialog = Open();
    dialog->AttachField()->setText("/tmp/first.pdf");
    QFileDialog* browser = Browse(*dialog);
    ASSERT_NE(browser, nullptr);
    browser->reject();
    EXPECT_EQ(dialog->AttachField()->text(), "/tmp/first.pdf");
}

}  // namespace
