// The mail account: servers, login and address. Leaving logs in to the POP3
// server to prove them, unless nothing changed in the options sheet.
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings/qt/advanced_server_dialog.h"
#include "app/settings/qt/sheet_pages.h"
#include "platform/text/text.h"

namespace {

// The font is copied, changed and set back, because a widget hands out its font read-only.
QLabel* Heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setWordWrap(true);
    return label;
}

// What a login test came to, written by the worker.
struct ServerCheck {
    // Stays false until the worker has a connection or finds that none is needed. Both fields may
    // be read only after RunCheck returned kDone; before that the worker may still be writing
    // them.
    bool online = false;
    LoginOutcome login;
};

// Each leave copies the fields into the shared record one by one and then tries the account with a
// login. A refused leave does not undo the copying: the record keeps what was stored up to that
// point, and only the sheet's final save makes it permanent.
class ServerInfoPage : public SheetPage {
public:
    explicit ServerInfoPage(SheetContext& context) : SheetPage(context, QStringLiteral("Server Info")) {
        SetDialogUnits(235, 156);
        auto* layout = new QVBoxLayout(this);
        // One form, so that every field starts at the same place.
        auto* form = new QFormLayout;
        form->addRow(Heading(QStringLiteral("What servers handle the Vellumo account:"), this));
        popServer_ = Field("popServer");
        smtpServer_ = Field("smtpServer");
        form->addRow(QStringLiteral("POP Server"), popServer_);
        form->addRow(QStringLiteral("SMTP Server"), smtpServer_);
        auto* examples = new QLabel(QStringLiteral("For example: mail.example.com or 192.0.2.25"), this);
        examples->setEnabled(false);
        form->addRow(QString(), examples);
        form->addRow(Heading(QStringLiteral("The User Name and Password to log into the mail server:"), this));
        user_ = Field("userName");
        password_ = Field("password");
        password_->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("User Name"), user_);
        form->addRow(QStringLiteral("Password"), password_);
        form->addRow(Heading(QStringLiteral("Your email address:"), this));
        address_ = Field("address");
        form->addRow(QStringLiteral("Address"), address_);
        layout->addLayout(form);

        auto* advancedLine = new QHBoxLayout;
        advancedLine->addWidget(new QLabel(QStringLiteral("To change the default ports click Advanced"), this));
        advancedLine->addStretch();
        auto* advanced = new QPushButton(QStringLiteral("Advanced"), this);
        advanced->setObjectName(QStringLiteral("advanced"));
        advancedLine->addWidget(advanced);
        layout->addLayout(advancedLine);
        layout->addStretch();

