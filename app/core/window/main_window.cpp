/*
 * Routes tray, timer and menu events to checks, message actions and shutdown. OnCreate builds the
 * tray and the list that the other events rely on; ticks and menu choices then meet in OnCommand,
 * which starts a check, opens a window or acts on one message. Three flags steer the end: inMenu_
 * postpones it while a menu is running, exiting_ drops further events, and ended_ marks everything
 * as torn down. The flags are plain bools, so all events must come on one thread.
 */
#include "app/core/window/main_window.h"

#include <memory>
#include <string>

#include "app/core/dialup_binding.h"
#include "app/core/fax_list_entry.h"
#include "app/core/file_util.h"
#include "app/core/message_list.h"
#include "app/retrieval/check_cycle.h"
#include "app/retrieval/print_dispatch.h"
#include "app/settings/settings.h"
#include "app/tray/tray_ids.h"
#include "app/tray/tray_menu.h"
#include "libs/internet/message.h"
#include "libs/internet/mime_init.h"
#include "libs/internet/multipart_message.h"

namespace {

// Turns a setting in minutes into a timer period: 15 gives 900000 ms.
constexpr std::chrono::milliseconds kMinute(60000);
constexpr const char* kFileErrorTip = "File Error";

}  // namespace

MainWindow::MainWindow(TrayHost& host, MenuRenderer& menus, WindowPlatform& platform, WindowHooks hooks,
                       std::function<std::unique_ptr<MessageList>()> makeList)
    : host_(host), menus_(menus), platform_(platform), hooks_(std::move(hooks)), makeList_(std::move(makeList)) {
    // The member is tested, not the parameter, which has been moved from. Hooks without a default
    // here (openWindow, sendInProgress, stopSends) may stay empty and are tested before each call.
    if (!hooks_.isOnlineOrDirect)
        hooks_.isOnlineOrDirect = [] {
            Settings settings;
            DialupBinding binding(&settings);
            return static_cast<int>(binding.IsOnlineOrDirect());
        };
    if (!hooks_.startCheck)
        hooks_.startCheck = [](MessageList& list, TrayMenu& tray) { return StartCheckCycle(nullptr, list, tray); };
    if (!hooks_.stopCheck)
        hooks_.stopCheck = [] {
            RequestCheckStop();
            WaitForCheckCycle();
        };
    if (!hooks_.print)
        hooks_.print = [](FaxListEntry& entry, MultipartMessage& message, TrayMenu& tray) {
            for (const std::string& problem : PrintMessage(nullptr, &entry, message, tray).problems)
                tray.ReportProblem(kFileErrorTip, problem);
        };
    if (!makeList_)
        makeList_ = [] { return std::make_unique<MessageList>(); };
}

MainWindow::~MainWindow() {
    // After Finish, or when OnCreate never ran, there is nothing to take down.
    if (ended_ || !tray_)
        return;
    platform_.StopTimer(window_timer::kOffline);
    platform_.StopTimer(window_timer::kOnline);
    // The worker uses the list and the tray until its end.
    hooks_.stopCheck();
    // Must come before the reset, because the list's destructor would otherwise prune, deleting
    // message files.
    if (list_)
        list_->SkipPruning();
    list_.reset();
    if (hooks_.stopSends)
        hooks_.stopSends();
    tray_.reset();
}

void MainWindow::OnCreate() {
    tray_ = std::make_unique<TrayMenu>(host_, this, icon_id::kIdle, icon_id::kMenuOpen, "Vellumo");
    list_ = makeList_();
    // Loaded before the timers start, so the first check already works with the stored messages.
    list_->Load();
    const Settings settings;
    platform_.StartTimer(window_timer::kOffline, settings.GetCheckIntervalOffline() * kMinute);
    platform_.StartTimer(window_timer::kOnline, settings.GetCheckIntervalOnline() * kMinute);
}

void MainWindow::OnTrayNotify(uint32_t mouseEvent) {
    if (mouseEvent != tray_event::kLeftButtonDown && mouseEvent != tray_event::kRightButtonDown)
        return;
    // A second menu would clear the records the first one's command is
    // still working with.
    if (inMenu_ || ended_ || exiting_ || !tray_)
        return;
    // Stays set while the chosen command runs inside ShowMenu. An Exit chosen there only sets
    // exiting_; Finish waits until ShowMenu has returned, since it destroys the tray object whose
    // method is still running.
    inMenu_ = true;
    tray_->ShowMenu(*list_, menus_, [this](uint32_t command) { OnCommand(command); });
    inMenu_ = false;
    if (exiting_)
        Finish();
}

