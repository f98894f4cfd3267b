#include "app/tray/tray_menu.h"

#include "app/tray/status_report.h"
#include "platform/text/text.h"

TrayMenu::TrayMenu(TrayHost& host, void* owner, uint32_t idleIcon, uint32_t menuIcon, const char* defaultTip)
    : host_(host),
      owner_(owner),
      defaultTip_(CutText(defaultTip ? defaultTip : "", kDefaultTipLimit)),
      idleIcon_(idleIcon),
      menuIcon_(menuIcon) {
    SetTrayIcon(kTrayAdd, idleIcon_);
}

TrayMenu::~TrayMenu() {
    ClearMenu();
    SetTrayIcon(kTrayRemove, icon_id::kNone);
}

void TrayMenu::SetTrayIcon(int action, uint32_t icon, const char* tip) {
    if (action != kTrayAdd && action != kTrayChange && action != kTrayRemove)
        return;
    std::string shown;
    if (action != kTrayRemove)
        shown = CutText(tip != nullptr && *tip != '\0' ? std::string_view(tip) : std::string_view(defaultTip_),
                        kTipLimit);

    // One change at a time reaches the host, so the last caller's state is
    // the one that shows.
    std::lock_guard<std::mutex> lock(iconMutex_);
    switch (action) {
    case kTrayAdd:
        if (iconShown_)
            host_.Change(icon, shown);
        else
            host_.Add(icon, shown);
        iconShown_ = true;
        break;
    case kTrayChange:
        if (iconShown_)
            host_.Change(icon, shown);
        break;
    case kTrayRemove:
        if (iconShown_)
            host_.Remove();
        iconShown_ = false;
        break;
    }
}

void TrayMenu::ReportProblem(const char* tip, const std::string& text) {
    ++problems_;
    SetTrayIcon(kTrayChange, icon_id::kError, tip);
    std::lock_guard<std::mutex> lock(iconMutex_);
    host_.Notify(text);
}

void TrayMenu::ReportNote(const std::string& text) {
    std::lock_guard<std::mutex> lock(iconMutex_);
    if (notes_.insert(text).second)
        host_.Note(text);
}

void TrayMenu::ForgetNotes() {
    std::lock_guard<std::mutex> lock(iconMutex_);
    notes_.clear();
}

int TrayMenu::ReportStatus(uint32_t kind, const char* response, const char* expected) {
    return ReportStatus(kind, std::string_view(response ? response : ""), std::string_view(expected ? expected : ""));
}

int TrayMenu::ReportStatus(uint32_t kind, std::string_view response, std::string_view expected) {
    if (ResponseIsGood(response, expected))
        return 0;
    SetTrayIcon(kTrayChange, icon_id::kError, StatusTipText(kind));
    return 1;
}

uint32_t TrayMenu::ShowMenu(MessageList& list, MenuRenderer& renderer,
                            const std::function<void(uint32_t)>& onCommand) {
    SetTrayIcon(kTrayChange, menuIcon_);
    BuildMenu(list, renderer.ScreenHeight());
    uint32_t chosen = renderer.Show(*menu_);
    // The handler runs while the menu and its pins still exist, so it finds
    // its message through CommandMessage.
    if (chosen != 0 && onCommand)
        onCommand(chosen);
    // Also replaces an error or busy icon that showed before the menu opened.
    SetTrayIcon(kTrayChange, idleIcon_);
    ClearMenu();
    return chosen;
}

FaxListEntry* TrayMenu::CommandMessage(uint32_t command) const {
    if (!menu_ || list_ == nullptr || command < menu_id::kMessageBase)
        return nullptr;
    uint32_t offset = command - menu_id::kMessageBase;
    if (offset % 10 > menu_id::kStatus)
        return nullptr;
    std::size_t k = offset / 10;
    if (k >= messages_.size())
        return nullptr;
    FaxListEntry* entry = messages_[k].get();
    // A message deleted since the menu was built gets no command; the pin
    // only keeps this check (and a handler racing a removal) off freed memory.
    std::lock_guard<std::recursive_mutex> lock(MessageListLock());
    for (FaxListEntry* e = list_->Tail(); e; e = list_->Prev(e))
        if (e == entry)
            return entry;
    return nullptr;
}

uint32_t TrayMenu::CommandAction(uint32_t command) {
    if (command <= 1024)
        return 0;
    return (command - 1024) % 10;
}

void TrayMenu::ClearMenu() {
    menu_.reset();
    messages_.clear();
    messages_.shrink_to_fit();
    list_ = nullptr;
}
