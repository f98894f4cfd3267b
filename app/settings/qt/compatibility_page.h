#pragma once
#include "app/settings/qt/sheet_page.h"

class QRadioButton;

// "EMail Program Compatibility": whether the user's regular mail program
// shares the account, which decides what is deleted from the server
// (DeleteOffServer 0, 1 or 2).
class CompatibilityPage : public SheetPage {
public:
    explicit CompatibilityPage(SheetContext& context);

    void OnSetActive() override;
    bool OnKillActive() override;

private:
    // By DeleteOffServer value.
    QRadioButton* choices_[3] = {nullptr, nullptr, nullptr};
};
