#include "app/settings/qt/qt_sheet_prompts.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSocketNotifier>
#include <QTimer>

#include <thread>

namespace {

QMessageBox::Icon BoxIcon(SheetPrompts::Icon icon) {
    switch (icon) {
    case SheetPrompts::Icon::kInformation:
        return QMessageBox::Information;
    case SheetPrompts::Icon::kExclamation:
        return QMessageBox::Warning;
    default:
        return QMessageBox::NoIcon;
    }
}

// What the worker and the waiting sheet share: the worker writes one byte
// when it is done. Whoever lets go last closes the pipe, so a worker that
// finishes after the sheet gave up writes into a pipe nobody reads.
struct CheckSignal {
    int fds[2] = {-1, -1};
    CheckSignal() {
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            fds[0] = fds[1] = -1;
    }
    ~CheckSignal() {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
    CheckSignal(const CheckSignal&) = delete;
    CheckSignal& operator=(const CheckSignal&) = delete;
};

}  // namespace

void QtSheetPrompts::Tell(const QString& caption, const QString& text, Icon icon) {
    QMessageBox box(BoxIcon(icon), caption, text, QMessageBox::Ok, QApplication::activeModalWidget());
    box.exec();
}

bool QtSheetPrompts::Ask(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeModalWidget());
    return box.exec() == QMessageBox::Yes;
}

QString QtSheetPrompts::BrowseFolder(const QString& start) {
    return QFileDialog::getExistingDirectory(nullptr, QString(), start);
}

SheetPrompts::CheckEnd QtSheetPrompts::RunCheck(const QString& text, std::function<void()> work,
                                                std::chrono::milliseconds limit) {
    auto signal = std::make_shared<CheckSignal>();
    if (signal->fds[0] < 0) {
        // No pipe: wait for the work on this thread rather than not at all.
        work();
        return CheckEnd::kDone;
    }
    QEventLoop loop;
    QProgressDialog progress(text, QStringLiteral("Cancel"), 0, 0, QApplication::activeModalWidget());
    progress.setObjectName(QString::fromLatin1(kCheckProgressName));
    progress.setWindowTitle(QStringLiteral("Vellumo"));
    // Room for a server name in the text.
    progress.setMinimumWidth(360);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);

    CheckEnd end = CheckEnd::kTimedOut;
    QSocketNotifier done(signal->fds[0], QSocketNotifier::Read);
    QObject::connect(&done, &QSocketNotifier::activated, &loop, [&] {
        end = CheckEnd::kDone;
        loop.quit();
    });
    QObject::connect(&progress, &QProgressDialog::canceled, &loop, [&] {
        end = CheckEnd::kCancelled;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        end = CheckEnd::kTimedOut;
        loop.quit();
    });

    // The worker owns its share of the signal and the work; left behind, it
    // ends within its own time limits and nobody looks at its results.
    std::thread([signal, work = std::move(work)] {
        work();
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(signal->fds[1], &byte, 1);
    }).detach();

    timer.start(limit);
    progress.show();
    loop.exec();
    progress.hide();
    return end;
}
