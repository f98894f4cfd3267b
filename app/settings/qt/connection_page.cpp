// How Vellumo reaches the Internet: directly, or by dialling a phone-book
// entry, which leaving the page tries out. In the options sheet it also
// says whether Vellumo starts at login (the wizard sets that itself).
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/settings/qt/sheet_pages.h"
#include "platform/text/text.h"

namespace {

// OnSetActive loads the controls from the record and the phone book; OnKillActive writes them back
// and, for a dialled connection, may run a check before it returns true. The record is changed
// before that check, so a cancelled or failed one leaves the new values in it.
class ConnectionPage : public SheetPage {
public:
    explicit ConnectionPage(SheetContext& context) : SheetPage(context, QStringLiteral("Connection")) {
        SetDialogUnits(235, 156);
        auto* layout = new QVBoxLayout(this);
        auto* question = new QLabel(QStringLiteral("How do you want Vellumo to connect to the Internet?"), this);
        question->setWordWrap(true);
        layout->addWidget(question);
        direct_ = new QRadioButton(QStringLiteral("Direct connection to the Internet"), this);
        direct_->setObjectName(QStringLiteral("direct"));
        dial_ = new QRadioButton(QStringLiteral("Dial with the modem"), this);
        dial_->setObjectName(QStringLiteral("dial"));
        layout->addWidget(direct_);
        layout->addWidget(dial_);

        auto* group = new QVBoxLayout;
        group->setContentsMargins(24, 0, 0, 0);
        entryLabel_ = new QLabel(QStringLiteral("Select the connection to use"), this);
        entries_ = new QListWidget(this);
        entries_->setObjectName(QStringLiteral("entries"));
        userLabel_ = new QLabel(QStringLiteral("User name for the connection"), this);
        user_ = new QLineEdit(this);
        user_->setObjectName(QStringLiteral("dialUser"));
        passwordLabel_ = new QLabel(QStringLiteral("Password for the connection"), this);
        password_ = new QLineEdit(this);
        password_->setObjectName(QStringLiteral("dialPassword"));
        password_->setEchoMode(QLineEdit::Password);
        group->addWidget(entryLabel_);
        group->addWidget(entries_);
        group->addWidget(userLabel_);
        group->addWidget(user_);
        group->addWidget(passwordLabel_);
        group->addWidget(password_);
        layout->addLayout(group);

        // In the wizard the box is never made and loadAtStartup_ stays null, which OnSetActive and
        // OnKillActive test before they touch it.
        if (!context_.Wizard()) {
            auto* line = new QFrame(this);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            layout->addSpacing(4);
            layout->addWidget(line);
            loadAtStartup_ = new QCheckBox(QStringLiteral("Start Vellumo when I log in"), this);
            loadAtStartup_->setObjectName(QStringLiteral("loadAtStartup"));
            layout->addWidget(loadAtStartup_);
        }

        // QRadioButton does not emit clicked on setChecked, so these handlers do not run when
        // OnSetActive picks a button; it has to set the group's state itself.
        connect(direct_, &QRadioButton::clicked, this, [this] { EnableDialGroup(false); });
        connect(dial_, &QRadioButton::clicked, this, [this] { EnableDialGroup(true); });
    }

    void OnSetActive() override {
        // Without the clear, a second activation would add every phone-book entry again.
        entries_->clear();
        dial_->setEnabled(false);
        EnableDialGroup(false);
        const Settings& s = Record();
        if (loadAtStartup_ != nullptr)
            loadAtStartup_->setChecked(s.GetLoadAtStartup() != 0);
        bool hasEntries = false;
        // An empty openDialup leaves hasEntries false, the list empty and dial_ disabled.
        if (context_.services.openDialup) {
            std::unique_ptr<DialupSession> session = context_.services.openDialup(s);
            hasEntries = session->HasPhoneBookEntries();
            if (hasEntries) {
                dial_->setEnabled(true);
                std::vector<std::string> names = session->PhoneBook();
                // Plain string order, so capitals come before small letters: "Zeta" is listed
                // ahead of "alpha".
                std::sort(names.begin(), names.end());
                for (const std::string& name : names)
                    entries_->addItem(QString::fromStdString(name));
                // Making a row current also selects it, which gives OnKillActive an item to store
                // even when the user never touches the list.
                if (entries_->count() > 0)
                    entries_->setCurrentRow(0);
                user_->setText(QString::fromStdString(s.GetDIALUPUserName()));
                password_->setText(QString::fromStdString(s.GetDIALUPPassword()));
            }
        }
        // A stored 0 means dialling. The wizard also proposes dialling whenever the phone book has
        // entries, whatever is stored: with 1 stored and two entries it checks dial_, while the
        // options sheet checks direct_.
        const bool dial = (s.GetDIALUPDirectConnection() == 0) || (context_.Wizard() && hasEntries);
        (dial ? dial_ : direct_)->setChecked(true);
        if (dial)
            EnableDialGroup(true);
    }

