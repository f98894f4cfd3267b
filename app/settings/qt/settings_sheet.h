#pragma once
#include <QDialog>

#include <memory>
#include <vector>

#include "app/settings/qt/sheet_page.h"

// One open sheet: the wizard or the options sheet, its pages and the record
// they edit (loaded when the sheet is made; the wizard presets some values).
class SettingsSheet {
public:
    SettingsSheet(SheetMode mode, SheetServices services, SheetPrompts& prompts);
    ~SettingsSheet();
    SettingsSheet(const SettingsSheet&) = delete;
    SettingsSheet& operator=(const SettingsSheet&) = delete;

    QDialog* Dialog() const { return dialog_.get(); }
    SheetContext& Context() { return context_; }
    const std::vector<SheetPage*>& Pages() const { return pages_; }

    // The common cancel: true when the sheet may close. The options sheet
    // just saves nothing; the wizard asks, and on Yes deletes the settings
    // key and ends the program.
    bool QueryCancel();

    // After the dialog has closed with result: saves the record when it was
    // accepted and the save flag is still set, then makes the login entry
    // follow LoadAtStartup. False when a save was due and failed (the user
    // has been told); a login entry that could not be changed is told too,
    // but the settings are saved all the same.
    bool Close(int result);

private:
    SheetContext context_;
    std::vector<SheetPage*> pages_;
    std::unique_ptr<QDialog> dialog_;
};

// Shows the sheet of the mode and returns once it has closed (the record
// saved unless cancelled). A second call while a sheet is open returns at
// once. The sheets have no owner window, whatever parent is given. A wizard
// cancelled by the user ends the program.
void ShowSettingsSheet(QWidget* parent, SheetMode mode);
