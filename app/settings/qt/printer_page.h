#pragma once
#include <QString>

#include <cstdint>

#include "app/settings/qt/sheet_page.h"

class QLineEdit;
class QListWidget;
class QRadioButton;

// "Select Printer": the user's default printer or one queue chosen from the
// printers of the machine, each shown as a large icon.
class PrinterPage : public SheetPage {
public:
    explicit PrinterPage(SheetContext& context);

    void OnSetActive() override;
    bool OnKillActive() override;

    // The picture of a queue: 193 local, 195 local and the default, 196
    // network, 197 network and the default. Items keep it under this role.
    static uint32_t IconId(bool network, bool isDefault);
    static constexpr int kIconIdRole = Qt::UserRole + 1;

private:
    void ChooseDefault();
    void ChooseSpecific();
    void FillList();
    void ShowSelectedPrinter();

    QRadioButton* useDefault_ = nullptr;
    QRadioButton* useSpecific_ = nullptr;
    QLineEdit* defaultName_ = nullptr;
    QLineEdit* printerName_ = nullptr;
    QListWidget* printers_ = nullptr;
    // The default printer's name; empty when there is none.
    QString default_;
};
