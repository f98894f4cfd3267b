/*
 * Runs each send on a thread of its own, from going online through the compose window to delivery.
 * StartSend lists a SendJob and starts its thread; RunSend does the work there and repeats window
 * and delivery until the message is sent or the window gives 0. g_mutex guards the job list and
 * the done flags, while each job's mutex guards its window and stopped flag; where both are held,
 * g_mutex is taken first. At the program's end StopSends must come before WaitForSends, or a
 * window left open keeps its thread running.
 */
#include "app/sending/send_cycle.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/core/dialup_binding.h"
#include "app/core/fax_list_entry.h"
#include "app/core/file_util.h"
#include "app/retrieval/mail_send.h"
#include "app/sending/send_tray.h"
#include "app/sending/smtp_exchange.h"
#include "app/settings/settings.h"
#include "app/tray/status_report.h"
#include "app/tray/tray_ids.h"
#include "app/tray/tray_menu.h"
#include "libs/internet/message.h"
#include "libs/internet/message_with_attachments.h"
#include "libs/internet/mime_init.h"
#include "platform/text/text.h"

namespace {

constexpr const char* kTryAgain = "\n\nThe message is still open: press Send to try again, or cancel it.";

// One running send: its thread, its link to the tray and, once made, its
// window, so that the program's end can close it.
struct SendJob {
    explicit SendJob(TrayMenu* t) : tray(t) {}
    SendTray tray;
    std::mutex mutex;
    std::shared_ptr<ComposeWindow> window;
    bool stopped = false;
    bool done = false;  // under g_mutex
    std::thread thread;
};

std::mutex g_mutex;
std::condition_variable g_ended;
std::list<std::shared_ptr<SendJob>> g_jobs;
// Changed under g_mutex so that waiters on g_ended miss no change; atomic so that SendInProgress
// can read it without the lock.
std::atomic<int> g_running{0};

// Joins the threads that have ended; g_mutex held.
void ReapEnded() {
    // Joining under g_mutex cannot deadlock: a thread sets done while holding that mutex, in its
    // last step, so once done is seen here the thread needs the lock no more. Erasing a job whose
    // thread was still joinable would end the program.
    for (auto it = g_jobs.begin(); it != g_jobs.end();) {
        if ((*it)->done) {
            if ((*it)->thread.joinable())
                (*it)->thread.join();
            it = g_jobs.erase(it);
        } else {
            ++it;
        }
    }
}

std::string Text(const char* text) { return text ? CutText(text, SendRequest::kTextLimit) : std::string(); }

// A field of the record, or the stored message's own header when the record
// may hold only the start of it (its fixed width).
std::string WholeField(const char* recorded, std::size_t width, const FaxListEntry& entry, const char* name) {
    const std::string text = recorded;
    // A text within four bytes of the width may have been cut. For a width of 64, 59 bytes are
    // taken as whole, while 60 send the search to the stored file.
    if (text.size() + 4 < width)
        return text;
    std::string stored = FileUtil::ReadWholeFile(entry.GetFilePath());
    if (stored.empty())
        return text;
    mimeInitialize();
    CMessage message(std::move(stored));
    message.Parse();
    const std::string whole = message.Headers().FieldBody(name);
    // The header wins only when it is longer, so a missing or shorter one never loses what the
    // record holds.
    return whole.size() > text.size() ? whole : text;
}

}  // namespace

