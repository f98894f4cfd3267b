#pragma once
#include <cstdint>
#include <mutex>
#include <string_view>

class TrayMenu;

// The tray as one send thread reaches it. The program cuts the link before
// the tray goes at its end; a thread still running then reports nowhere.
class SendTray {
public:
    explicit SendTray(TrayMenu* tray) : tray_(tray) {}
    SendTray(const SendTray&) = delete;
    SendTray& operator=(const SendTray&) = delete;

    void SetTrayIcon(int action, uint32_t icon, const char* tip = nullptr);
    // TrayMenu::ReportStatus; once cut, the judgement alone.
    int ReportStatus(uint32_t kind, std::string_view response, std::string_view expected);
    // Waits for a call under way; none reaches the tray afterwards.
    void Cut();

private:
    std::mutex mutex_;
    TrayMenu* tray_;
};
