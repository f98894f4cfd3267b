#pragma once
#include <QStringList>

#include "app/settings/qt/sheet_page.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QWidget;

// "Printing": which messages are printed. The page edits the two filter
// lists of the record: the one used with "Print all messages except:" and
// the one used with "Print only these messages:". Each line is a header
// selector, a comparison word and the text looked for, joined by tabs.
class PrintingPage : public SheetPage {
public:
    explicit PrintingPage(SheetContext& context);

    void OnSetActive() override;
    bool OnKillActive() override;

private:
    // The record's list (PrintList or DontPrintList) that the chosen radio
    // button edits.
    int ChosenList() const;
    void ShowWorkingList();
    void KeepWorkingList();
    QStringList Lines() const;
    void AddLine(const QString& text);
    QString Composed(const QString& text) const;

    void Add();
    void Remove();
    void Save();
    void RebuildSummary();

    QRadioButton* printAll_ = nullptr;
    QRadioButton* printOnly_ = nullptr;
    QListWidget* filters_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QWidget* editor_ = nullptr;
    QLineEdit* summary_ = nullptr;
    QComboBox* selector_ = nullptr;
    QComboBox* comparison_ = nullptr;
    QLineEdit* text_ = nullptr;
    QPushButton* save_ = nullptr;

    // The two lists as edited while the page is open, by list number.
    QStringList working_[2];
    // Set by Add and Remove and by leaving with the other radio button.
    bool changed_ = false;
};
