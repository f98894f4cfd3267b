// The real tray program on the test command's X display, where trayer is
// the notification area: started as a user starts it, clicked with
// xdotool, looked at through screenshots in the test output folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QColor>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/fax_list_entry.h"
#include "app/core/message_list.h"
#include "app/settings/settings.h"
#include "platform/registry/registry.h"
#include "tests/support/child_process.h"
#include "tests/support/maildir.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_output.h"
#include "tests/support/test_util.h"

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// xdotool with a bound: --sync searches wait for their window, never longer
// than the bound (a broken program, not a timing).
std::vector<std::string> Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"timeout", "20", "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProgramResult result = RunCommand(argv);
    std::vector<std::string> lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

std::string WaitForWindow(const std::string& nameRegex) {
    const std::vector<std::string> found = Xdo({"search", "--sync", "--onlyvisible", "--name", nameRegex});
    return found.empty() ? std::string() : found.front();
}

// Until no visible window has that name; false when one stays past the
// bound. xdotool cannot wait for a window to go, so this asks again.
bool WaitForWindowGone(const std::string& nameRegex) {
    for (int tries = 0; tries < 400; ++tries)
        if (Xdo({"search", "--onlyvisible", "--name", nameRegex}).empty())
            return true;
    return false;
}

std::set<std::string> VisibleWindows() {
    const std::vector<std::string> found = Xdo({"search", "--onlyvisible", "--classname", "vellumo"});
    return {found.begin(), found.end()};
}

