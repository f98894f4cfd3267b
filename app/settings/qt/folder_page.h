#pragma once
#include <string>

#include "app/settings/qt/sheet_page.h"

class QLineEdit;

// "Message Folder": where the local copies of the messages are kept. Leaving
// makes the folder when the user agrees and refuses a folder that cannot
// hold them.
class FolderPage : public SheetPage {
public:
    explicit FolderPage(SheetContext& context);

    void OnSetActive() override;
    bool OnKillActive() override;

    // What the page proposes while no folder is set:
    // $XDG_DATA_HOME/vellumo/messagefolder ($HOME/.local/share when
    // XDG_DATA_HOME is unset or not absolute).
    static std::string ProposedFolder();

private:
    void Browse();
    // Shows why the folder cannot be used; the page stays.
    bool Refuse();

    QLineEdit* folder_ = nullptr;
};
