/*
 * Builds the compose window and carries its contents from a request to a message owned by someone
 * else. The constructor lays out and fills the fields, Begin lends the window a message and a
 * callback, and Send or a confirmed cancel ends that loan through Finish. A null message_ means
 * that no attempt is under way, and Send and reject then do nothing. Boxes and the file dialog are
 * opened without a nested event loop, so what follows them is in callbacks. After Finish the
 * window is only hidden, and another Begin shows it with its fields unchanged.
 */
#include "app/sending/qt/compose_dialog.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <ctime>

#include "app/core/file_util.h"
#include "app/settings/settings.h"
#include "app/tray/qt/tray_pictures.h"
#include "app/tray/tray_ids.h"
#include "libs/internet/message_with_attachments.h"

namespace {

// The window is laid out in dialog units of its font, as its design was:
// a quarter of the average character width across, an eighth of the line
// height down.
struct DialogUnits {
    // With an average character width of 7 pixels x is 1.75, so X(50) is 87.5 and rounds to 88;
    // with a line height of 16 pixels y is 2, so Y(15) is 30.
    explicit DialogUnits(const QFont& font) {
        const QFontMetricsF metrics(font);
        x = metrics.averageCharWidth() / 4.0;
        y = metrics.height() / 8.0;
    }
    int X(int units) const { return static_cast<int>(std::lround(units * x)); }
    int Y(int units) const { return static_cast<int>(std::lround(units * y)); }
    double x;
    double y;
};

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

QLineEdit* AddressLine(QWidget* parent, int height) {
    auto* field = new QLineEdit(parent);
    field->setFrame(false);
    field->setFixedHeight(height);
    return field;
}

}  // namespace

ComposeDesktop RealComposeDesktop() {
    ComposeDesktop desktop;
    desktop.openHelp = [] { FileUtil::OpenHelpPage(); };
    // Settings are constructed at each call, so a later press of Send does not reuse an address
    // read when the window was made.
    desktop.fromAddress = [] { return Settings().GetRealEmailAddress(); };
    return desktop;
}

ComposeDialog::ComposeDialog(const SendRequest& request, ComposeDesktop desktop, QWidget* parent)
    : QDialog(parent), request_(request), desktop_(std::move(desktop)) {
    setWindowTitle(QString::fromUtf8(kComposeTitle));
    setWindowIcon(IconPicture(icon_id::kIdle));
    setSizeGripEnabled(false);
    const DialogUnits du(font());

    attachButton_ = new QPushButton(QStringLiteral("Attach"), this);
    sendButton_ = new QPushButton(QStringLiteral("Send"), this);
    for (QPushButton* button : {attachButton_, sendButton_}) {
        // Enter in a field sends nothing.
        button->setAutoDefault(false);
        button->setDefault(false);
        button->setFixedSize(du.X(50), du.Y(15));
    }
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(attachButton_);
    buttons->addStretch(1);
    buttons->addWidget(sendButton_);

    // The address block: white, sunken, the labels right-aligned beside
    // borderless fields that reach its right edge.
    block_ = new QFrame(this);
    block_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    block_->setBackgroundRole(QPalette::Base);
    block_->setAutoFillBackground(true);
    block_->setFixedHeight(du.Y(65));
    auto* grid = new QGridLayout(block_);
    grid->setContentsMargins(du.X(15), du.Y(5), 0, 0);
    grid->setHorizontalSpacing(du.X(5));
    grid->setVerticalSpacing(0);
    // Five rows of 11 units and the top margin of 5 take about 60 of the block's 65 units. The
    // stretch on the row after the last takes up the rest, so the lines stay together at the top.
    const int row = du.Y(11);
    to_ = AddressLine(block_, row);
    cc_ = AddressLine(block_, row);
    bcc_ = AddressLine(block_, row);
    subject_ = AddressLine(block_, row);
    attach_ = AddressLine(block_, row);
    const std::pair<const char*, QLineEdit*> lines[] = {
        {"To:", to_}, {"cc:", cc_}, {"bcc:", bcc_}, {"Subject:", subject_}, {"Attach:", attach_}};
    int r = 0;
    for (const auto& [caption, field] : lines) {
        auto* label = new QLabel(QString::fromUtf8(caption), block_);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFixedSize(du.X(40), row);
        label->setBuddy(field);
        grid->addWidget(label, r, 0);
        grid->addWidget(field, r, 1);
        ++r;
    }
    grid->setRowStretch(r, 1);

    text_ = new QPlainTextEdit(this);
    // Tab moves on, as in the other fields; Enter makes a new line.
    text_->setTabChangesFocus(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(buttons);
    layout->addWidget(block_);
    layout->addSpacing(du.Y(4));
    layout->addWidget(text_, 1);

    // Each call puts its second widget right after its first, so the calls have to follow the
    // chain from front to back.
    setTabOrder(attachButton_, sendButton_);
    setTabOrder(sendButton_, to_);
    setTabOrder(to_, cc_);
    setTabOrder(cc_, bcc_);
    setTabOrder(bcc_, subject_);
    setTabOrder(subject_, attach_);
    setTabOrder(attach_, text_);

    connect(sendButton_, &QPushButton::clicked, this, [this] { Send(); });
    connect(attachButton_, &QPushButton::clicked, this, [this] { BrowseForAttachment(); });

    const ComposeStart start = StartFields(request_);
    to_->setText(Q(start.fields.to));
    subject_->setText(Q(start.fields.subject));
    attach_->setText(Q(start.fields.attach));
    // The cast gives both branches a common type, since the two field classes are unrelated
    // pointers to the conditional operator. The choice is kept because Begin applies it again at
    // the first showing.
    firstFocus_ = start.focus == ComposeFocus::kText ? static_cast<QWidget*>(text_) : to_;
    firstFocus_->setFocus();
    resize(du.X(326), du.Y(209));
}

ComposeDialog::~ComposeDialog() = default;

// Called once for each attempt, on the GUI thread. Message and callback are replaced each time, as
// a new attempt may bring another message object; message must stay alive until done is called or
// Abandon lets go of it.
void ComposeDialog::Begin(MessageWithAttachments* message, const QString& problem, std::function<void(int)> done) {
    message_ = message;
    done_ = std::move(done);
    show();
    raise();
    activateWindow();
    // Shown again after a failure, the focus stays where the user left it.
    if (!shown_)
        firstFocus_->setFocus();
    shown_ = true;
    if (!problem.isEmpty())
        ShowBox(QMessageBox::Warning, QString::fromUtf8(kNotSentTitle), problem, QMessageBox::Ok, {});
}

// May run inside one of the window's own signals: a confirmed cancel goes from the box through
// Finish and done to here. Deleting at once would destroy objects whose code is still on the
// stack, hence deleteLater. With message_ cleared first, a click that still arrives does nothing.
void ComposeDialog::Abandon() {
    message_ = nullptr;
    done_ = nullptr;
    hide();
    deleteLater();
}

ComposeFields ComposeDialog::Fields() const {
    ComposeFields fields;
    fields.to = S(to_->text());
    fields.cc = S(cc_->text());
    fields.bcc = S(bcc_->text());
    fields.subject = S(subject_->text());
    fields.attach = S(attach_->text());
    fields.text = S(text_->toPlainText());
    return fields;
}

QMessageBox* ComposeDialog::OpenBox() const {
    // A closed box stays a child until its deferred deletion, so being a child is not enough and
    // visibility decides.
    for (QMessageBox* box : findChildren<QMessageBox*>())
        if (box->isVisible())
            return box;
    return nullptr;
}

// QDialog brings both Escape and the close box here. The base version is not called, so the window
// stays until the user says Yes. asking_ keeps a second request from stacking another box on the
// first.
void ComposeDialog::reject() {
    if (asking_ || message_ == nullptr)
        return;
    asking_ = true;
    ShowBox(QMessageBox::Warning, QString::fromUtf8(kCancelTitle), QString::fromUtf8(kCancelText),
            QMessageBox::Yes | QMessageBox::No, [this](int button) {
                // Cleared for either answer, or the window could not ask again after a No.
                asking_ = false;
                if (button == QMessageBox::Yes)
                    Finish(0);
            });
}

void ComposeDialog::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (desktop_.openHelp)
        desktop_.openHelp();
}

