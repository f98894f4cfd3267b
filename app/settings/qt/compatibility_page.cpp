/*
 * Builds a settings page with three radio buttons and carries the choice to and from the shared
 * record. The constructor lays the buttons out in the order of their stored values, OnSetActive
 * checks the one whose position equals the record's DeleteOffServer, and OnKillActive writes the
 * position of the checked one back. The record's value is not read until the page is activated.
 */
#include "app/settings/qt/compatibility_page.h"

#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/settings/qt/sheet_pages.h"

namespace {

// Plain text is set explicitly because a QLabel otherwise guesses whether its string is rich text;
// line breaks in the string then show as written.
QLabel* Text(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

CompatibilityPage::CompatibilityPage(SheetContext& context)
    : SheetPage(context, QStringLiteral("EMail Program Compatibility")) {
    SetDialogUnits(277, 157);
    auto* layout = new QVBoxLayout(this);
    QLabel* question = Text(QStringLiteral("How should Vellumo work with your regular email program:"), this);
    QFont bold = question->font();
    bold.setBold(true);
    question->setFont(bold);
    layout->addWidget(question);

    // A row's position is the value stored for it: the third row, "noProgram", stands for 2.
    // Reordering the rows would change what existing records mean.
    const struct {
        const char* name;
        const char* text;
    } choices[3] = {
        {"receiveAll", "I want my email program to receive all messages whether printed or not"},
        {"receiveUnprinted", "I want my email program to receive only messages not printed by Vellumo"},
        {"noProgram", "I don't use an email program with this email account"},
    };
    for (int i = 0; i < 3; ++i) {
        choices_[i] = new QRadioButton(QString::fromUtf8(choices[i].text), this);
        choices_[i]->setObjectName(QString::fromLatin1(choices[i].name));
        layout->addWidget(choices_[i]);
    }
    layout->addSpacing(8);
    layout->addWidget(Text(QStringLiteral("There are advantages to getting a separate email account for Vellumo "
                                          "and in not using an email program with that account:"),
                           this));
    QLabel* points = Text(QStringLiteral("* Vellumo will automatically manage the account for you\n* Vellumo will "
                                         "never not receive a message because the email program got it first\n* You "
                                         "will need fewer filters because only Vellumo messages will go to the "
                                         "account"),
                          this);
    points->setContentsMargins(12, 0, 0, 0);
    layout->addWidget(points);
    layout->addWidget(Text(QStringLiteral("Many ISPs offer additional email accounts for free. If you qualify for "
                                          "one we strongly suggest setting up an Vellumo only account."),
                           this));
    layout->addStretch();
}

void CompatibilityPage::OnSetActive() {
    const int32_t value = Record().GetDeleteOffServer();
    for (int i = 0; i < 3; ++i) {
        // A group of radio buttons only lets go of its choice this way: an
        // unknown value shows none chosen.
        choices_[i]->setAutoExclusive(false);
        // At most one position equals the value, so at most one button ends up checked: 1 checks
        // the second, 7 checks none.
        choices_[i]->setChecked(i == value);
        choices_[i]->setAutoExclusive(true);
    }
}

bool CompatibilityPage::OnKillActive() {
    // With neither of the first two checked the result is 2, which covers both the third button
    // and no button chosen.
    Record().SetDeleteOffServer(choices_[0]->isChecked() ? 0 : (choices_[1]->isChecked() ? 1 : 2));
    return true;
}

SheetPage* MakeCompatibilityPage(SheetContext& context) { return new CompatibilityPage(context); }
