#pragma once
#include "app/settings/qt/sheet_page.h"

// The prompts on the screen: message boxes over the open sheet, the folder
// dialog, and checks run on a worker thread behind a progress box.
class QtSheetPrompts : public SheetPrompts {
public:
    void Tell(const QString& caption, const QString& text, Icon icon) override;
    bool Ask(const QString& caption, const QString& text) override;
    QString BrowseFolder(const QString& start) override;
    CheckEnd RunCheck(const QString& text, std::function<void()> work, std::chrono::milliseconds limit) override;
};

// The progress box of RunCheck carries this object name, so that tests can
// find it and press its Cancel.
inline constexpr const char* kCheckProgressName = "checkProgress";
