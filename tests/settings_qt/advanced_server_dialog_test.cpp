#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/settings/qt/advanced_server_dialog.h"
#include "app/settings/settings.h"
#include "platform/registry/registry.h"
#include "tests/settings_qt/scripted_prompts.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_output.h"

namespace {

// A fingerprint in its stored form and the same one as a person may paste it.
const char* const kStoredPin =
    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
const char* const kPastedPin =
    " ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89 ";

class AdvancedServerDialogTest : public testing::Test {
protected:
    // The dialog over the record, shown as the page shows it.
    void Open() {
        dialog_ = std::make_unique<AdvancedServerDialog>(settings_, prompts_, nullptr);
        dialog_->show();
        QApplication::processEvents();
    }
    template <typename T>
    T* Child(const QString& name) {
        T* widget = dialog_->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    QLineEdit* Edit(const QString& name) { return Child<QLineEdit>(name); }
    QComboBox* Choice(const QString& prefix) { return Child<QComboBox>(prefix + "Security"); }
    void Press(QDialogButtonBox::StandardButton button) {
        dialog_->findChild<QDialogButtonBox*>()->button(button)->click();
    }
    // Picks the item of that text, as a person does from the list.
    static void Pick(QComboBox* box, const char* text) {
        const int index = box->findText(QString::fromLatin1(text));
        ASSERT_GE(index, 0) << text;
        box->setCurrentIndex(index);
    }

    TempHome home_;
    Settings settings_;
    ScriptedPrompts prompts_;
    std::unique_ptr<AdvancedServerDialog> dialog_;
};

}  // namespace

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

TEST_F(AdvancedServerDialogTest, ShowsDefaultsForNoPortAndStoresOnlyOnOk) {
    settings_.SetPOPPort(0);
    settings_.SetSMTPPort(587);
    Open();
    EXPECT_EQ(Edit("popPort")->text(), "110");
    EXPECT_EQ(Edit("smtpPort")->text(), "587");
    // Leaving the field puts it right at once.
    Edit("popPort")->setText(QStringLiteral("99999"));
    emit Edit("popPort")->editingFinished();
    EXPECT_EQ(Edit("popPort")->text(), "65535");
    Press(QDialogButtonBox::Cancel);
    EXPECT_EQ(settings_.GetPOPPort(), 0);
    EXPECT_EQ(settings_.GetSMTPPort(), 587);

    Open();
    Edit("popPort")->setText(QStringLiteral("995"));
    // Still in the field when OK is pressed.
    Edit("smtpPort")->setText(QStringLiteral("0"));
    Press(QDialogButtonBox::Ok);
    EXPECT_EQ(settings_.GetPOPPort(), 995);
    EXPECT_EQ(settings_.GetSMTPPort(), 25);
}

TEST_F(AdvancedServerDialogTest, ShowsTheStoredChoicesAndKeepsAnUnknownWordUnlessAnotherIsPicked) {
    ASSERT_TRUE(settings_.Save());
    // A word a later version may write; Set refuses it, so it goes in as stored.
    ASSERT_TRUE(platform::RegistrySetString(platform::HKEY_LOCAL_MACHINE, kSettingsKey, "POPSecurity", "Quantum"));
    settings_ = Settings();
    ASSERT_EQ(settings_.GetPOPSecurity(), "Quantum");
    settings_.SetSMTPSecurity("starttls");
    settings_.SetPOPPort(1100);
    settings_.SetSMTPPort(2525);
    Open();
    EXPECT_EQ(Choice("pop")->currentText(), "Unknown: Quantum");
    EXPECT_EQ(Choice("smtp")->currentText(), "STARTTLS");
    QStringList items;
    for (int i = 0; i < Choice("pop")->count(); ++i)
        items << Choice("pop")->itemText(i);
    EXPECT_EQ(items,
              QStringList({"TLS (recommended)", "STARTTLS", "None (password in the clear)", "Unknown: Quantum"}));
    EXPECT_EQ(Choice("smtp")->count(), 3);
    // Opening proposes nothing: the stored ports stay.
    EXPECT_EQ(Edit("popPort")->text(), "1100");
    EXPECT_EQ(Edit("smtpPort")->text(), "2525");
    Press(QDialogButtonBox::Ok);
    EXPECT_EQ(settings_.GetPOPSecurity(), "Quantum");
    EXPECT_EQ(settings_.GetSMTPSecurity(), "starttls");
    EXPECT_EQ(settings_.GetPOPPort(), 1100);

    // Going to a known word and back again keeps the unknown one too.
    Open();
    Pick(Choice("pop"), "TLS (recommended)");
    Pick(Choice("pop"), "Unknown: Quantum");
    Press(QDialogButtonBox::Ok);
    EXPECT_EQ(settings_.GetPOPSecurity(), "Quantum");
    Open();
    Pick(Choice("pop"), "None (password in the clear)");
    Press(QDialogButtonBox::Ok);
    EXPECT_EQ(settings_.GetPOPSecurity(), "none");
}

// Settings of earlier versions hold no security: it shows as none, which
// is how it is spoken, but stays unchosen unless the user changes it, since
// a chosen "none" would send the SMTP password in the clear.
TEST_F(AdvancedServerDialogTest, ASecurityNeverChosenStaysSoUnlessTheUserChanges) {
    ASSERT_EQ(settings_.GetPOPSecurity(), "");
    ASSERT_EQ(settings_.GetSMTPSecurity(), "");
    settings_.SetPOPPort(110);
    settings_.SetSMTPPort(25);
    Open();
    EXPECT_EQ(Choice("pop")->currentText(), "None (password in the clear)");
    EXPECT_EQ(Choice("smtp")->currentText(), "None (password in the clear)");
    EXPECT_EQ(Choice("smtp")->count(), 3);
    Press(QDialogButtonBox::Ok);
    EXPECT_EQ(settings_.GetPOPSecurity(), "");
    EXPECT_EQ(settings_.GetSMTPSecurity(), "");

    // Away and back again is a choice the user made.
    Open();
    Pick(Choice("smtp"), "STARTTLS");
    Pick(Choice("smtp"), "None (password in the clear)");
    Press(QDialogButtonBox::Ok);
    EXPECT_EQ(settings_.GetPOPSecurity(), "");
    EXPECT_EQ(settings_.GetSMTPSecurity(), "none");
}

TEST_F(AdvancedServerDialogTest, AChoiceProposesItsPortAndTheNoteFollowsIt) {
    struct Case {
        const char* server;
        const char* choice;
        const char* word;
        const char* port;
        const char* note;
    };
    // The POP3 note ends in a space, as it always has.
    const Case cases[] = {
        {"pop", "TLS (recommended)", "tls", "995", "(1 - 65535) The default is 995 "},
        {"pop", "STARTTLS", "starttls", "110", "(1 - 65535) The default is 110 "},
        {"pop", "None (password in the clear)", "none", "110", "(1 - 65535) The default is 110 "},
        {"smtp", "TLS (recommended)", "tls", "465", "(1 - 65535) The default is 465"},
        {"smtp", "STARTTLS", "starttls", "587", "(1 - 65535) The default is 587"},
        {"smtp", "None (password in the clear)", "none", "25", "(1 - 65535) The default is 25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + c.word);
        const QString server = QString::fromLatin1(c.server);
        settings_.SetPOPPort(4000);
        settings_.SetSMTPPort(4000);
        // Stored as another word, so that the case is a change of choice.
        settings_.SetPOPSecurity(std::string(c.word) == "tls" ? "none" : "tls");
        settings_.SetSMTPSecurity(std::string(c.word) == "tls" ? "none" : "tls");
        Open();
        Pick(Choice(server), c.choice);
        EXPECT_EQ(Edit(server + "Port")->text(), c.port);
        EXPECT_EQ(Child<QLabel>(server + "PortNote")->text(), c.note);
        // The other server's field is left alone.
        EXPECT_EQ(Edit((server == "pop" ? "smtp" : "pop") + QStringLiteral("Port"))->text(), "4000");
        // An emptied field comes back as the default of the choice.
        Edit(server + "Port")->clear();
        emit Edit(server + "Port")->editingFinished();
        EXPECT_EQ(Edit(server + "Port")->text(), c.port);
        Press(QDialogButtonBox::Ok);
        const bool pop = server == "pop";
        EXPECT_EQ(pop ? settings_.GetPOPSecurity() : settings_.GetSMTPSecurity(), c.word);
        EXPECT_EQ(QString::number(pop ? settings_.GetPOPPort() : settings_.GetSMTPPort()), c.port);
    }
}

TEST_F(AdvancedServerDialogTest, ATypedPortStaysWhileTheChoiceDoesNotChange) {
    settings_.SetPOPSecurity("none");
    Open();
    Pick(Choice("pop"), "TLS (recommended)");
    ASSERT_EQ(Edit("popPort")->text(), "995");
    Edit("popPort")->setText(QStringLiteral("10995"));
    emit Edit("popPort")->editingFinished();
    // The same item picked again is no new choice.
    Pick(Choice("pop"), "TLS (recommended)");
    EXPECT_EQ(Edit("popPort")->text(), "10995");
    Press(QDialogButtonBox::Ok);
    EXPECT_EQ(settings_.GetPOPPort(), 10995);
    EXPECT_EQ(settings_.GetPOPSecurity(), "tls");
}

TEST_F(AdvancedServerDialogTest, NoneShowsTheWarningForThatServerOnly) {
    settings_.SetPOPSecurity("tls");
    settings_.SetSMTPSecurity("none");
    Open();
    auto* popWarning = Child<QLabel>(QStringLiteral("popWarning"));
    auto* smtpWarning = Child<QLabel>(QStringLiteral("smtpWarning"));
    EXPECT_FALSE(popWarning->isVisible());
    EXPECT_TRUE(smtpWarning->isVisible());
    EXPECT_NE(smtpWarning->text().indexOf(QStringLiteral("password goes over the network in the clear")), -1)
        << smtpWarning->text().toStdString();
    Pick(Choice("pop"), "None (password in the clear)");
    EXPECT_TRUE(popWarning->isVisible());
    Pick(Choice("smtp"), "STARTTLS");
    EXPECT_FALSE(smtpWarning->isVisible());
    // No box: the line in the dialog says it.
    EXPECT_TRUE(prompts_.shown.empty());
}

TEST_F(AdvancedServerDialogTest, AFieldThatIsNoFingerprintIsRefusedAndNothingIsStored) {
    struct Case {
        const char* server;
        const char* typed;
    };
    const std::string pin = kStoredPin;
    const std::string tooShort = pin.substr(0, pin.size() - 3);
    const std::string tooLong = pin + ":00";
    const std::string notHex = "G" + pin.substr(1);
    const Case cases[] = {
        {"pop", tooShort.c_str()},
        {"pop", notHex.c_str()},
        {"smtp", tooLong.c_str()},
        {"smtp", "sha256//AbCdEf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + c.typed);
        const QString server = QString::fromLatin1(c.server);
        prompts_.shown.clear();
        settings_ = Settings();
        Open();
        Pick(Choice("pop"), "STARTTLS");
        Edit(server + "Certificate")->setText(QString::fromLatin1(c.typed));
        Press(QDialogButtonBox::Ok);
        ASSERT_EQ(prompts_.shown.size(), 1u);
        EXPECT_EQ(prompts_.shown[0].caption, "Advanced Server Info");
        EXPECT_EQ(prompts_.shown[0].text, std::string("The trusted certificate of the ") +
                                              (server == "pop" ? "POP" : "SMTP") +
                                              " server is not a SHA-256 fingerprint (64 hexadecimal digits).");
        EXPECT_EQ(prompts_.shown[0].icon, SheetPrompts::Icon::kExclamation);
        // The dialog stays with what was typed, and the record is untouched.
        EXPECT_TRUE(dialog_->isVisible());
        EXPECT_NE(dialog_->result(), QDialog::Accepted);
        EXPECT_EQ(Edit(server + "Certificate")->text(), c.typed);
        EXPECT_EQ(settings_.GetPOPSecurity(), "");
        EXPECT_EQ(settings_.GetPOPPort(), 110);
        EXPECT_EQ(settings_.GetPOPCertificate(), "");
        EXPECT_EQ(settings_.GetSMTPCertificate(), "");
    }
}

TEST_F(AdvancedServerDialogTest, AFingerprintIsStoredInOneFormAndAnEmptiedFieldTrustsNone) {
    Open();
    EXPECT_EQ(Edit("popCertificate")->text(), "");
    EXPECT_EQ(Edit("smtpCertificate")->text(), "");
    Edit("popCertificate")->setText(QString::fromLatin1(kPastedPin));
    // Without colons, with the blanks a copied line may bring.
    Edit("smtpCertificate")->setText(QString::fromLatin1(kStoredPin).remove(u':').insert(32, u' '));
    Press(QDialogButtonBox::Ok);
    EXPECT_EQ(settings_.GetPOPCertificate(), kStoredPin);
    EXPECT_EQ(settings_.GetSMTPCertificate(), kStoredPin);

    Open();
    EXPECT_EQ(Edit("popCertificate")->text(), kStoredPin);
    Edit("popCertificate")->setText(QStringLiteral("   "));
    Press(QDialogButtonBox::Ok);
    EXPECT_EQ(settings_.GetPOPCertificate(), "");
    EXPECT_EQ(settings_.GetSMTPCertificate(), kStoredPin);
}

TEST_F(AdvancedServerDialogTest, CancelStoresNothing) {
    settings_.SetPOPSecurity("starttls");
    settings_.SetSMTPSecurity("tls");
    settings_.SetPOPCertificate(kStoredPin);
    settings_.SetPOPPort(110);
    settings_.SetSMTPPort(465);
    const Settings before = settings_;
    Open();
    Pick(Choice("pop"), "None (password in the clear)");
    Pick(Choice("smtp"), "STARTTLS");
    Edit("popPort")->setText(QStringLiteral("1234"));
    Edit("popCertificate")->clear();
    Edit("smtpCertificate")->setText(QString::fromLatin1(kPastedPin));
    Press(QDialogButtonBox::Cancel);
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_EQ(settings_.GetPOPSecurity(), before.GetPOPSecurity());
    EXPECT_EQ(settings_.GetSMTPSecurity(), before.GetSMTPSecurity());
    EXPECT_EQ(settings_.GetPOPPort(), before.GetPOPPort());
    EXPECT_EQ(settings_.GetSMTPPort(), before.GetSMTPPort());
    EXPECT_EQ(settings_.GetPOPCertificate(), before.GetPOPCertificate());
    EXPECT_EQ(settings_.GetSMTPCertificate(), before.GetSMTPCertificate());
}

// A picture for a person to look at: plain POP3 (the warning shown) beside
// SMTP over TLS with a trusted certificate.
TEST_F(AdvancedServerDialogTest, Picture) {
    settings_.SetPOPSecurity("none");
    settings_.SetSMTPSecurity("tls");
    settings_.SetSMTPPort(465);
    settings_.SetSMTPCertificate(kStoredPin);
    Open();
    QApplication::processEvents();
    const std::filesystem::path file = TestOutputFolder() / "advanced-server-info.png";
    EXPECT_TRUE(dialog_->grab().save(QString::fromStdString(file.string()), "PNG")) << file;
    // Every control fits inside the dialog.
    for (QWidget* child : dialog_->findChildren<QWidget*>()) {
        if (!child->isVisible())
            continue;
        const QRect inDialog(child->mapTo(dialog_.get(), QPoint(0, 0)), child->size());
        EXPECT_TRUE(dialog_->rect().contains(inDialog)) << child->objectName().toStdString() << " "
                                                        << child->metaObject()->className();
    }
}
