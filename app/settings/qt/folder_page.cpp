/*
 * Lets the user name the folder for the message copies and accepts it only once it can be used.
 * OnSetActive fills the one edit field from the record, or with a proposal when the record holds
 * no folder, and Browse just replaces the field's text. The record is not written until
 * OnKillActive has cut trailing slashes, made the folder if the user agreed and checked the
 * result. Each failure on that way ends in Refuse, whose false becomes OnKillActive's own result.
 */
#include "app/settings/qt/folder_page.h"

#include <pwd.h>
#include <unistd.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>

#include "app/core/file_util.h"
#include "app/settings/qt/sheet_pages.h"

namespace {

QLabel* Text(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain, so that a path is never read as markup; its spaces are kept.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    return label;
}

// An empty or relative XDG_DATA_HOME is passed over, then HOME is held to the same test, then the
// password database is asked. If that has no entry either, the result is "/.local/share". The
// pointer from getpwuid refers to storage the C library may reuse, so the name is copied into a
// string at once.
std::string DataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* pw = getpwuid(getuid());
        home = (pw != nullptr && pw->pw_dir != nullptr) ? pw->pw_dir : "";
    }
    return std::string(home) + "/.local/share";
}

// A folder is stored without a trailing "/" (the root stays "/").
std::string WithoutTrailingSlash(std::string path) {
    // The size test keeps the last character, so "/data/mail//" becomes "/data/mail" and "///"
    // becomes "/". A path that was not empty stays not empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The error_code overload reports a failed lookup as false instead of throwing, so a folder that
// cannot be examined counts as none.
bool IsFolder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

}  // namespace

FolderPage::FolderPage(SheetContext& context) : SheetPage(context, QStringLiteral("Message Folder")) {
    SetDialogUnits(235, 156);
    auto* layout = new QVBoxLayout(this);
    QLabel* question = Text(QStringLiteral("Where do you want to store your messages?"), this);
    QFont bold = question->font();
    bold.setBold(true);
    question->setFont(bold);
    layout->addWidget(question);
    layout->addWidget(Text(QStringLiteral("The program maintains a local copy of every message that it processes. "
                                          "These local copies are used when you want to view or print the message."),
                           this));
    layout->addWidget(Text(QStringLiteral("Select the folder to hold the messages. Since messages can be quite "
                                          "large, so you should select a drive that has plenty of free space on it. "
                                          "For example:\n\n     ") +
                               QString::fromStdString(ProposedFolder()),
                           this));
    layout->addStretch();

    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("Folder:"), this);
    folder_ = new QLineEdit(this);
    folder_->setObjectName(QStringLiteral("folder"));
    label->setBuddy(folder_);
    auto* browse = new QPushButton(QStringLiteral("Browse"), this);
    browse->setObjectName(QStringLiteral("browse"));
    row->addWidget(label);
    row->addWidget(folder_, 1);
    row->addWidget(browse);
    layout->addLayout(row);

    connect(browse, &QPushButton::clicked, this, &FolderPage::Browse);
}

// With XDG_DATA_HOME set to "/data" this gives "/data/vellumo/messagefolder". It only builds the
// name; nothing is created here.
std::string FolderPage::ProposedFolder() { return DataHome() + "/vellumo/messagefolder"; }

void FolderPage::OnSetActive() {
    const std::string& stored = Record().GetFaxList();
    // Names differ by case here, so the proposal is shown as it is.
    folder_->setText(QString::fromStdString(stored.empty() ? ProposedFolder() : stored));
}

// An empty result leaves the typed text alone. A picked folder gets its checks in OnKillActive,
// like a typed one.
void FolderPage::Browse() {
    const QString picked = Prompts().BrowseFolder(folder_->text());
    if (!picked.isEmpty())
        folder_->setText(picked);
}

bool FolderPage::OnKillActive() {
    const std::string typed = FieldText(folder_->text());
    if (typed.empty())
        return Refuse();
    // The front() below needs a path with at least one character, which the empty test above
    // ensures.
    const std::string path = WithoutTrailingSlash(typed);
    // Only an absolute folder whose message files fit the list's paths can
    // hold the messages; relative names are never made.
    const bool usable = path.front() == '/' && FileUtil::MessagePathsFit(path);
    if (FileUtil::Exists(path) == 0) {
        if (!Prompts().Ask(QStringLiteral("Folder Not Found"),
                           QStringLiteral("The selected folder:\n\n%1\n\nDoes not exist. Create now?")
                               .arg(QString::fromStdString(typed))))
            return Refuse();
        // The "/" makes a last name with a dot a folder too.
        if (!usable || FileUtil::CreateFolders(path + "/") == 0)
            return Refuse();
    }
    // Also catches a path that exists but is a plain file, since the block above is skipped for
    // it.
    if (!usable || !IsFolder(path))
        return Refuse();
    Record().SetFaxList(path.c_str());
    return true;
}

// Returns false so that OnKillActive can show the message and refuse in one statement.
bool FolderPage::Refuse() {
    Prompts().Tell(QStringLiteral("Unable to create Fax Folder"),
                   QStringLiteral("Unable to find or create the Fax Folder you selected. Select another location."),
                   SheetPrompts::Icon::kExclamation);
    return false;
}

SheetPage* MakeFolderPage(SheetContext& context) { return new FolderPage(context); }
