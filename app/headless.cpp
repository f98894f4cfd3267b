/*
 * Runs mail checks without a desktop, either one cycle on the calling thread or timed cycles until
 * a stop signal. Both ways build a stderr tray host, a tray menu on it and the message list, and
 * hand list and tray to the check cycle, whose result becomes one outcome line. SIGTERM and SIGINT
 * are taken synchronously with sigwait and sigtimedwait, so they must be blocked before either way
 * starts and before other threads exist. A stop asks the running cycle to end; each way waits for
 * that end before the objects the cycle uses are destroyed.
 */
#include "app/headless.h"

#include <pthread.h>

#include <csignal>
#include <ctime>
#include <string>
#include <thread>
#include <utility>

#include "app/core/dialup_binding.h"
#include "app/core/message_list.h"
#include "app/headless_timers.h"
#include "app/retrieval/check_cycle.h"
#include "app/settings/settings.h"
#include "app/tray/tray_host.h"
#include "app/tray/tray_menu.h"
#include "libs/print/print.h"
#include "platform/instance/instance.h"
#include "libs/print/print_support.h"

namespace {

constexpr std::chrono::milliseconds kMinute(60000);

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// Waits for a stop signal until the time given; true when one came.
bool WaitForStop(CheckTimers::TimePoint until) {
    const sigset_t set = StopSignals();
    const auto left = until - CheckTimers::Clock::now();
    if (left.count() <= 0)
        return false;
    // Splits the time left into whole seconds and a remainder, as timespec wants tv_nsec below one
    // second: 1500 ms gives 1 s and 500000000 ns.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timespec limit{};
    limit.tv_sec = static_cast<time_t>(seconds.count());
    limit.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
    // At the time limit sigtimedwait gives -1, which matches neither signal and so reads as no
    // stop.
    const int signal = sigtimedwait(&set, nullptr, &limit);
    return signal == SIGTERM || signal == SIGINT;
}

// One line of text: a server's reply may run over several.
std::string OneLine(const std::string& text) {
    std::string line;
    // A run of line ends and tabs collapses to one space and leading ones vanish: "a\r\nb\n"
    // becomes "a b" once the trailing space is popped.
    for (const char c : text) {
        const bool blank = c == '\r' || c == '\n' || c == '\t';
        if (!blank)
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

void WriteLine(const std::string& line) {
    // Text and newline go out in a single fwrite, so another thread's line cannot land between
    // them.
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string CheckOutcomeLine(const CycleResult& result) {
    // The order of the tests matters: the counts mean nothing for a skipped check, and an error
    // outranks a stop. Messages that failed or were not printed just add counts, so with neither
    // flag set the line still says done.
    if (result.busy)
        return "vellumo: check skipped: another check of this mailbox is running";
    if (!result.ran)
        return "vellumo: check skipped: the last one has not ended yet";
    std::string counts = std::to_string(result.messageCount) + " on the server, " +
                         std::to_string(result.stored) + " taken in, " + std::to_string(result.deleted) +
                         " deleted";
    if (result.failed > 0)
        counts += ", " + std::to_string(result.failed) + " could not be fetched";
    if (result.unprinted > 0)
        counts += ", " + std::to_string(result.unprinted) + " could not be printed";
    if (result.error)
        return "vellumo: check failed (" + counts +
               "): " + (result.problems.empty() ? std::string("see above") : OneLine(result.problems.back()));
    if (result.stopped)
        return "vellumo: check stopped before every message was looked at (" + counts + ")";
    return "vellumo: check done: " + counts;
}

bool BlockStopSignals() {
    const sigset_t set = StopSignals();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

int RunCheckOnce(bool retryFailed) {
    if (retryFailed) {
        const int forgotten = RetryFailedMessages();
        if (forgotten < 0) {
            std::fputs("vellumo: cannot write the ledger of the message folder; nothing is tried again\n", stderr);
            return 1;
        }
        std::fprintf(stderr, "vellumo: %d message(s) that could not be fetched are tried again\n", forgotten);
    }
    // Printing draws through Qt, whose application object belongs to the
    // main thread.
    EnsurePrintGuiApplication();
    StderrTrayHost host;
    // Made and destroyed in the order of the main window and Exit: the list
    // goes (pruned and saved) before the tray icon.
    TrayMenu tray(host, nullptr);
    MessageList list;
    list.Load();

    // A stop signal ends the cycle after the message at hand, with QUIT and
    // everything saved. The watcher is woken by a signal of our own at the
    // end, so it never outlives the cycle.
    std::atomic<bool> done{false};
    std::thread watcher([&done] {
        const sigset_t set = StopSignals();
        int signal = 0;
        while (sigwait(&set, &signal) != 0) {
        }
        // done is set before the wake-up signal is sent, so a signal seen with done still false
        // came from outside and stops the cycle.
        if (!done.load()) {
            RequestCheckStop();
            std::fputs("vellumo: stopping after the message at hand\n", stderr);
        }
    });
    const CycleResult result = RunCheckCycle(nullptr, list, tray);
    done.store(true);
    // A watcher that already ended on a real signal is still unjoined, so its handle stays valid
    // here; without this signal the join could wait forever.
    pthread_kill(watcher.native_handle(), SIGTERM);
    watcher.join();

    if (result.busy) {
        std::fputs("vellumo: another check of this mailbox is running; nothing was done\n", stderr);
        return kExitBusy;
    }
    WriteLine(CheckOutcomeLine(result));
    return result.ran && !result.error && !result.stopped ? 0 : 1;
}

int RunHeadless() {
    platform::InstanceLock instance;
    std::string why;
    if (!instance.TryAcquire(&why)) {
        if (why.empty())
            why = "another Vellumo (the tray program or --headless) is running";
        std::fprintf(stderr, "vellumo: %s\n", why.c_str());
        return kExitBusy;
    }
    EnsurePrintGuiApplication();
    StderrTrayHost host;
    TrayMenu tray(host, nullptr);
    MessageList list;
    list.Load();

    CheckTimers::Hooks hooks;
    // Each check's outcome is one line, which the journal keeps when the
    // program runs as a service.
    hooks.requestCheck = [&list, &tray] {
        CycleActions actions;
        actions.onDone = [](const CycleResult& result) { WriteLine(CheckOutcomeLine(result)); };
        StartCheckCycle(nullptr, list, tray, std::move(actions));
    };
    hooks.isOnlineOrDirect = [] {
        // Read afresh on each call, so a changed dial-up setting counts without a restart; the
        // intervals below are read once.
        Settings settings;
        DialupBinding binding(&settings);
        return static_cast<int>(binding.IsOnlineOrDirect());
    };
    const Settings settings;
    CheckTimers timers(settings.GetCheckIntervalOffline() * kMinute, settings.GetCheckIntervalOnline() * kMinute,
                       CheckTimers::Clock::now(), hooks);
    std::fprintf(stderr, "vellumo: headless; a check every %lld min, and every %lld min while online\n",
                 static_cast<long long>(timers.OfflinePeriod() / kMinute),
                 static_cast<long long>(timers.OnlinePeriod() / kMinute));
    std::fflush(stderr);

    RunCheckTimers(timers, [] { return CheckTimers::Clock::now(); }, WaitForStop);

    std::fputs("vellumo: stopping\n", stderr);
    std::fflush(stderr);
    RequestCheckStop();
    // The cycle holds references to list and tray, which are destroyed on return, so its end must
    // come first.
    WaitForCheckCycle();
    return 0;
}