int StartSend(TrayMenu* tray, const char* to, const char* subject, const char* attachment,
              ComposeWindowFactory windows) {
    if (tray == nullptr || !windows)
        return 0;
    SendRequest request;
    request.tray = tray;
    request.To = Text(to);
    request.Subject = Text(subject);
    request.Attachment = Text(attachment);

    auto job = std::make_shared<SendJob>(tray);
    // The window joins its job as soon as it is made.
    ComposeWindowFactory attached = [job, windows = std::move(windows)](const SendRequest& r) {
        std::shared_ptr<ComposeWindow> window = windows(r);
        bool stopped = false;
        {
            // StopSends sets stopped and looks for the window under this same mutex. So either it
            // finds the window stored here, or this code sees stopped and closes the window
            // itself.
            std::lock_guard<std::mutex> lock(job->mutex);
            stopped = job->stopped;
            if (!stopped)
                job->window = window;
        }
        if (stopped && window)
            window->Close();
        return window;
    };
    // Held until the job is counted and listed. A thread that ends at once waits for this lock
    // before it lowers g_running, so the count cannot fall below zero and done is not set on an
    // unlisted job.
    std::lock_guard<std::mutex> lock(g_mutex);
    ReapEnded();
    try {
        job->thread = std::thread([job, request, attached] {
            RunSend(request, job->tray, attached);
            std::shared_ptr<ComposeWindow> window;
            {
                std::lock_guard<std::mutex> jobLock(job->mutex);
                // Moved out under the lock but released after it, so that the window's destructor
                // does not run with the job's mutex held.
                window = std::move(job->window);
            }
            window.reset();
            std::lock_guard<std::mutex> listLock(g_mutex);
            job->done = true;
            --g_running;
            g_ended.notify_all();
        });
    } catch (const std::system_error&) {
        // The job was neither counted nor listed yet, so there is nothing to undo.
        return 0;
    }
    ++g_running;
    g_jobs.push_back(job);
    return 1;
}

void StartSendCommand(uint32_t command, const FaxListEntry* entry, TrayMenu& tray,
                      const ComposeWindowFactory& windows) {
    // A new message needs no entry, so this comes before the null check.
    if (command == menu_id::kSend) {
        StartSend(&tray, nullptr, nullptr, nullptr, windows);
        return;
    }
    if (entry == nullptr)
        return;
    const std::string subject = WholeField(entry->GetSubject(), FaxListEntry::kSubjectSize, *entry, "Subject");
    switch (TrayMenu::CommandAction(command)) {
    case menu_id::kReply: {
        const std::string from = WholeField(entry->GetFrom(), FaxListEntry::kFromSize, *entry, "From");
        StartSend(&tray, from.c_str(), subject.c_str(), nullptr, windows);
        break;
    }
    case menu_id::kForward:
        StartSend(&tray, nullptr, subject.c_str(), entry->GetFilePath(), windows);
        break;
    default:
        break;
    }
}

bool SendInProgress() { return g_running.load() > 0; }

void StopSends() {
    std::vector<std::shared_ptr<ComposeWindow>> windows;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const auto& job : g_jobs) {
            job->tray.Cut();
            std::lock_guard<std::mutex> jobLock(job->mutex);
            job->stopped = true;
            if (job->window)
                windows.push_back(job->window);
        }
    }
    // The windows are closed from copies after both locks are released, so no lock is held while a
    // window's own code runs. The shared pointers keep each window alive meanwhile.
    for (const auto& window : windows)
        window->Close();
}

bool WaitForSends(std::chrono::milliseconds limit, int atMost) {
    std::unique_lock<std::mutex> lock(g_mutex);
    // With three sends running and atMost 1, this returns true when the second one ends. On a
    // timeout it returns false, and the threads that did end are still joined below.
    const bool came = g_ended.wait_for(lock, limit, [atMost] { return g_running.load() <= atMost; });
    ReapEnded();
    return came;
}

int RunSend(const SendRequest& request, SendTray& tray, const ComposeWindowFactory& windows) {
    Settings settings;
    // Given the address of settings, which is declared first and so outlives it.
    DialupBinding binding(&settings);
    if (!GoOnlineFor(settings, binding)) {
        tray.ReportStatus(kStatusConnection, "Unable to go online", "");
        return 0;
    }
    mimeInitialize();
    std::shared_ptr<ComposeWindow> window = windows ? windows(request) : nullptr;
    if (!window)
        return 0;
    std::string problem;
    for (;;) {
        // A new message for each attempt; the user's input survives in the window, which fills
        // this one from its fields.
        MessageWithAttachments message;
        if (window->RunComposeWindow(message, problem) == 0)
            return 0;
        // Fresh: a change made in the options meanwhile counts.
        const Settings current;
        const SendOutcome outcome = DeliverMessage(current, message, tray);
        if (outcome.sent)
            return 1;
        problem = outcome.problem + kTryAgain;
    }
}
