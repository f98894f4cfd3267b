#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QDialogButtonBox>

#include "app/settings/qt/advanced_server_dialog.h"
#include "app/settings/settings.h"
#include "tests/support/temp_home.h"

TEST(AdvancedServerDialog, APortFieldIsPutRightWhenItIsLeft) {
    struct Case {
        const char* typed;
        int32_t port;
    };
    // The POP3 field: 110 stands for no number.
    const Case cases[] = {
        {"995", 995},        {"", 110},
        {"0", 110},          {"00025", 25},
        {"65535", 65535},    {"65536", 65535},  // ports above 9999 are real; above 65535 there are none
        {"2147483647", 65535},
        {"2147483648", 1},   // a negative number once taken as signed
        {"4294967295", 1},   {"4294967296", 110},  // too large to read at all
        {"12a", 110},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdvancedServerDialog::PortOf(QString::fromLatin1(c.typed), 110), c.port) << c.typed;
    EXPECT_EQ(AdvancedServerDialog::PortOf(QString(), 25), 25);
}

TEST(AdvancedServerDialog, ShowsDefaultsForNoPortAndStoresOnlyOnOk) {
    TempHome home;
    Settings settings;
    settings.SetPOPPort(0);
    settings.SetSMTPPort(587);
    {
        AdvancedServerDialog dialog(settings, nullptr);
        auto* pop = dialog.findChild<QLineEdit*>(QStringLiteral("popPort"));
        auto* smtp = dialog.findChild<QLineEdit*>(QStringLiteral("smtpPort"));
        ASSERT_TRUE(pop && smtp);
        EXPECT_EQ(pop->text(), "110");
        EXPECT_EQ(smtp->text(), "587");
        // Leaving the field puts it right at once.
        pop->setText(QStringLiteral("99999"));
        emit pop->editingFinished();
        EXPECT_EQ(pop->text(), "65535");
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        EXPECT_EQ(settings.GetPOPPort(), 0);
        EXPECT_EQ(settings.GetSMTPPort(), 587);
    }
    AdvancedServerDialog dialog(settings, nullptr);
    dialog.findChild<QLineEdit*>(QStringLiteral("popPort"))->setText(QStringLiteral("995"));
    // Still in the field when OK is pressed.
    dialog.findChild<QLineEdit*>(QStringLiteral("smtpPort"))->setText(QStringLiteral("0"));
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(settings.GetPOPPort(), 995);
    EXPECT_EQ(settings.GetSMTPPort(), 25);
}
