/*
 * Builds the setup wizard or the tabbed options dialog from the same kind of pages and turns each
 * dialog's navigation into calls on them. Entering a page runs OnSetActive, which fills it from
 * the shared record; leaving runs OnKillActive, which may refuse and so block the move. Cancelling
 * in either dialog goes through QueryCancel, which clears the save flag when the sheet may close.
 * Once the dialog has ended, its result must be handed to Close, which alone writes the record to
 * the store.
 */
#include "app/settings/qt/settings_sheet.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWizard>
#include <QWizardPage>

#include "app/settings/autostart.h"
#include "app/settings/qt/qt_sheet_prompts.h"
#include "app/settings/qt/sheet_pages.h"
#include "platform/registry/registry.h"

namespace {

const char* const kNotInstalledText =
    "The program is not yet fully installed. You will not be able to run it until you complete the install "
    "process.\n\nCancel the installation anyway?";

// A wizard page around one sheet page: Next and Finish run its leave.
class WizardHost : public QWizardPage {
public:
    // Adding the page to the layout makes it a child of this host, so the wizard deletes it along
    // with the host.
    explicit WizardHost(SheetPage* page) : page_(page) {
        setTitle(page->Title());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
    }
    // QWizard calls this for Next and Finish and stays on the page when it returns false.
    bool validatePage() override { return page_->OnKillActive(); }
    SheetPage* Page() const { return page_; }

private:
    SheetPage* page_;
};

class SetupWizard : public QWizard {
public:
    SetupWizard(SettingsSheet& sheet, const std::vector<SheetPage*>& pages) : sheet_(sheet) {
        setWindowTitle(QStringLiteral("Vellumo Setup Wizard"));
        setWizardStyle(QWizard::ClassicStyle);
        // Finish stands alone on the last page, as Next does on the first.
        setOptions(QWizard::NoBackButtonOnStartPage | QWizard::NoBackButtonOnLastPage);
        setButtonText(QWizard::FinishButton, QStringLiteral("Finish"));
        for (SheetPage* page : pages)
            addPage(new WizardHost(page));
        // Fires for the first page when the wizard is shown and after each move in either
        // direction, so a page is filled again when the user comes back to it. When no page is
        // current the id is -1, the cast gives null and nothing is entered.
        connect(this, &QWizard::currentIdChanged, this, [this](int id) {
            if (auto* host = dynamic_cast<WizardHost*>(page(id)))
                host->Page()->OnSetActive();
        });
        // Back runs the leave of the page too (Server Info excepted, which
        // hears of it first); QWizard's own Back would skip it.
        QAbstractButton* back = button(QWizard::BackButton);
        // Drops every connection from the button to the wizard, including QWizard's own. It has to
        // come before the connect below, which would otherwise be removed too.
        back->disconnect(this);
        connect(back, &QAbstractButton::clicked, this, [this] {
            auto* host = dynamic_cast<WizardHost*>(currentPage());
            if (host == nullptr)
                return;
            // The page must hear of Back first, because its OnKillActive behaves differently once
            // told.
            host->Page()->OnWizBack();
            if (host->Page()->OnKillActive())
                QWizard::back();
        });
    }

    // The Cancel button, Escape and closing the window all arrive here; a false QueryCancel leaves
    // the wizard open.
    void reject() override {
        if (sheet_.QueryCancel())
            QWizard::reject();
    }

private:
    SettingsSheet& sheet_;
};

// A tab can change by a click or by the keyboard. A click is stopped in eventFilter and the leave
// asked before anything moves; a key has already moved the tab when TabChanged asks.
class OptionsSheet : public QDialog {
public:
    OptionsSheet(SettingsSheet& sheet, const std::vector<SheetPage*>& pages) : sheet_(sheet), pages_(pages) {
        setWindowTitle(QStringLiteral("Vellumo Options"));
        setWindowIcon(QIcon(QStringLiteral(":/vellumo/icons/175.svg")));
        auto* layout = new QVBoxLayout(this);
        tabs_ = new QTabWidget(this);
        tabs_->setObjectName(QStringLiteral("tabs"));
        // Every tab in sight: the sheet is as wide as its tab row.
        tabs_->setUsesScrollButtons(false);
        for (SheetPage* page : pages)
            tabs_->addTab(page, page->Title());
        layout->addWidget(tabs_);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        layout->addWidget(buttons);
        // Only the visible page is asked, since the others were checked when they were left or
        // never entered.
        connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            if (pages_[current_]->OnKillActive())
                accept();
        });
        connect(buttons, &QDialogButtonBox::rejected, this, &OptionsSheet::reject);
        tabs_->tabBar()->installEventFilter(this);
        // Connected after the tabs are added, because adding the first one already emits
        // currentChanged. The first page is therefore entered by hand in the next step.
        connect(tabs_, &QTabWidget::currentChanged, this, &OptionsSheet::TabChanged);
        pages_[0]->OnSetActive();
    }

    void reject() override {
        if (sheet_.QueryCancel())
            QDialog::reject();
    }

protected:
    // A click on another tab first asks the page being left.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == tabs_->tabBar() && event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const int index = tabs_->tabBar()->tabAt(mouse->position().toPoint());
            // Empty space in the row gives index -1. That, the current tab and other mouse buttons
            // go on to the normal handling.
            if (mouse->button() == Qt::LeftButton && index >= 0 && index != current_) {
                if (pages_[current_]->OnKillActive()) {
                    // setCurrentIndex runs TabChanged before it returns. The flag tells it that
                    // the leave was already granted; without it the page would be asked twice, and
                    // Server Info could log in twice.
                    leaveChecked_ = true;
                    tabs_->setCurrentIndex(index);
                    leaveChecked_ = false;
                }
                // The press is swallowed even when the leave was refused, or the tab bar would
                // switch by itself.
                return true;
            }
        }
        return QDialog::eventFilter(watched, event);
    }

