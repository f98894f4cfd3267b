#include "app/sending/qt/qt_compose_window.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <future>
#include <memory>
#include <mutex>

namespace {

// Runs work on the GUI thread: at once when called there, else queued.
// False when there is no application to run it.
bool OnGuiThread(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return false;
    if (QThread::currentThread() == app->thread())
        work();
    else
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    return true;
}

// What the send thread and the GUI thread share of one window.
struct WindowState {
    std::mutex mutex;
    bool closed = false;
    bool waiting = false;
    std::promise<int> result;
    QPointer<ComposeDialog> dialog;  // GUI thread only

    bool Closed() {
        std::lock_guard<std::mutex> lock(mutex);
        return closed;
    }
    void Resolve(int value) {
        std::lock_guard<std::mutex> lock(mutex);
        if (waiting) {
            waiting = false;
            result.set_value(value);
        }
    }
    // GUI thread.
    void CloseNow() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
        }
        if (dialog)
            dialog->Abandon();
        dialog = nullptr;
        Resolve(0);
    }
};

class QtComposeWindow : public ComposeWindow {
public:
    QtComposeWindow(SendRequest request, ComposeDesktop desktop)
        : request_(std::move(request)), desktop_(std::move(desktop)), state_(std::make_shared<WindowState>()) {}
    ~QtComposeWindow() override { Close(); }

    // On a send thread, never the GUI thread: it waits for the user.
    int RunComposeWindow(MessageWithAttachments& message, const std::string& problem) override {
        std::future<int> result;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            if (state_->closed)
                return 0;
            state_->result = std::promise<int>();
            state_->waiting = true;
            result = state_->result.get_future();
        }
        const bool posted = OnGuiThread([state = state_, request = request_, desktop = desktop_, &message,
                     problem = QString::fromStdString(problem)] {
            // Closed before it could be shown: the caller has its 0 already.
            if (state->Closed())
                return;
            if (!state->dialog)
                state->dialog = new ComposeDialog(request, desktop);
            state->dialog->Begin(&message, problem, [state](int value) {
                if (value == 0)
                    state->CloseNow();
                else
                    state->Resolve(value);
            });
        });
        return posted ? result.get() : 0;
    }

    void Close() override {
        OnGuiThread([state = state_] { state->CloseNow(); });
    }

private:
    SendRequest request_;
    ComposeDesktop desktop_;
    std::shared_ptr<WindowState> state_;
};

}  // namespace

ComposeWindowFactory QtComposeWindows(ComposeDesktop desktop) {
    return [desktop = std::move(desktop)](const SendRequest& request) -> std::shared_ptr<ComposeWindow> {
        return std::make_shared<QtComposeWindow>(request, desktop);
    };
}
