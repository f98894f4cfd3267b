#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/tray/menu_model.h"
#include "app/tray/tray_host.h"
#include "app/tray/tray_ids.h"

class FaxListEntry;
class MessageList;
class MultipartMessage;
class TrayMenu;

// What the main window asks of the desktop: whatever shows something or
// keeps time. The desktop glue implements it with Qt; tests record.
class WindowPlatform {
public:
    virtual ~WindowPlatform() = default;
    // Starts timer id (0 or 1) with the period; each tick reaches
    // MainWindow::OnTimer(id) on the window's thread.
    virtual void StartTimer(int id, std::chrono::milliseconds period) = 0;
    virtual void StopTimer(int id) = 0;
    // A question with Yes and No and the exclamation icon; true for Yes.
    virtual bool AskYesNo(const std::string& caption, const std::string& text) = 0;
    // Opens the viewer on a stored message file once the menu has closed;
    // the viewer removes its decoded files when it closes.
    virtual void ViewMessage(const std::string& path) = 0;
    // Ends the message loop with the code.
    virtual void Quit(int code) = 0;
};

// The work behind the events. An empty hook means the real operation.
struct WindowHooks {
    // Timer 1 asks it: non-zero when online or no dial-up is needed (a fresh
    // DialupBinding with fresh settings).
    std::function<int()> isOnlineOrDirect;
    // Starts a check cycle unless one runs (StartCheckCycle).
    std::function<int(MessageList& list, TrayMenu& tray)> startCheck;
    // Asks a running cycle to end after its message at hand, then waits
    // for it (RequestCheckStop, WaitForCheckCycle).
    std::function<void()> stopCheck;
    // Prints a parsed message whatever the filters say (print dispatch);
    // problems reach the tray.
    std::function<void(FaxListEntry& entry, MultipartMessage& message, TrayMenu& tray)> print;
    // True while a compose window is open.
    std::function<bool()> sendInProgress;
    // Called when the program ends, before the tray goes: running sends stop
    // showing on it and their windows close. Nothing when empty.
    std::function<void()> stopSends;
    // The commands that open windows of their own: "Send message...",
    // "Options..." and the banner, Reply and Forward. entry is the message
    // of Reply and Forward, else null. Nothing when empty.
    std::function<void(uint32_t command, FaxListEntry* entry, TrayMenu& tray)> openWindow;
};

// Timer ids and the command they send.
namespace window_timer {
inline constexpr int kOffline = 0;  // every CheckIntervalOffline minutes
inline constexpr int kOnline = 1;   // every CheckIntervalOnline minutes, when online
inline constexpr uint32_t kCheckCommand = 118;
}  // namespace window_timer

// The hidden main window: owns the tray icon, the message list and the two
// timers, and routes every event to the work it stands for. Each event is
// one call, made on the window's thread.
class MainWindow {
public:
    // The host shows the icon, the renderer the menu; both must outlive the
    // window. makeList gives the message list (the one of the settings when
    // empty).
    MainWindow(TrayHost& host, MenuRenderer& menus, WindowPlatform& platform, WindowHooks hooks = {},
               std::function<std::unique_ptr<MessageList>()> makeList = {});
    // The path of a close from outside: a running check is asked to end
    // and waited for; the list is neither pruned nor saved.
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Window created: the tray icon, the list loaded, both timers started.
    // No check yet.
    void OnCreate();
    // A notification of the tray icon: a left or right button press opens
    // the menu; anything else, or a press while a menu is open, does nothing.
    void OnTrayNotify(uint32_t mouseEvent);
    void OnTimer(int id);
    // 118 and 1025 check; every other id is a menu command.
    void OnCommand(uint32_t command);
    // Asks first while a compose window is open. On Yes the running check is
    // asked to end and waited for, the list is pruned and saved, the icon
    // removed and the loop ended with 0 (once the menu that chose Exit has
    // closed). False when the user said No.
    bool Exit();

    bool Ended() const { return ended_; }
    MessageList* List() const { return list_.get(); }
    TrayMenu* Tray() const { return tray_.get(); }

private:
    void Check();
    void MessageCommand(uint32_t command);
    void PrintMessageFile(FaxListEntry& entry);
    void Finish();

    TrayHost& host_;
    MenuRenderer& menus_;
    WindowPlatform& platform_;
    WindowHooks hooks_;
    std::function<std::unique_ptr<MessageList>()> makeList_;

    std::unique_ptr<TrayMenu> tray_;
    std::unique_ptr<MessageList> list_;
    bool inMenu_ = false;
    bool exiting_ = false;
    bool ended_ = false;
};
