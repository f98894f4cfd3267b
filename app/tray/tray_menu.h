#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/message_list.h"
#include "app/tray/menu_model.h"
#include "app/tray/status_report.h"
#include "app/tray/tray_host.h"
#include "app/tray/tray_ids.h"

// Actions of SetTrayIcon.
enum TrayAction : int { kTrayAdd = 0, kTrayChange = 1, kTrayRemove = 2 };

// The program's tray icon and its popup menu. One per program, made and
// destroyed by the main window.
//
// Threads: SetTrayIcon and ReportStatus may be called from any thread; each
// call is one complete change and the last one shows. Everything about the
// menu (ShowMenu, BuildMenu, ClearMenu, CommandMessage, CommandAction, Menu)
// runs on the window thread only.
class TrayMenu {
public:
    static constexpr std::size_t kTipLimit = 63;          // bytes shown in the tip
    static constexpr std::size_t kDefaultTipLimit = 259;  // bytes kept of the default tip
    static constexpr std::size_t kShortTextLimit = 20;    // bytes of subject or sender in the menu

    // Adds the icon: SetTrayIcon(kTrayAdd, idleIcon). The host must outlive
    // the TrayMenu. owner is the window that handles the commands; kept only
    // for the desktop side (Owner()).
    TrayMenu(TrayHost& host, void* owner, uint32_t idleIcon = icon_id::kIdle,
             uint32_t menuIcon = icon_id::kMenuOpen, const char* defaultTip = "Vellumo");
    // ClearMenu, then removes the icon.
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    // action: kTrayAdd, kTrayChange or kTrayRemove (anything else does
    // nothing). A null or empty tip means the default tip; a tip is cut to 63
    // bytes, never inside a UTF-8 sequence. Add while the icon shows changes
    // it; Change and Remove while none shows do nothing, so a late change
    // from a worker never brings back a removed icon.
    void SetTrayIcon(int action, uint32_t icon, const char* tip = nullptr);
    void SetTrayIcon(int action, uint32_t icon, const std::string& tip) { SetTrayIcon(action, icon, tip.c_str()); }

    // Judges a server's reply: 0 when it begins with expected (see
    // ResponseIsGood) and nothing was shown; otherwise shows the error icon
    // with the kind's tip (StatusTipText) and gives 1. A null response or
    // expected text counts as empty.
    int ReportStatus(uint32_t kind, const char* response, const char* expected);
    int ReportStatus(uint32_t kind, std::string_view response, std::string_view expected);

    // Shows the error icon with tip (a kind of problem, cut like any tip)
    // and hands the whole text, which names the cause, to the host.
    void ReportProblem(const char* tip, const std::string& text);
    // Hands a note that is no problem to the host, once until ForgetNotes:
    // the icon stays as it is and nothing counts as failed.
    void ReportNote(const std::string& text);
    // A new check says its notes again.
    void ForgetNotes();

    // Menu-open icon, BuildMenu, shows the menu; a chosen command goes to
    // onCommand, which handles it before ShowMenu goes on (CommandMessage
    // answers for this menu meanwhile); then the idle icon and ClearMenu.
    // The chosen id, or 0.
    uint32_t ShowMenu(MessageList& list, MenuRenderer& renderer, const std::function<void(uint32_t)>& onCommand);

    // Builds the menu from the list, newest first, in pages of
    // PageSize(screenHeight). The list must stay alive until ClearMenu. Each
    // message of the menu is pinned until then.
    void BuildMenu(MessageList& list, int screenHeight);

    // The message of a command of the current menu (kMessageBase + 10k + a,
    // a in 0..7), or null: no menu, no such k, not a message command, or
    // the message has left the list since the menu was built. The entry
    // stays valid until ClearMenu even if it is removed meanwhile.
    FaxListEntry* CommandMessage(uint32_t command) const;
    // (command - 1024) mod 10 for ids above 1024, else 0. Ids are used
    // whole, never cut to 16 bits, so long lists never share ids.
    static uint32_t CommandAction(uint32_t command);

    // Frees the menu and lets go of its messages.
    void ClearMenu();

    // The current menu, or null when none is built.
    const MenuModel* Menu() const { return menu_.get(); }
    // Messages the current menu keeps alive.
    std::size_t HeldMessages() const { return messages_.size(); }

    // Screen height / 20, at least 1.
    static int PageSize(int screenHeight);
    // Label of a page from the sent dates of its oldest (last) and newest
    // (first) message: "D1 - D2" when the dates differ, "D   T1 to T2" when
    // only the times do, else "D   T".
    static std::string PageLabel(const SYSTEMTIME& last, const SYSTEMTIME& first);

    // How many problems were reported so far (ReportProblem), from any
    // thread: a piece of work sees whether something it called failed.
    unsigned ProblemCount() const { return problems_.load(); }

    void* Owner() const { return owner_; }
    const std::string& DefaultTip() const { return defaultTip_; }
    uint32_t IdleIcon() const { return idleIcon_; }
    uint32_t MenuIcon() const { return menuIcon_; }

private:
    TrayHost& host_;
    void* owner_;
    std::string defaultTip_;
    uint32_t idleIcon_;
    uint32_t menuIcon_;

    std::mutex iconMutex_;
    bool iconShown_ = false;
    std::atomic<unsigned> problems_{0};
    std::set<std::string> notes_;  // said since ForgetNotes; under iconMutex_

    std::unique_ptr<MenuModel> menu_;
    MessageList* list_ = nullptr;
    std::vector<EntryPin> messages_;  // index k: the message at menu position k
};