void MainWindow::OnTimer(int id) {
    if (ended_ || exiting_)
        return;
    // This timer checks unconditionally; the other asks the hook first and skips the tick on 0.
    if (id == window_timer::kOffline) {
        OnCommand(window_timer::kCheckCommand);
    } else if (id == window_timer::kOnline) {
        if (hooks_.isOnlineOrDirect() != 0)
            OnCommand(window_timer::kCheckCommand);
    }
}

void MainWindow::OnCommand(uint32_t command) {
    // Also covers the time between choosing Exit and the menu's closing, when a late tick or
    // command must not start new work.
    if (ended_ || exiting_ || !tray_)
        return;
    switch (command) {
    case window_timer::kCheckCommand:
    case menu_id::kCheck:
        Check();
        return;
    case menu_id::kSend:
    case menu_id::kOptions:
    case menu_id::kBanner:
        if (hooks_.openWindow)
            hooks_.openWindow(command, nullptr, *tray_);
        return;
    case menu_id::kExit:
        Exit();
        return;
    default:
        MessageCommand(command);
    }
}

void MainWindow::Check() {
    // One cycle at a time: a request while one runs is dropped, and a
    // cycle finds the check lock of another process itself.
    hooks_.startCheck(*list_, *tray_);
}

// A message command carries both an action and a message, which the tray takes apart. An id that
// stands for no message gives null and is ignored.
void MainWindow::MessageCommand(uint32_t command) {
    FaxListEntry* entry = tray_->CommandMessage(command);
    if (entry == nullptr)
        return;
    switch (TrayMenu::CommandAction(command)) {
    case menu_id::kView:
        platform_.ViewMessage(entry->GetFilePath());
        break;
    case menu_id::kPrint:
        PrintMessageFile(*entry);
        break;
    case menu_id::kArchive:
        // Switches between 0 and 1, and any non-zero value becomes 0. Saving at once keeps the
        // choice even if the program later ends without saving.
        entry->SetArchived(entry->GetArchived() == 0 ? 1 : 0);
        list_->Save();
        break;
    case menu_id::kDelete:
        if (platform_.AskYesNo("Delete Message", "Are you sure you want to delete this message?")) {
            // The entry may be freed here, so it must not be used afterwards. The save then drops
            // its record from the list file, as Remove has already deleted the message file.
            list_->Remove(entry);
            list_->Save();
        }
        break;
    case menu_id::kReply:
    case menu_id::kForward:
        if (hooks_.openWindow)
            hooks_.openWindow(command, entry, *tray_);
        break;
    default:
        break;
    }
}

void MainWindow::PrintMessageFile(FaxListEntry& entry) {
    std::string text = FileUtil::ReadWholeFile(entry.GetFilePath());
    // A missing, empty or unreadable file ends the request without printing or a report.
    if (text.empty())
        return;
    mimeInitialize();
    std::unique_ptr<CMessage> parsed(CMessage::NewMessage(std::move(text)));
    parsed->Parse();
    // Takes over the parsed message; parsed is null from here on, so Parse has to run before this
    // line.
    MultipartMessage message(std::move(parsed));
    hooks_.print(entry, message, *tray_);
    // The hook gets the entry by reference and may change it, so the list is written again
    // afterwards.
    list_->Save();
}

// A repeated call returns true without asking again. With no sendInProgress hook there is no
// question, and a No leaves all state as it was.
bool MainWindow::Exit() {
    if (ended_ || exiting_)
        return true;
    if (hooks_.sendInProgress && hooks_.sendInProgress()) {
        if (!platform_.AskYesNo("Are you sure....",
                                "The Send Message or Reply window is currently open. Exiting will cause you to lose "
                                "any changes you have made.\n\nAre you sure you want to exit?"))
            return false;
    }
    exiting_ = true;
    // The menu that chose Exit still holds its records; it finishes the
    // exit when it has closed.
    if (!inMenu_)
        Finish();
    return true;
}

// Runs once, directly from Exit or after the menu has closed. Timers stop first so that no tick
// asks for a new check, and the tray outlives the worker and the sends, which may still show on
// it.
void MainWindow::Finish() {
    platform_.StopTimer(window_timer::kOffline);
    platform_.StopTimer(window_timer::kOnline);
    // A running cycle ends after its message at hand and saves; the list
    // then goes (pruned and saved), and only after it the icon.
    hooks_.stopCheck();
    // SkipPruning is not called on this path, so the list's destructor removes the excess printed
    // entries and saves.
    list_.reset();
    if (hooks_.stopSends)
        hooks_.stopSends();
    tray_.reset();
    // Makes the destructor return at once instead of repeating the teardown.
    ended_ = true;
    platform_.Quit(0);
}
