#pragma once
#include <chrono>
#include <functional>

// The main window's two check timers, without a window: timer 0 asks for a
// check every `offline` period in any case, timer 1 every `online` period
// but only when the machine is online or needs no dial-up. A timer that fell
// due several times while its owner was busy ticks once, as a window's timer
// messages do; its next tick stays on its own period's beat.
class CheckTimers {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    struct Hooks {
        std::function<void()> requestCheck;
        // Asked at each tick of timer 1; non-zero: online or no dial-up needed.
        std::function<int()> isOnlineOrDirect;
    };

    // Periods below one second count as one second. Both timers start at
    // start; their first ticks come one period later.
    CheckTimers(std::chrono::milliseconds offline, std::chrono::milliseconds online, TimePoint start, Hooks hooks);

    // Runs the ticks due by now, timer 0 first when both are due; the number
    // of checks requested.
    int Advance(TimePoint now);
    // When the next tick falls due.
    TimePoint NextDue() const;

    std::chrono::milliseconds OfflinePeriod() const { return period_[0]; }
    std::chrono::milliseconds OnlinePeriod() const { return period_[1]; }

private:
    std::chrono::milliseconds period_[2];
    TimePoint due_[2];
    Hooks hooks_;
};

// Drives the timers until waitUntil reports a request to stop: each round
// runs the ticks due at now() and then waits until the next is due.
// waitUntil(t) returns true to stop, false when t came (or it woke early).
void RunCheckTimers(CheckTimers& timers, const std::function<CheckTimers::TimePoint()>& now,
                    const std::function<bool(CheckTimers::TimePoint)>& waitUntil);
