#pragma once
#include <functional>
#include <memory>
#include <string>

class MessageWithAttachments;
class TrayMenu;

// One request to write a message, as the menu command made it: the texts the
// compose window opens with. Each send thread owns a copy of its own.
struct SendRequest {
    static constexpr std::size_t kTextLimit = 259;  // bytes kept of each text

    TrayMenu* tray = nullptr;  // where progress and errors show
    std::string To;            // a reply's recipient
    std::string Subject;       // of the message replied to or forwarded
    std::string Attachment;    // the stored message file a forward attaches
};

// The compose window as the send thread sees it. The desktop shows it on its
// own thread; tests put scripted windows in its place.
class ComposeWindow {
public:
    virtual ~ComposeWindow() = default;
    // Shows the window and waits until the user sends or cancels: 1 when
    // Send was accepted and message filled from the fields (FillMessage), 0
    // when cancelled or closed. A later call shows the window again as the
    // user left it; problem, when not empty, says in a box over it why the
    // last attempt failed.
    virtual int RunComposeWindow(MessageWithAttachments& message, const std::string& problem) = 0;
    // Closes the window without asking, from any thread: a call under way or
    // to come gives 0.
    virtual void Close() = 0;
};

// Makes the window of one send, on its send thread.
using ComposeWindowFactory = std::function<std::shared_ptr<ComposeWindow>(const SendRequest& request)>;