        // The dialog is given the sheet's record, which does not yet hold what is being typed on
        // this page; OnKillActive copies that later. The port, security and certificate that the
        // record holds by then are the ones the login test uses.
        connect(advanced, &QPushButton::clicked, this, [this] {
            AdvancedServerDialog dialog(Record(), Prompts(), this);
            dialog.exec();
        });
    }

    void OnSetActive() override {
        const Settings& s = Record();
        // The POP server name alone decides whether the record already holds an account. In a
        // first setup, going Back stores nothing, so returning here finds the name still empty and
        // fills the page from importAccount again instead of with the earlier typing.
        if (!s.GetPOPServer().empty()) {
            popServer_->setText(QString::fromStdString(s.GetPOPServer()));
            smtpServer_->setText(QString::fromStdString(s.GetSMTPServer()));
            user_->setText(QString::fromStdString(s.GetPOPUserName()));
            password_->setText(QString::fromStdString(s.GetPOPPassword()));
            address_->setText(QString::fromStdString(s.GetRealEmailAddress()));
            return;
        }
        std::string server, user, smtp;
        if (context_.services.importAccount)
            context_.services.importAccount(server, user, smtp);
        popServer_->setText(QString::fromStdString(server));
        user_->setText(QString::fromStdString(user));
        smtpServer_->setText(QString::fromStdString(smtp));
        // The import supplies no password and no address, so leftovers from an earlier visit are
        // emptied.
        password_->clear();
        address_->clear();
    }

    // The wizard calls this directly before OnKillActive in the same click, and that call uses the
    // flag up.
    void OnWizBack() override { context_.back = true; }

    bool OnKillActive() override {
        // Going back must work with empty or wrong fields, so nothing is copied, checked or
        // tested. The flag is cleared at once, or the next forward leave would skip its checks as
        // well.
        if (context_.back) {
            context_.back = false;
            return true;
        }
        Settings& s = Record();
        // The address is stored before the first check and is not required: it may be left empty.
        s.SetRealEmailAddress(FieldText(address_->text()).c_str());
        // Each field is checked before it is stored, so an empty one never overwrites the record's
        // value. With the SMTP server empty, for example, the new address and POP server are
        // already in the record while user name and password keep their old values.
        if (!Require(popServer_, "POP Server Name Invalid", "No POP server name entered. Please enter a POP server name."))
            return false;
        s.SetPOPServer(FieldText(popServer_->text()).c_str());
        if (!Require(smtpServer_, "SMTP Server Name Invalid",
                     "No SMTP server name entered. Please enter a SMTP server name."))
            return false;
        s.SetSMTPServer(FieldText(smtpServer_->text()).c_str());
        if (!Require(user_, "User name invalid", "No user name entered. Please enter a user name."))
            return false;
        // One typed name serves as POP login, SMTP login and real name, and one password serves
        // both servers. Values that differed between them before become the same here.
        const std::string user = FieldText(user_->text());
        s.SetPOPUserName(user.c_str());
        s.SetSMTPUserName(user.c_str());
        s.SetRealName(user.c_str());
        if (!Require(password_, "Password invalid", "No password entered. Please enter the password for this email account."))
            return false;
        const std::string password = FieldText(password_->text());
        s.SetPOPPassword(password.c_str());
        s.SetSMTPPassword(password.c_str());

        // Must follow the setters above, since it compares the record, not the fields, with the
        // store. The wizard tests every time, even when the texts equal what is stored.
        if (!context_.Wizard() && Unchanged(s))
            return true;
        Prompts().Tell(QStringLiteral("Checking Mail Servers"),
                       QStringLiteral("Ready to connect to the POP and SMTP servers. This may take a few "
                                      "moments.\n\nClick OK to start connection."),
                       SheetPrompts::Icon::kInformation);
        // Shared with the worker, because after a cancel or timeout this function returns while
        // the login may still be running and needs somewhere to write. For the same reason the
        // lambda captures copies of the services and of the record, and never touches the page.
        auto check = std::make_shared<ServerCheck>();
        const SheetPrompts::CheckEnd end = Prompts().RunCheck(
            QStringLiteral("Logging in to %1...").arg(QString::fromStdString(s.GetPOPServer())),
            [check, open = context_.services.openDialup, login = context_.services.popLogin, record = s] {
                // No dial-up service, or one that returns no session, means there is nothing to
                // dial and counts as online.
                std::unique_ptr<DialupSession> session = open ? open(record) : nullptr;
                check->online = session == nullptr ||
                                session->GoOnline(record.GetDIALUPDirectConnection() != 0,
                                                  record.GetDIALUPPhonebookEntry(), record.GetDIALUPUserName(),
                                                  record.GetDIALUPPassword());
                if (!check->online || !login)
                    return;
                check->login = login({record.GetPOPServer(), record.GetPOPPort(), record.GetPOPUserName(),
                                      record.GetPOPPassword(), record.GetPOPSecurity(),
                                      record.GetPOPCertificate()});
                // Only a successful login asks the session to go offline; otherwise it is simply
                // released when the work returns.
                if (check->login.result == '+' && session != nullptr)
                    session->GoOfflineIfAllowed();
            },
            context_.services.loginLimit);
        // Cancel keeps the user on the page without a further message. The result is not looked
        // at, as the worker may still be filling it.
        if (end == SheetPrompts::CheckEnd::kCancelled)
            return false;
        if (end == SheetPrompts::CheckEnd::kDone && !check->online)
            return true;  // no way to the server now: not held against the page
        // After a timeout the worker's result is off limits too, so an empty outcome takes its
        // place.
        const LoginOutcome outcome = end == SheetPrompts::CheckEnd::kDone ? check->login : LoginOutcome{};
        if (outcome.result != '+') {
            Prompts().Tell(QStringLiteral("Unable to connect"),
                           QStringLiteral("Unable to connect to the mail server. The error message was:\n\n(%1) "
                                          "%2\n\nPlease check the server names, user name, and password.")
                               .arg(outcome.result)
                               .arg(QString::fromStdString(outcome.response)),
                           SheetPrompts::Icon::kExclamation);
            return false;
        }
        context_.back = false;
        return true;
    }

private:
    // The page is the parent and deletes the field. The object name lets the field be found from
    // outside the class.
    QLineEdit* Field(const char* name) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        return edit;
    }

    // Caption and text are read as Latin-1, so callers should pass plain ASCII. False means that
    // the user has been told and the leave must be refused.
    bool Require(QLineEdit* field, const char* caption, const char* text) {
        if (!field->text().isEmpty())
            return true;
        Prompts().Tell(QString::fromLatin1(caption), QString::fromLatin1(text), SheetPrompts::Icon::kExclamation);
        return false;
    }

    // Letter case of the typed texts is no change. The POP3 port, security
    // and trusted certificate decide where the login goes: compared as
    // stored.
    static bool Unchanged(const Settings& s) {
        // A new Settings holds what was last saved, so the comparison is with the store and not
        // with the page as it was entered. The SMTP port and security are not compared: the test
        // logs in to the POP server only.
        const Settings stored;
        return stored.GetPOPPort() == s.GetPOPPort() && stored.GetPOPSecurity() == s.GetPOPSecurity() &&
               stored.GetPOPCertificate() == s.GetPOPCertificate() &&
               EqualsNoCase(stored.GetRealEmailAddress(), s.GetRealEmailAddress()) &&
               EqualsNoCase(stored.GetPOPServer(), s.GetPOPServer()) &&
               EqualsNoCase(stored.GetSMTPServer(), s.GetSMTPServer()) &&
               EqualsNoCase(stored.GetPOPUserName(), s.GetPOPUserName()) &&
               EqualsNoCase(stored.GetSMTPUserName(), s.GetSMTPUserName()) &&
               EqualsNoCase(stored.GetRealName(), s.GetRealName()) &&
               EqualsNoCase(stored.GetPOPPassword(), s.GetPOPPassword()) &&
               EqualsNoCase(stored.GetSMTPPassword(), s.GetSMTPPassword());
    }

    QLineEdit* popServer_ = nullptr;
    QLineEdit* smtpServer_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* address_ = nullptr;
};

}  // namespace

// The page comes without a parent; the dialog it is put into takes ownership. It keeps a reference
// to the context, which must outlive it.
SheetPage* MakeServerInfoPage(SheetContext& context) { return new ServerInfoPage(context); }