void ComposeDialog::Send() {
    if (message_ == nullptr)
        return;
    const std::string from = desktop_.fromAddress ? desktop_.fromAddress() : std::string();
    std::vector<std::string> missing;
    const int result =
        FillMessage(Fields(), request_, from, static_cast<std::int64_t>(std::time(nullptr)), *message_, missing);
    // A missing path forces the result to 0, so a box and Finish never come from the same press.
    // The window stays open with its fields for a correction.
    if (!missing.empty())
        ShowMissing(std::move(missing), 0);
    if (result != 0)
        Finish(result);
}

// Returns as soon as the dialog is open; the chosen path arrives later in the lambda and is added
// to what the Attach field holds by then. The dialog deletes itself on closing.
void ComposeDialog::BrowseForAttachment() {
    auto* dialog = new QFileDialog(this, QString(), QDir::homePath());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        if (path.isEmpty())
            return;
        attach_->setText(Q(WithAttachment(S(attach_->text()), S(path))));
        attach_->setFocus();
    });
    dialog->open();
}

void ComposeDialog::Finish(int result) {
    // The callback is taken out and the message forgotten before the call, because done may wake
    // the send thread, which then uses the message, or may lead to Abandon on this same object.
    // Nothing is touched after done returns.
    std::function<void(int)> done = std::move(done_);
    done_ = nullptr;
    message_ = nullptr;
    hide();
    if (done)
        done(result);
}

// Returns while the box is still open, and then runs once it has finished. The icon and buttons
// are plain ints because the header only forward declares QMessageBox, whose enums it therefore
// cannot name.
void ComposeDialog::ShowBox(int icon, const QString& title, const QString& text, int buttons,
                            std::function<void(int)> then) {
    auto* box = new QMessageBox(static_cast<QMessageBox::Icon>(icon), title, text,
                                static_cast<QMessageBox::StandardButtons>(buttons), this);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [box, then = std::move(then)](int) {
        if (then)
            then(box->standardButton(box->clickedButton()));
    });
    box->open();
}

// Shows one box at a time, each opening the next when it finishes. With two paths the calls come
// with index 0, 1 and 2, and the last one ends the chain.
void ComposeDialog::ShowMissing(std::vector<std::string> paths, std::size_t index) {
    if (index >= paths.size())
        return;
    // Built before the call below, whose lambda moves paths away.
    const QString text = Q(InvalidAttachmentText(paths[index]));
    ShowBox(QMessageBox::Warning, QString::fromUtf8(kInvalidAttachmentTitle), text, QMessageBox::Ok,
            [this, paths = std::move(paths), index](int) mutable { ShowMissing(std::move(paths), index + 1); });
}
