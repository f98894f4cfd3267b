#pragma once
// The "View" dialog: a stored message's header lines and text above an icon
// list of its attachments, which open on a double click (after a warning
// for programs) and are saved elsewhere on a right click. The attachments
// are decoded into private files that live until Release.
#include <QDialog>
#include <QListView>
#include <QPointer>
#include <QTextEdit>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/retrieval/viewer_content.h"

class ListView;
class QDialog;
class QListView;
class QModelIndex;
class QPoint;
class QTextEdit;
class QWidget;

// What the viewer asks of the desktop, replaceable so that tests never block.
struct ViewerDesktop {
    // The "Running An Attachment" question; true for Yes.
    std::function<bool()> confirmRun;
    // The save-file dialog, starting at the given path; the path chosen, or
    // empty when the user cancelled.
    std::function<QString(const QString& initialPath)> chooseSaveName;
    // Opens a file with the desktop's program for it.
    std::function<void(const std::string& path)> open;
};

// The real question box, save-file dialog and shell.
ViewerDesktop RealViewerDesktop();

class MessageViewer {
public:
    MessageViewer();
    explicit MessageViewer(ViewerDesktop desktop);
    ~MessageViewer();
    MessageViewer(const MessageViewer&) = delete;
    MessageViewer& operator=(const MessageViewer&) = delete;

    // Shows the message in the modal "View" dialog owned by owner; returns
    // once it was closed. An empty path does nothing.
    void Run(QWidget* owner, const char* messageFile);
    // Closes what is left of the dialog and deletes every decoded file.
    void Release();

    // The dialog of Run, made and filled but not yet shown; null for an
    // empty path. Run is Open and then the dialog's own loop.
    QDialog* Open(QWidget* owner, const char* messageFile);
    QDialog* Dialog() const { return dialog_; }
    QTextEdit* TextBox() const { return textBox_; }
    QListView* AttachmentList() const { return attachmentList_; }
    const std::vector<std::string>& AttachmentFiles() const { return content_.Files(); }

    static constexpr const char* kRunQuestion =
        "Email attachments can contain viruses and other dangerous programs. Are you sure you want to run this "
        "program?";
    static constexpr const char* kRunTitle = "Running An Attachment";

private:
    // The decoded file of a list row; empty when there is none.
    std::string FileOfRow(int row) const;
    void OpenAttachment(const QModelIndex& index);
    void SaveAttachment(const QPoint& at);

    ViewerDesktop desktop_;
    std::string messageFile_;
    QPointer<QDialog> dialog_;
    QPointer<QTextEdit> textBox_;
    QPointer<QListView> attachmentList_;
    std::unique_ptr<ListView> list_;
    ViewerContent content_;
};