QImage Grab(const std::string& window, const char* name) {
    const fs::path file = TestOutputFolder() / name;
    const ProgramResult result = RunCommand({X_GRAB, window, file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return QImage(QString::fromStdString(file.string()));
}

void ClickMiddleOf(const std::string& window) {
    int x = 0, y = 0, width = 0, height = 0;
    for (const std::string& line : Xdo({"getwindowgeometry", "--shell", window})) {
        std::sscanf(line.c_str(), "X=%d", &x);
        std::sscanf(line.c_str(), "Y=%d", &y);
        std::sscanf(line.c_str(), "WIDTH=%d", &width);
        std::sscanf(line.c_str(), "HEIGHT=%d", &height);
    }
    Xdo({"mousemove", std::to_string(x + width / 2), std::to_string(y + height / 2), "click", "1"});
}

// Rows of the picture that are not all one colour: something is drawn there.
int DrawnRows(const QImage& image, int from, int to) {
    int rows = 0;
    for (int y = from; y < to && y < image.height(); ++y) {
        const QColor first = image.pixelColor(2, y);
        for (int x = 2; x < image.width() - 2; ++x)
            if (image.pixelColor(x, y) != first) {
                ++rows;
                break;
            }
    }
    return rows;
}

#define NEED_DISPLAY()                                                                        \
    do {                                                                                      \
        if (Env("VELLUMO_TEST_DISPLAY").empty()) {                                            \
            if (Env("VELLUMO_REQUIRE_SERVICES") == "1")                                       \
                FAIL() << "test services required but VELLUMO_TEST_DISPLAY is not set";       \
            GTEST_SKIP() << "VELLUMO_TEST_DISPLAY is not set (scripts/services/xdisplay)";    \
        }                                                                                     \
    } while (0)

#define NEED_SMTP_SINK()                                                                                \
    do {                                                                                               \
        if (Env("VELLUMO_TEST_SMTP_PORT").empty() || Env("VELLUMO_TEST_SMTP_MAILDIR").empty()) {       \
            if (Env("VELLUMO_REQUIRE_SERVICES") == "1")                                                \
                FAIL() << "test services required but VELLUMO_TEST_SMTP_PORT/MAILDIR are not set";     \
            GTEST_SKIP() << "VELLUMO_TEST_SMTP_PORT/MAILDIR are not set (scripts/services/smtp-sink)"; \
        }                                                                                              \
    } while (0)

// The message in the SMTP sink that holds token, once it has come: the
// sink moves each into new/ when it is whole. Empty when none came within
// the bound (a broken program, not a timing).
std::string WaitForMail(const std::string& token) {
    const fs::path maildir = Env("VELLUMO_TEST_SMTP_MAILDIR");
    std::vector<std::string> found;
    WaitForFolder(maildir / "new", std::chrono::seconds(30), [&] {
        found = FilesHolding(MaildirFiles(maildir), token);
        return !found.empty();
    });
    return found.empty() ? std::string() : found.front();
}

// Clicks at a point given from the window's top right corner.
void ClickFromTopRight(const std::string& window, int fromRight, int fromTop) {
    int x = 0, y = 0, width = 0;
    for (const std::string& line : Xdo({"getwindowgeometry", "--shell", window})) {
        std::sscanf(line.c_str(), "X=%d", &x);
        std::sscanf(line.c_str(), "Y=%d", &y);
        std::sscanf(line.c_str(), "WIDTH=%d", &width);
    }
    Xdo({"mousemove", std::to_string(x + width - fromRight), std::to_string(y + fromTop), "click", "1"});
}

const char* kPlain =
    "From: Alice <alice@example.org>\r\nTo: print@example.org\r\nSubject: Quarterly report\r\n"
    "Date: Sat, 02 Mar 2024 11:00:00 +0000\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe figures are attached.\r\n"
    "--b\r\nContent-Type: text/plain; name=\"figures.txt\"\r\nContent-Disposition: attachment; "
    "filename=\"figures.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\nUTEgMTAKUTIgMjAK\r\n--b--\r\n";

}  // namespace

class TrayProgramTest : public ::testing::Test {
protected:
    TrayProgramTest()
        : display_("DISPLAY", Env("VELLUMO_TEST_DISPLAY")),
          platform_("QT_QPA_PLATFORM", std::nullopt),
          locale_("LC_ALL", "C.UTF-8"),
          folder_(home_.Data() / "messages") {}

    // n messages in the folder and its list, "Message 1" oldest, the newest
    // "Quarterly report" with an attachment.
    void Store(int n) {
        ASSERT_EQ(RunProgram({"--set", "FaxList=" + folder_.string()}).exitCode, 0);
        SetUpAccount();
        fs::create_directories(folder_);
        MessageList list([this] { return folder_.string(); }, 350);
        for (int i = 1; i <= n; ++i) {
            const bool last = i == n;
            const fs::path file = folder_ / (std::to_string(i) + ".txt");
            const std::string subject = last ? "Quarterly report" : "Message " + std::to_string(i);
            WriteFileBytes(file, last ? kPlain : "From: bob@example.org\r\nSubject: " + subject + "\r\n\r\nHi\r\n");
            FaxListEntry* e = list.Add();
            e->SetSubject(subject);
            e->SetFrom(last ? "Alice <alice@example.org>" : "bob@example.org");
            SYSTEMTIME sent{};
            sent.wYear = 2024;
            sent.wMonth = 3;
            sent.wDay = 2;
            sent.wHour = static_cast<uint16_t>(i % 24);
            e->SetDateSent(sent);
            e->SetAttachmentCount(last ? 1 : 0);
            e->SetFilePath(file.string());
        }
        ASSERT_EQ(list.Save(), 1);
        list.SkipPruning();
    }

    // A stored POP3 password: the program starts without its wizard.
    static void SetUpAccount() {
        Settings settings;
        settings.SetPOPPassword("set-up");
        ASSERT_TRUE(settings.Save());
    }

    TempHome home_;
    ScopedEnv display_;
    ScopedEnv platform_;
    ScopedEnv locale_;
    fs::path folder_;
};

TEST_F(TrayProgramTest, TheIconOpensTheMenuOfStoredMessagesAndExitSaves) {
    NEED_DISPLAY();
    Store(3);
    ChildProcess program({});
    // The tray icon is the program's first window on the display.
    const std::vector<std::string> icons = Xdo({"search", "--sync", "--onlyvisible", "--classname", "vellumo"});
    ASSERT_EQ(icons.size(), 1u);
    ClickMiddleOf(icons.front());

    const std::string menu = WaitForWindow("^Vellumo menu$");
    ASSERT_FALSE(menu.empty());
    const QImage top = Grab(menu, "tray-menu-on-display.png");
    // Banner, a page entry and four commands: at least six drawn rows of
    // 18 pixels, the banner's among them at the top.
    EXPECT_GE(top.height(), 6 * 18);
    EXPECT_GT(DrawnRows(top, 0, 24), 8);

    // Down to the page entry (past the banner), open it, open the newest
    // message.
    Xdo({"key", "--delay", "50", "Down", "Down", "Right"});
    const std::string page = WaitForWindow("^03/02/24");
    ASSERT_FALSE(page.empty());
    const QImage pageImage = Grab(page, "tray-menu-page-on-display.png");
    EXPECT_GE(pageImage.height(), 3 * 18);
    Xdo({"key", "Right"});
    const std::string message = WaitForWindow("^Quarterly report$");
    ASSERT_FALSE(message.empty());
    const QImage messageImage = Grab(message, "tray-menu-message-on-display.png");
    EXPECT_GE(messageImage.height(), 10 * 18);

    // View, the first command under the detail lines: the viewer shows the
    // message with its attachment.
    Xdo({"key", "Return"});
    const std::string viewer = WaitForWindow("^View$");
    ASSERT_FALSE(viewer.empty());
    const QImage viewerImage = Grab(viewer, "viewer-on-display.png");
    EXPECT_GT(DrawnRows(viewerImage, 0, viewerImage.height()), 40);

    // The tray stays usable while the viewer is open. Exit, the last item
    // of the menu.
    ClickMiddleOf(icons.front());
    ASSERT_FALSE(WaitForWindow("^Vellumo menu$").empty());
    Xdo({"key", "--delay", "50", "Up", "Return"});
    const ProgramResult result = program.Wait();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    MessageList saved([this] { return folder_.string(); }, 350);
    saved.Load();
    int count = 0;
    for (FaxListEntry* e = saved.Head(); e; e = e->GetNext())
        ++count;
    saved.SkipPruning();
    EXPECT_EQ(count, 3);
}

// A user replies from the menu: Exit asks while the window is open and No
// leaves it open; the typed reply goes to the sender once Send is pressed.
TEST_F(TrayProgramTest, AReplyFromTheMenuArrivesAtTheSmtpSink) {
    NEED_DISPLAY();
    NEED_SMTP_SINK();
    Store(1);
    const std::string token = "reply" + std::to_string(getpid());
    const std::string station = "station-" + token + "@example.com";
    ASSERT_EQ(RunProgram({"--set", "SMTPServer=127.0.0.1", "SMTPPort=" + Env("VELLUMO_TEST_SMTP_PORT"),
                          "RealEMailAddress=" + station})
                  .exitCode,
              0);
    ChildProcess program({});
    const std::vector<std::string> icons = Xdo({"search", "--sync", "--onlyvisible", "--classname", "vellumo"});
    ASSERT_EQ(icons.size(), 1u);
    ClickMiddleOf(icons.front());
    ASSERT_FALSE(WaitForWindow("^Vellumo menu$").empty());
    Xdo({"key", "--delay", "50", "Down", "Down", "Right"});
    ASSERT_FALSE(WaitForWindow("^03/02/24").empty());
    Xdo({"key", "Right"});
    ASSERT_FALSE(WaitForWindow("^Quarterly report$").empty());
    // View, Print, Archive, Delete, Reply.
    Xdo({"key", "--delay", "50", "Down", "Down", "Down", "Down", "Return"});
    const std::string compose = WaitForWindow("^New Message$");
    ASSERT_FALSE(compose.empty());

    // Exit while it is open: the question, answered No.
    ClickMiddleOf(icons.front());
    ASSERT_FALSE(WaitForWindow("^Vellumo menu$").empty());
    Xdo({"key", "--delay", "50", "Up", "Return"});
    const std::string question = WaitForWindow("^Are you sure\\.\\.\\.\\.$");
    ASSERT_FALSE(question.empty());
    Grab(question, "exit-question-on-display.png");
    Xdo({"key", "--window", question, "n"});
    // The box is modal to the whole program until it has gone.
    ASSERT_TRUE(WaitForWindowGone("^Are you sure"));
    ASSERT_FALSE(WaitForWindow("^New Message$").empty());

    // The reply's text goes where the focus is: in the text, below the
    // sender and the subject.
    Xdo({"windowfocus", "--sync", compose});
    Xdo({"type", "--delay", "10", "Printed, thank you. " + token});
    const QImage image = Grab(compose, "compose-reply-on-display.png");
    EXPECT_GT(DrawnRows(image, 0, image.height()), 60);
    ClickFromTopRight(compose, 20, 10);  // Send

    const std::string mail = WaitForMail(token);
    ASSERT_FALSE(mail.empty()) << "no reply in " << Env("VELLUMO_TEST_SMTP_MAILDIR");
    EXPECT_NE(mail.find("X-MailFrom: " + station + "\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("X-RcptTo: alice@example.org\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Subject: RE: Quarterly report\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("To: Alice <alice@example.org>\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("\n\nPrinted, thank you. " + token), std::string::npos) << mail;

    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait().exitCode, 0);
}

TEST_F(TrayProgramTest, ASecondStartEndsAtOnceAndShowsNothing) {
    NEED_DISPLAY();
    Store(1);
    ChildProcess program({});
    ASSERT_EQ(Xdo({"search", "--sync", "--onlyvisible", "--classname", "vellumo"}).size(), 1u);
    const std::set<std::string> before = VisibleWindows();
    const ProgramResult second = RunProgram({});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(VisibleWindows(), before);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait().exitCode, 0);
}

// A first start leads into the setup wizard before any tray icon; a
// cancelled wizard leaves no settings behind and ends the program.
TEST_F(TrayProgramTest, AFirstStartRunsTheWizardAndCancellingItEndsTheProgram) {
    NEED_DISPLAY();
    ASSERT_EQ(RunProgram({"--set", "FaxList=" + folder_.string()}).exitCode, 0);
    ChildProcess program({});
    const std::string wizard = WaitForWindow("^Vellumo Setup Wizard$");
    ASSERT_FALSE(wizard.empty());
    Grab(wizard, "wizard-on-display.png");
    // No tray icon yet: the wizard is all there is.
    EXPECT_EQ(VisibleWindows(), std::set<std::string>{wizard});

    // The wizard has the keyboard before the key goes. A key sent while it
    // was still being shown was lost now and then: it goes once more then.
    std::string question;
    for (int tries = 0; tries < 3 && question.empty(); ++tries) {
        Xdo({"windowfocus", "--sync", wizard});
        Xdo({"key", "--window", wizard, "Escape"});
        question = WaitForWindow("^Program not installed!$");
    }
    ASSERT_FALSE(question.empty());
    Grab(question, "wizard-cancel-question-on-display.png");
    Xdo({"key", "--window", question, "y"});
    const ProgramResult result = program.Wait();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    platform::RegistryKey key;
    EXPECT_FALSE(key.Open(platform::HKEY_LOCAL_MACHINE, kSettingsKey));
}

// The banner at the top of the menu opens the options sheet; Cancel closes
// it and the tray goes on.
TEST_F(TrayProgramTest, TheBannerOpensTheOptionsSheet) {
    NEED_DISPLAY();
    Store(1);
    ChildProcess program({});
    const std::vector<std::string> icons = Xdo({"search", "--sync", "--onlyvisible", "--classname", "vellumo"});
    ASSERT_EQ(icons.size(), 1u);
    ClickMiddleOf(icons.front());
    ASSERT_FALSE(WaitForWindow("^Vellumo menu$").empty());
    Xdo({"key", "--delay", "50", "Down", "Return"});
    const std::string options = WaitForWindow("^Vellumo Options$");
    ASSERT_FALSE(options.empty());
    const QImage image = Grab(options, "options-on-display.png");
    EXPECT_GT(DrawnRows(image, 0, image.height()), 100);
    Xdo({"key", "--window", options, "Escape"});
    ASSERT_TRUE(WaitForWindowGone("^Vellumo Options$"));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait().exitCode, 0);
}

// The page the compose window's right button opens is looked for beside the
// program; the build puts it there.
TEST(TrayProgramStart, TheHelpPageLiesBesideTheProgram) {
    const std::string page = ReadFileBytes(fs::path(ProgramPath()).parent_path() / "help.htm");
    ASSERT_FALSE(page.empty());
    for (const char* topic : {"<title>Vellumo Help</title>", "New Message", "Send message...", "Reply", "Forward",
                              "Exit", "VELLUMO:SENDDRIVER", "VELLUMO:SENDSTATUS", "VELLUMO:SENDSUPPORTEDPROGRAMS",
                              "VELLUMO:SENDPROGRAM"})
        EXPECT_NE(page.find(topic), std::string::npos) << topic;
}

// Neither needs a display: both end before one would be opened.
TEST(TrayProgramStart, WithoutADisplayItSaysWhatToUseAndFails) {
    TempHome home;
    ScopedEnv display("DISPLAY", std::nullopt), wayland("WAYLAND_DISPLAY", std::nullopt),
        platform("QT_QPA_PLATFORM", std::nullopt);
    const ProgramResult result = RunProgram({});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("--headless"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--check-once"), std::string::npos) << result.err;
}

TEST(TrayProgramStart, WhileHeadlessRunsItEndsAtOnceWithZero) {
    TempHome home;
    ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    ChildProcess headless({"--headless"});
    ASSERT_TRUE(headless.WaitForErrText("headless;", std::chrono::seconds(20)));
    const ProgramResult tray = RunProgram({});
    EXPECT_EQ(tray.exitCode, 0);
    EXPECT_EQ(tray.err, "");
    headless.Signal(SIGTERM);
    EXPECT_EQ(headless.Wait().exitCode, 0);
}
