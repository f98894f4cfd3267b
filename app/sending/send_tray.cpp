/*
 * Passes a send thread's tray calls on under one mutex, so that cutting the link can never overlap
 * a call already using the pointer.
 */
#include "app/sending/send_tray.h"

#include "app/tray/status_report.h"
#include "app/tray/tray_menu.h"

void SendTray::SetTrayIcon(int action, uint32_t icon, const char* tip) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tray_)
        tray_->SetTrayIcon(action, icon, tip);
}

int SendTray::ReportStatus(uint32_t kind, std::string_view response, std::string_view expected) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tray_)
        return tray_->ReportStatus(kind, response, expected);
    // 0 for a good reply, which is what DeliverMessage goes on with.
    return ResponseIsGood(response, expected) ? 0 : 1;
}

void SendTray::Cut() {
    std::lock_guard<std::mutex> lock(mutex_);
    tray_ = nullptr;
}
