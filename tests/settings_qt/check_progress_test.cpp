// The checks of the sheets run on a worker behind a progress box: the sheet
// stays alive, the user can cancel, and a check that never ends is given up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <future>
#include <thread>

#include "app/settings/qt/qt_sheet_prompts.h"
#include "app/settings/setup/setup_checks.h"
#include "tests/support/fake_mail_server.h"
#include "tests/support/test_output.h"

namespace {

QProgressDialog* Progress() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(kCheckProgressName) && w->isVisible())
            return static_cast<QProgressDialog*>(w);
    return nullptr;
}

}  // namespace

TEST(CheckProgress, AFinishedCheckGivesItsResultsOffTheGuiThread) {
    QtSheetPrompts prompts;
    auto worker = std::make_shared<std::thread::id>();
    const auto end = prompts.RunCheck(QStringLiteral("Working"), [worker] { *worker = std::this_thread::get_id(); },
                                      std::chrono::minutes(1));
    EXPECT_EQ(end, SheetPrompts::CheckEnd::kDone);
    EXPECT_NE(*worker, std::thread::id());
    EXPECT_NE(*worker, std::this_thread::get_id());
    EXPECT_EQ(Progress(), nullptr);
}

// A login to a server that never answers: Cancel ends the wait at once,
// and the box showed while it lasted.
TEST(CheckProgress, CancelEndsTheWaitForASilentServer) {
    FakeMailServer server;
    server.Silence();
    server.Start();
    QtSheetPrompts prompts;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        QProgressDialog* progress = Progress();
        shown = progress != nullptr && progress->labelText() == "Logging in";
        if (progress)
            progress->grab().save(QString::fromStdString((TestOutputFolder() / "setup-check-progress.png").string()));
        // The button the user presses.
        if (QPushButton* cancel = progress ? progress->findChild<QPushButton*>() : nullptr)
            cancel->click();
    });
    auto outcome = std::make_shared<LoginOutcome>();
    const auto end = prompts.RunCheck(
        QStringLiteral("Logging in"),
        [outcome, port = server.Port()] {
            *outcome = PopLoginTest({"127.0.0.1", port, "ann", "pw"}, std::chrono::milliseconds(500));
        },
        std::chrono::minutes(1));
    EXPECT_EQ(end, SheetPrompts::CheckEnd::kCancelled);
    EXPECT_TRUE(shown);
    server.Finish();
}

// The sheet's own limit ends a check that is still waiting.
TEST(CheckProgress, ACheckPastItsLimitIsGivenUp) {
    QtSheetPrompts prompts;
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    const auto end = prompts.RunCheck(QStringLiteral("Waiting"), [released] { released.wait(); },
                                      std::chrono::milliseconds(0));
    EXPECT_EQ(end, SheetPrompts::CheckEnd::kTimedOut);
    // The worker goes on alone and ends when let go.
    release->set_value();
}