    bool OnKillActive() override {
        Settings& s = Record();
        if (loadAtStartup_ != nullptr)
            s.SetLoadAtStartup(loadAtStartup_->isChecked() ? 1 : 0);
        const bool dial = dial_->isChecked();
        s.SetDIALUPDirectConnection(dial ? 0 : 1);
        // A direct connection needs no check, and the entry, user name and password already in the
        // record stay as they were.
        if (!dial)
            return true;
        // With nothing selected the record keeps the entry it had.
        if (QListWidgetItem* item = entries_->currentItem(); item != nullptr && item->isSelected())
            s.SetDIALUPPhonebookEntry(FieldText(item->text()).c_str());
        s.SetDIALUPUserName(FieldText(user_->text()).c_str());
        s.SetDIALUPPassword(FieldText(password_->text()).c_str());
        // In the options sheet, dial values that match those of a newly constructed Settings, case
        // aside, are not tried again, so leaving an unchanged page does not dial. The wizard has
        // no such shortcut and runs the check each time dialling is chosen.
        if (!context_.Wizard()) {
            const Settings stored;
            if (EqualsNoCase(stored.GetDIALUPPhonebookEntry(), s.GetDIALUPPhonebookEntry()) &&
                EqualsNoCase(stored.GetDIALUPUserName(), s.GetDIALUPUserName()) &&
                EqualsNoCase(stored.GetDIALUPPassword(), s.GetDIALUPPassword()))
                return true;
        }
        Prompts().Tell(QStringLiteral("Ready To Connect To The Internet"),
                       QStringLiteral("Vellumo will now check the Internet connection using:\n\n   Entry: %1\n   Name: "
                                      "%2\n\nIf you are not already connected, dialing up and connecting may take a "
                                      "few seconds. The program will go to the next screen once it has successfully "
                                      "connected.\n\nClick OK to start the connection process.")
                           .arg(QString::fromStdString(s.GetDIALUPPhonebookEntry()),
                                QString::fromStdString(s.GetDIALUPUserName())),
                       SheetPrompts::Icon::kInformation);
        // The worker has copies of all it uses: it may outlive the page.
        auto online = std::make_shared<bool>(false);
        // The flag is held by shared_ptr and captured by value, so a worker that ends late still
        // has somewhere to write its result. The Settings record is copied too, so later edits on
        // the page do not reach a dial attempt in progress.
        const SheetPrompts::CheckEnd end = Prompts().RunCheck(
            QStringLiteral("Connecting to the Internet..."),
            [online, open = context_.services.openDialup, record = s] {
                // Returning here leaves the flag false, so with no dial-up service the check ends
                // in the "Unable to Connect" message.
                if (!open)
                    return;
                std::unique_ptr<DialupSession> session = open(record);
                *online = session->GoOnline(false, record.GetDIALUPPhonebookEntry(), record.GetDIALUPUserName(),
                                            record.GetDIALUPPassword());
            },
            context_.services.dialupLimit);
        // The user ended the check, so there is no error message, only the refusal.
        if (end == SheetPrompts::CheckEnd::kCancelled)
            return false;
        // The order of the test matters: the flag is read only after kDone, because after another
        // end the worker may still be running and writing to it.
        if (end == SheetPrompts::CheckEnd::kDone && *online)
            return true;
        // Reached when the worker finished without getting online, or when the check ended in a
        // way that is neither done nor cancelled.
        Prompts().Tell(QStringLiteral("Unable to Connect"),
                       QStringLiteral("Unable to connect to the Internet. Please check your connection, user name, "
                                      "and password."),
                       SheetPrompts::Icon::kNone);
        return false;
    }

private:
    // Switches the labels along with their fields, so the whole group greys out together. The
    // casts give the braced list one element type; without them the loop over mixed widget
    // pointers would not compile.
    void EnableDialGroup(bool on) {
        for (QWidget* w : {static_cast<QWidget*>(entryLabel_), static_cast<QWidget*>(entries_),
                           static_cast<QWidget*>(userLabel_), static_cast<QWidget*>(user_),
                           static_cast<QWidget*>(passwordLabel_), static_cast<QWidget*>(password_)})
            w->setEnabled(on);
    }

    QRadioButton* direct_ = nullptr;
    QRadioButton* dial_ = nullptr;
    QLabel* entryLabel_ = nullptr;
    QListWidget* entries_ = nullptr;
    QLabel* userLabel_ = nullptr;
    QLineEdit* user_ = nullptr;
    QLabel* passwordLabel_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* loadAtStartup_ = nullptr;  // options sheet only
};

}  // namespace

// The class is local to this file, so other code creates the page through this function and sees
// it only as a SheetPage.
SheetPage* MakeConnectionPage(SheetContext& context) { return new ConnectionPage(context); }
