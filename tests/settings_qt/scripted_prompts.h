#pragma once
// The person in front of a sheet, scripted: every box is recorded, questions
// are answered from a queue (No when it runs dry), checks run at once.
#include <deque>
#include <string>
#include <vector>

#include "app/settings/qt/sheet_page.h"

class ScriptedPrompts : public SheetPrompts {
public:
    struct Shown {
        std::string caption;
        std::string text;
        Icon icon = Icon::kNone;
        bool question = false;
    };

    void Tell(const QString& caption, const QString& text, Icon icon) override {
        shown.push_back({caption.toStdString(), text.toStdString(), icon, false});
    }
    bool Ask(const QString& caption, const QString& text) override {
        shown.push_back({caption.toStdString(), text.toStdString(), Icon::kExclamation, true});
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    QString BrowseFolder(const QString& start) override {
        browsedFrom.push_back(start.toStdString());
        return folder;
    }
    CheckEnd RunCheck(const QString& text, std::function<void()> work, std::chrono::milliseconds limit) override {
        checks.push_back(text.toStdString());
        limits.push_back(limit);
        if (checkEnd == CheckEnd::kDone)
            work();
        return checkEnd;
    }

    // The captions shown, in order.
    std::vector<std::string> Captions() const {
        std::vector<std::string> captions;
        for (const Shown& s : shown)
            captions.push_back(s.caption);
        return captions;
    }

    std::vector<Shown> shown;
    std::deque<bool> answers;
    QString folder;
    std::vector<std::string> browsedFrom;
    std::vector<std::string> checks;
    std::vector<std::chrono::milliseconds> limits;
    // What every check comes to; anything but kDone skips the work.
    CheckEnd checkEnd = CheckEnd::kDone;
};
