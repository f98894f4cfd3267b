/*
 * Builds the dialog that shows a stored message, and acts on clicks on its attachments. Open makes
 * the widgets, has the content object decode the message, then fills the text box and one list row
 * per decoded file; Run adds the modal loop and removes the window afterwards. Each row carries
 * the index of its file, which is how a click finds its way back to a path. Questions and file
 * opening go through the ViewerDesktop functions. The decoded files outlast the window, until
 * Release, the next Open or the destructor.
 */
#include "app/tray/qt/message_viewer.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QKeyEvent>
#include <QListView>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/core/file_util.h"
#include "libs/panekit/panekit.h"

namespace {

// The dialog's layout in dialog units, a quarter of the font's average
// character width across and an eighth of its height down.
constexpr int kDialogWidth = 275;
constexpr int kDialogHeight = 221;
constexpr int kListHeight = 40;

// Averages the width of the 52 letters to get the horizontal base. With an average of 7 and a
// height of 16 pixels, 275 by 221 units become 275 * 7 / 4 = 481 by 221 * 16 / 8 = 442 pixels.
QSize DialogUnits(const QFont& font, int across, int down) {
    const QFontMetrics metrics(font);
    const double baseX =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    const double baseY = metrics.height();
    return QSize(qRound(across * baseX / 4.0), qRound(down * baseY / 8.0));
}

// Enter closes the dialog like Escape does: it has no buttons to press.
class ViewDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    // Run ignores the dialog's result, so accepting here and the rejection that QDialog does for
    // Escape end the same way.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

// The desktop's icon for the file's type, else a plain file icon.
class FileTypeIcons {
public:
    explicit FileTypeIcons(QStyle* style) : style_(style) {}
    // Looks the icon up once per MIME type and remembers it, the fallback included, so many
    // attachments of one type cost one theme search. The order is the type's own icon, its generic
    // one, then the style's.
    QIcon For(const QString& path) {
        const QMimeType type = mimes_.mimeTypeForFile(path);
        auto known = byType_.constFind(type.name());
        if (known != byType_.constEnd())
            return *known;
        QIcon icon = QIcon::fromTheme(type.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(type.genericIconName());
        if (icon.isNull())
            icon = style_->standardIcon(QStyle::SP_FileIcon);
        byType_.insert(type.name(), icon);
        return icon;
    }

private:
    QStyle* style_;
    QMimeDatabase mimes_;
    QHash<QString, QIcon> byType_;
};

}  // namespace

ViewerDesktop RealViewerDesktop() {
    ViewerDesktop desktop;
    desktop.confirmRun = [] {
        // Not owned by the dialog, as the question is the desktop's own.
        return QMessageBox::warning(nullptr, QString::fromUtf8(MessageViewer::kRunTitle),
                                    QString::fromUtf8(MessageViewer::kRunQuestion),
                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    desktop.chooseSaveName = [](const QString& initialPath) {
        // QFileDialog asks before replacing a file unless told not to.
        return QFileDialog::getSaveFileName(nullptr, QString(), initialPath);
    };
    desktop.open = [](const std::string& path) { FileUtil::OpenFileOrFolder(path, 1); };
    return desktop;
}

MessageViewer::MessageViewer() : MessageViewer(RealViewerDesktop()) {}

// Any of the functions may be empty: without open or chooseSaveName that action does nothing, and
// without confirmRun a runnable attachment is refused.
MessageViewer::MessageViewer(ViewerDesktop desktop) : desktop_(std::move(desktop)) {}

MessageViewer::~MessageViewer() { Release(); }

// Blocks in the dialog's own event loop. dialog_ is a QPointer, so if the owner is destroyed
// during the loop and takes the dialog with it, the pointer is null by then and the delete does
// nothing.
void MessageViewer::Run(QWidget* owner, const char* messageFile) {
    QDialog* dialog = Open(owner, messageFile);
    if (!dialog)
        return;
    dialog->exec();
    // The files stay until Release; the window goes now.
    list_.reset();
    delete dialog_;
}

// May be called repeatedly: the QPointers turn null when the dialog dies, its children's with it.
// The list wrapper goes first because it was made on a widget that the dialog owns.
void MessageViewer::Release() {
    list_.reset();
    delete dialog_;
    content_.Release();
}

QDialog* MessageViewer::Open(QWidget* owner, const char* messageFile) {
    if (!messageFile || !*messageFile)
        return nullptr;
    Release();
    messageFile_ = messageFile;

    auto* dialog = new ViewDialog(owner);
    dialog_ = dialog;
    dialog->setWindowTitle(QStringLiteral("View"));
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    textBox_ = new QTextEdit(dialog);
    textBox_->setReadOnly(true);
    textBox_->setAcceptRichText(false);
    textBox_->setLineWrapMode(QTextEdit::WidgetWidth);

    attachmentList_ = new QListView(dialog);
    attachmentList_->setViewMode(QListView::IconMode);
    attachmentList_->setSelectionMode(QAbstractItemView::SingleSelection);
    attachmentList_->setMovement(QListView::Static);
    attachmentList_->setResizeMode(QListView::Adjust);
    attachmentList_->setFlow(QListView::LeftToRight);
    attachmentList_->setWrapping(true);
    attachmentList_->setWordWrap(true);
    attachmentList_->setTextElideMode(Qt::ElideMiddle);
    attachmentList_->setIconSize(QSize(32, 32));
    attachmentList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    attachmentList_->setContextMenuPolicy(Qt::CustomContextMenu);
    const QFontMetrics metrics(attachmentList_->font());
    // Room for a name of about twelve characters on two lines under its icon.
    const QSize grid(metrics.averageCharWidth() * 12 + 8, 32 + 2 * metrics.lineSpacing() + 10);
    attachmentList_->setGridSize(grid);
    list_ = std::make_unique<ListView>(attachmentList_);

    const QSize whole = DialogUnits(dialog->font(), kDialogWidth, kDialogHeight);
    // A row of attachments always shows whole, whatever the font.
    const int frame = 2 * attachmentList_->frameWidth();
    const int listHeight = DialogUnits(dialog->font(), 0, kListHeight).height();
    // With a line spacing and height of 13 pixels, 40 units are 65 pixels, but a grid cell needs
    // 32 + 26 + 10 = 68 plus the frame, so the cell wins. At 16 pixels the units give 80 and win
    // over 74 plus a thin frame.
    attachmentList_->setFixedHeight(std::max(listHeight, grid.height() + frame));

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(textBox_, 1);
    layout->addWidget(attachmentList_);
    dialog->setFixedSize(whole);

    content_.Load(messageFile_);
    // Set as plain text, so markup in a message appears as the characters it is made of and is not
    // interpreted.
    textBox_->setPlainText(QString::fromUtf8(content_.Text()));

    FileTypeIcons icons(dialog->style());
    const std::vector<std::string>& files = content_.Files();
    for (std::size_t i = 0; i < files.size(); ++i) {
        const QString path = QString::fromStdString(files[i]);
        const int image = list_->AddImage(icons.For(path));
        // Keeps what follows the last slash. Without a slash, rfind gives npos, and npos + 1 wraps
        // to 0, which keeps the whole string.
        const std::string name = files[i].substr(files[i].rfind('/') + 1);
        // The row's data is the file's place in the list of decoded files.
        const int row =
            list_->CreateRow(image, name.c_str(), static_cast<int>(i), static_cast<ListView::ItemData>(i));
        // A long name is cut short under its icon.
        attachmentList_->model()->setData(attachmentList_->model()->index(row, 0), QString::fromStdString(name),
                                          Qt::ToolTipRole);
    }
    // Without attachments the text has the whole dialog.
    attachmentList_->setVisible(!files.empty());

    // With the dialog as context, both connections end when it is destroyed. The lambdas use this
    // viewer, whose destructor deletes the dialog first.
    QObject::connect(attachmentList_, &QAbstractItemView::doubleClicked, dialog,
                     [this](const QModelIndex& index) { OpenAttachment(index); });
    QObject::connect(attachmentList_, &QWidget::customContextMenuRequested, dialog,
                     [this](const QPoint& at) { SaveAttachment(at); });

    textBox_->moveCursor(QTextCursor::Start);
    textBox_->verticalScrollBar()->setValue(0);
    return dialog;
}

// Goes through the row's stored index rather than the row number, so the rows need not be in file
// order. A negative row, a list already gone or an index outside the files gives an empty path,
// which both callers take as nothing to do.
std::string MessageViewer::FileOfRow(int row) const {
    if (!list_ || row < 0)
        return std::string();
    const ListView::ItemData data = list_->GetItemData(row);
    const std::vector<std::string>& files = content_.Files();
    if (data < 0 || static_cast<std::size_t>(data) >= files.size())
        return std::string();
    return files[static_cast<std::size_t>(data)];
}

void MessageViewer::OpenAttachment(const QModelIndex& index) {
    const std::string path = FileOfRow(index.isValid() ? index.row() : -1);
    if (path.empty())
        return;
    // The question comes before anything is opened, and anything but Yes ends here. Other
    // attachments open without a question.
    if (IsRunnableAttachment(path) && !(desktop_.confirmRun && desktop_.confirmRun()))
        return;
    if (desktop_.open)
        desktop_.open(path);
}

void MessageViewer::SaveAttachment(const QPoint& at) {
    if (!attachmentList_)
        return;
    // The signal gives the position in viewport coordinates, as indexAt expects. A right click
    // between the icons hits no index and ends with an empty path.
    const QModelIndex hit = attachmentList_->indexAt(at);
    const std::string path = FileOfRow(hit.isValid() ? hit.row() : -1);
    if (path.empty() || !desktop_.chooseSaveName)
        return;
    const std::string chosen = desktop_.chooseSaveName(QString::fromStdString(path)).toStdString();
    if (chosen.empty())
        return;
    // The user has agreed to replace a file of that name. A failure is
    // not reported.
    const std::filesystem::path target(chosen);
    std::error_code ignored;
    // A bare file name has no folder to make. If making the folders fails, the copy fails in turn;
    // both calls take the error code, so neither failure throws a filesystem error out of this
    // click handler.
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ignored);
    std::filesystem::copy_file(path, target, std::filesystem::copy_options::overwrite_existing, ignored);
}
