#pragma once
// The compose window "New Message": Attach and Send above a white block of
// the address lines (To, cc, bcc, Subject, Attach), the message text below.
// It fills the send thread's message when the user presses Send; every box
// it shows is modal to it alone, so the tray and other windows stay usable.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "app/sending/compose.h"
#include "app/sending/send_request.h"

class QFrame;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;

// What the window asks of the desktop besides drawing; tests replace it.
struct ComposeDesktop {
    std::function<void()> openHelp;            // the help page
    std::function<std::string()> fromAddress;  // the sender: RealEmailAddress
};

// The help page through the shell; the address of fresh settings.
ComposeDesktop RealComposeDesktop();

class ComposeDialog : public QDialog {
public:
    // Filled for the request (StartFields); not yet shown.
    ComposeDialog(const SendRequest& request, ComposeDesktop desktop, QWidget* parent = nullptr);
    ~ComposeDialog() override;

    // Shows the window over message, with problem (when not empty) in a box
    // over it. Send, once FillMessage accepts, hides the window and calls
    // done(1); a confirmed cancel calls done(0). The message is not touched
    // after done.
    void Begin(MessageWithAttachments* message, const QString& problem, std::function<void(int)> done);
    // Lets go of the message without calling done, hides the window and
    // deletes it once control is back in the event loop.
    void Abandon();

    ComposeFields Fields() const;

    QPushButton* AttachButton() const { return attachButton_; }
    QPushButton* SendButton() const { return sendButton_; }
    QFrame* AddressBlock() const { return block_; }
    QLineEdit* ToField() const { return to_; }
    QLineEdit* CcField() const { return cc_; }
    QLineEdit* BccField() const { return bcc_; }
    QLineEdit* SubjectField() const { return subject_; }
    QLineEdit* AttachField() const { return attach_; }
    QPlainTextEdit* TextBox() const { return text_; }
    // The box the window shows now, or null.
    QMessageBox* OpenBox() const;

protected:
    // Escape and the close box: asks first.
    void reject() override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Send();
    void BrowseForAttachment();
    void Finish(int result);
    // A box modal to this window alone; then gets the button pressed.
    void ShowBox(int icon, const QString& title, const QString& text, int buttons, std::function<void(int)> then);
    void ShowMissing(std::vector<std::string> paths, std::size_t index);

    SendRequest request_;
    ComposeDesktop desktop_;
    MessageWithAttachments* message_ = nullptr;
    std::function<void(int)> done_;
    bool asking_ = false;
    bool shown_ = false;
    QWidget* firstFocus_ = nullptr;

    QPushButton* attachButton_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QFrame* block_ = nullptr;
    QLineEdit* to_ = nullptr;
    QLineEdit* cc_ = nullptr;
    QLineEdit* bcc_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QLineEdit* attach_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
};
