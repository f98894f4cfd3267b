#pragma once
// Sends run on the calling thread with windows that play the user, against
// the settings store of the test; the tray records what it was shown.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sending/compose.h"
#include "app/sending/send_cycle.h"
#include "app/sending/send_request.h"
#include "app/sending/send_tray.h"
#include "tests/dispatch/dispatch_fixture.h"

// One press of the user in a window: Send with these fields, or cancel.
struct UserStep {
    std::optional<ComposeFields> send;  // nothing: cancel
    std::function<void()> before;       // what the user does first
};

inline UserStep SendWith(ComposeFields fields, std::function<void()> before = {}) {
    return {std::move(fields), std::move(before)};
}
inline UserStep Cancel() { return {}; }

// Fills the message as the real window does when Send is pressed.
class ScriptedWindow : public ComposeWindow {
public:
    ScriptedWindow(SendRequest request, std::vector<UserStep> steps)
        : request_(std::move(request)), steps_(std::move(steps)) {}

    int RunComposeWindow(MessageWithAttachments& message, const std::string& problem) override {
        problems.push_back(problem);
        if (runs_ >= steps_.size())
            return 0;
        UserStep& step = steps_[runs_++];
        if (step.before)
            step.before();
        if (!step.send)
            return 0;
        std::vector<std::string> missing;
        return FillMessage(*step.send, request_, kStationAddress, 1709543700, message, missing);
    }
    void Close() override { closed = true; }

    std::vector<std::string> problems;  // what each showing was told
    bool closed = false;

private:
    SendRequest request_;
    std::vector<UserStep> steps_;
    std::size_t runs_ = 0;
};

class SendTest : public DispatchTest {
protected:
    // Runs one send on this thread; the window plays the steps.
    int Send(std::vector<UserStep> steps, SendRequest request = {}) {
        SendTray link(&tray_);
        request.tray = &tray_;
        return RunSend(request, link, [this, steps](const SendRequest& r) {
            requests_.push_back(r);
            window_ = std::make_shared<ScriptedWindow>(r, steps);
            return window_;
        });
    }

    static ComposeFields To(const std::string& to, const std::string& text = "Hello") {
        ComposeFields fields;
        fields.to = to;
        fields.subject = "Greetings";
        fields.text = text;
        return fields;
    }

    std::vector<SendRequest> requests_;  // of every window made
    std::shared_ptr<ScriptedWindow> window_;
};
