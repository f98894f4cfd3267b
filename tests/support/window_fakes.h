#pragma once
// Stand-ins for the desktop side of the main window: a menu that shows
// nothing and gives the command a test chose, and a platform that records.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/core/window/main_window.h"
#include "app/tray/menu_model.h"

// Shows nothing: gives the command the test chose, after running what the
// test wants done while the menu is open.
class ScriptedMenus : public MenuRenderer {
public:
    int ScreenHeight() const override { return 600; }
    uint32_t Show(const MenuModel& menu) override {
        ++shown;
        lastMenuItems = menu.items.size();
        if (whileOpen)
            whileOpen();
        return choice;
    }
    uint32_t choice = 0;
    int shown = 0;
    std::size_t lastMenuItems = 0;
    std::function<void()> whileOpen;
};

class RecordingPlatform : public WindowPlatform {
public:
    void StartTimer(int id, std::chrono::milliseconds period) override { timers[id] = period; }
    void StopTimer(int id) override { timers.erase(id); }
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        questions.push_back(caption + ": " + text);
        if (duringQuestion)
            duringQuestion();
        return answer;
    }
    void ViewMessage(const std::string& path) override { viewed.push_back(path); }
    void Quit(int code) override { quitCode = code; }

    std::map<int, std::chrono::milliseconds> timers;
    std::vector<std::string> questions;
    std::vector<std::string> viewed;
    bool answer = false;
    int quitCode = -1;
    std::function<void()> duringQuestion;
};
