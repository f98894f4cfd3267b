#include "app/desktop.h"

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <set>
#include <memory>
#include <string>

#include "app/core/window/main_window.h"
#include "app/core/window/startup.h"
#include "app/sending/qt/qt_compose_window.h"
#include "app/settings/qt/settings_sheet.h"
#include "app/sending/send_cycle.h"
#include "app/tray/qt/message_viewer.h"
#include "app/tray/qt/qt_menu_renderer.h"
#include "app/tray/qt/qt_tray_host.h"
#include "app/tray/qt/tray_pictures.h"
#include "platform/instance/instance.h"

namespace {

// How long the end of the program waits for sends whose windows it has just
// closed; a send still talking to its server is not waited for.
constexpr std::chrono::seconds kSendEndLimit(3);

// The commands that open windows of their own: the options sheet and
// sending.
WindowHooks DesktopHooks() {
    WindowHooks hooks;
    hooks.openWindow = [windows = QtComposeWindows()](uint32_t command, FaxListEntry* entry, TrayMenu& tray) {
        if (command == menu_id::kOptions || command == menu_id::kBanner) {
            // After the menu has closed: the sheet runs a loop of its own.
            QTimer::singleShot(0, [] { ShowSettingsSheet(nullptr, SheetMode::kOptions); });
            return;
        }
        StartSendCommand(command, entry, tray, windows);
    };
    hooks.sendInProgress = [] { return SendInProgress(); };
    hooks.stopSends = [] { StopSends(); };
    return hooks;
}

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The desktop side of the main window: Qt timers, message boxes, the viewer.
class QtWindowPlatform : public WindowPlatform {
public:
    void StartTimer(int id, std::chrono::milliseconds period) override {
        auto& timer = timers_[id];
        if (!timer) {
            timer = std::make_unique<QTimer>();
            // Minutes apart: a coarse timer lets the machine sleep between.
            timer->setTimerType(Qt::VeryCoarseTimer);
            QObject::connect(timer.get(), &QTimer::timeout, [this, id] {
                if (window)
                    window->OnTimer(id);
            });
        }
        timer->start(period);
    }
    void StopTimer(int id) override {
        auto it = timers_.find(id);
        if (it != timers_.end() && it->second)
            it->second->stop();
    }
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        return QMessageBox::warning(nullptr, QString::fromStdString(caption), QString::fromStdString(text),
                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    // Not modal: the tray and its menu stay usable while viewers are open,
    // and each viewer lets go of its files when it closes.
    void ViewMessage(const std::string& path) override {
        auto viewer = std::make_shared<MessageViewer>();
        QDialog* dialog = viewer->Open(nullptr, path.c_str());
        if (dialog == nullptr)
            return;
        viewers_.insert(viewer);
        QObject::connect(dialog, &QDialog::finished, [this, weak = std::weak_ptr<MessageViewer>(viewer)] {
            // Not while the dialog is still sending its signal.
            QTimer::singleShot(0, [this, weak] {
                if (auto v = weak.lock()) {
                    v->Release();
                    viewers_.erase(v);
                }
            });
        });
        dialog->show();
    }
    ~QtWindowPlatform() override {
        for (const auto& viewer : viewers_)
            viewer->Release();
    }
    void Quit(int code) override { QCoreApplication::exit(code); }

    MainWindow* window = nullptr;

private:
    std::map<int, std::unique_ptr<QTimer>> timers_;
    std::set<std::shared_ptr<MessageViewer>> viewers_;
};

// SIGTERM and SIGINT end the loop: the session's end closes the window
// from outside.
std::unique_ptr<QSocketNotifier> WatchStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    const int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0) {
        // Blocked and unread, a stop signal would be lost: let it end the
        // program the plain way instead.
        std::fprintf(stderr, "vellumo: cannot watch SIGTERM and SIGINT (%s); they end the program at once\n",
                     std::strerror(errno));
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return nullptr;
    }
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [fd] {
        signalfd_siginfo info;
        while (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        QCoreApplication::exit(0);
    });
    return notifier;
}

}  // namespace

bool HasDisplay() { return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM"); }

int RunDesktop(int argc, char** argv) {
    if (!HasDisplay()) {
        std::fputs("vellumo: no display to show the tray icon on; use vellumo --headless or vellumo --check-once "
                   "(see vellumo --help)\n",
                   stderr);
        return 1;
    }
    // Before the display is touched: a second start shows nothing at all.
    platform::InstanceLock instance;
    std::string lockError;
    if (!instance.TryAcquire(&lockError)) {
        if (lockError.empty())
            return 0;
        std::fprintf(stderr, "vellumo: %s\n", lockError.c_str());
        return 1;
    }
    StartupSteps steps;
    steps.anotherInstance = [] { return false; };

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vellumo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vellumo"));
    QApplication::setWindowIcon(ProgramIcon());
    // The program lives in the tray: closing a viewer or a box ends nothing.
    QApplication::setQuitOnLastWindowClosed(false);

    steps.stopBox = [](const std::string& caption, const std::string& text) {
        QMessageBox::critical(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
    };
    steps.firstRunSetup = [] { RunFirstRunSetup([] { ShowSettingsSheet(nullptr, SheetMode::kWizard); }); };
    steps.runMainWindow = [] {
        int code = 0;
        bool sendsEnded = true;
        {
            QtWindowPlatform platform;
            QtMenuRenderer menus;
            MainWindow* window = nullptr;
            QtTrayHost host([&window](uint32_t mouseEvent) {
                if (window)
                    window->OnTrayNotify(mouseEvent);
            });
            MainWindow main(host, menus, platform, DesktopHooks());
            window = &main;
            platform.window = &main;
            std::unique_ptr<QSocketNotifier> stopWatch = WatchStopSignals();
            main.OnCreate();
            code = QApplication::exec();
            platform.window = nullptr;
            // Ended from outside, the windows are still open.
            StopSends();
            sendsEnded = WaitForSends(kSendEndLimit);
        }
        // The list is saved and the icon gone; a send still under way must
        // not outlive what it uses, so the process ends here.
        if (!sendsEnded) {
            std::fflush(nullptr);
            _exit(code);
        }
        return code;
    };
    return RunStartup(steps);
}