private:
    // Keys change tabs without a click: the leave is asked afterwards and
    // a refusal turns back.
    void TabChanged(int index) {
        if (reverting_ || index < 0 || index == current_)
            return;
        // The new tab is already showing here, while current_ still names the page being left.
        // Moving by key from tab 0 to tab 1 and being refused sets the index back to 0; the nested
        // call this causes returns at the first test, so no page is asked or entered again.
        if (!leaveChecked_ && !pages_[current_]->OnKillActive()) {
            reverting_ = true;
            tabs_->setCurrentIndex(current_);
            reverting_ = false;
            return;
        }
        current_ = index;
        pages_[current_]->OnSetActive();
    }

    SettingsSheet& sheet_;
    std::vector<SheetPage*> pages_;
    QTabWidget* tabs_ = nullptr;
    // The page last entered, which can differ from the tab widget's own index in the middle of a
    // change.
    int current_ = 0;
    bool leaveChecked_ = false;
    bool reverting_ = false;
};

}  // namespace

SettingsSheet::SettingsSheet(SheetMode mode, SheetServices services, SheetPrompts& prompts) {
    context_.mode = mode;
    context_.services = std::move(services);
    // Only the address is kept: the prompts must outlive the sheet.
    context_.prompts = &prompts;
    if (mode == SheetMode::kWizard) {
        // These presets replace whatever the record was loaded with, and reach the store only if
        // the wizard is finished.
        Settings& s = context_.settings;
        s.SetUseDefaultPrinter(1);
        s.SetLoadAtStartup(1);
        s.SetDeleteOffServer(0);
        s.SetDefaultFilterPrint(1);
        // Both servers are proposed over TLS from the first byte.
        s.SetPOPPort(995);
        s.SetSMTPPort(465);
        s.SetPOPSecurity("tls");
        s.SetSMTPSecurity("tls");
        s.SetGoOffline(0);
        pages_ = {MakeWelcomePage(context_),  MakeConnectionPage(context_),    MakeServerInfoPage(context_),
                  MakeFolderPage(context_),   MakePrintingPage(context_),      MakeCompatibilityPage(context_),
                  MakePrinterPage(context_),  MakeCompletePage(context_)};
        dialog_ = std::make_unique<SetupWizard>(*this, pages_);
    } else {
        // The order here is the tab order, and the first page is entered as soon as the dialog is
        // built. The dialog owns the pages; pages_ only points to them.
        pages_ = {MakeAboutPage(context_),         MakeFolderPage(context_),  MakePrintingPage(context_),
                  MakeCompatibilityPage(context_), MakePrinterPage(context_), MakeConnectionPage(context_),
                  MakeServerInfoPage(context_)};
        dialog_ = std::make_unique<OptionsSheet>(*this, pages_);
    }
}

// Members are destroyed in reverse order, so the dialog and its pages go before the context they
// refer to.
SettingsSheet::~SettingsSheet() = default;

bool SettingsSheet::QueryCancel() {
    if (!context_.Wizard()) {
        context_.save = false;
        return true;
    }
    if (!context_.prompts->Ask(QStringLiteral("Program not installed!"), QString::fromUtf8(kNotInstalledText)))
        return false;
    platform::RegistryDeleteKeyTree(platform::HKEY_LOCAL_MACHINE, kSettingsKey);
    // Cleared before endProgram, which may not return. If no such service is set, the flag keeps
    // Close from writing back the key just deleted.
    context_.save = false;
    if (context_.services.endProgram)
        context_.services.endProgram();
    return true;
}

bool SettingsSheet::Close(int result) {
    // True also covers the case where no save was due, so it does not prove that anything was
    // written.
    if (result != QDialog::Accepted || !context_.save)
        return true;
    if (context_.settings.Save()) {
        // The settings stay saved whatever comes of the login entry.
        const std::string problem = ApplyLoadAtStartup(context_.settings.GetLoadAtStartup());
        // An empty text means that the login entry was brought in line.
        if (!problem.empty())
            context_.prompts->Tell(QStringLiteral("Start at Login Not Changed"),
                                   QStringLiteral("The settings were saved, but Vellumo could not change whether it "
                                                  "starts when you log in:\n\n%1")
                                       .arg(QString::fromStdString(problem)),
                                   SheetPrompts::Icon::kExclamation);
        return true;
    }
    std::string why = platform::RegistryProblem(platform::HKEY_LOCAL_MACHINE);
    // The registry may have no reason to give, and the user still needs to be told something.
    if (why.empty())
        why = "The settings store or the password key file could not be written.";
    context_.prompts->Tell(QStringLiteral("Settings Not Saved"),
                           QStringLiteral("Vellumo could not save the settings:\n\n%1").arg(QString::fromStdString(why)),
                           SheetPrompts::Icon::kExclamation);
    return false;
}

void ShowSettingsSheet(QWidget* /*parent*/, SheetMode mode) {
    // exec runs its own event loop, from which this function can be called again; the flag turns
    // such a call away.
    static bool open = false;
    if (open)
        return;
    open = true;
    {
        // Declared before the sheet so that it is destroyed after it. The inner block ends both
        // before the flag is cleared.
        QtSheetPrompts prompts;
        SettingsSheet sheet(mode, SheetServices::Real(), prompts);
        // The result of Close is not needed, because a failed save has already been reported.
        sheet.Close(sheet.Dialog()->exec());
    }
    open = false;
}
