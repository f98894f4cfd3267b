#pragma once
#include <QObject>
#include <QSystemTrayIcon>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "app/tray/tray_host.h"

// The tray icon in the desktop's notification area. Changes may come from
// any thread; they reach the icon on the GUI thread, queued, and the last
// one wins. Made and destroyed on the GUI thread.
class QtTrayHost : public QObject, public TrayHost {
public:
    // onNotify gets the icon's mouse events as tray_event values.
    // noTray is told once, in words, when the desktop has no notification
    // area; by default the text goes to stderr and a message box.
    explicit QtTrayHost(std::function<void(uint32_t mouseEvent)> onNotify,
                        std::function<void(const std::string& text)> noTray = {});
    ~QtTrayHost() override;

    void Add(uint32_t icon, const std::string& tip) override;
    void Change(uint32_t icon, const std::string& tip) override;
    void Remove() override;
    // A balloon on the icon, and the same line on stderr.
    void Notify(const std::string& text) override;
    // Only the line on stderr: no balloon for what is no problem.
    void Note(const std::string& text) override;

    // What the icon shows now (GUI thread).
    bool Shown() const { return icon_.isVisible(); }
    uint32_t ShownIcon() const { return shownIcon_; }
    QString ShownTip() const { return icon_.toolTip(); }
    QSystemTrayIcon& Icon() { return icon_; }

    // The words said when there is no notification area.
    static const char* NoTrayText();

private:
    void Want(bool shown, uint32_t icon, const std::string& tip);
    void Apply();

    QSystemTrayIcon icon_;
    std::function<void(uint32_t)> onNotify_;
    uint32_t shownIcon_ = 0;

    std::mutex mutex_;
    bool wantShown_ = false;
    uint32_t wantIcon_ = 0;
    std::string wantTip_;
    bool queued_ = false;
};
