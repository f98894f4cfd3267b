/*
 * Keeps two due times and turns the clock readings it is handed into check requests.
 * RunCheckTimers alternates Advance, which fires what is due and moves those times past now, with
 * a wait until NextDue. It holds no clock of its own.
 */
#include "app/headless_timers.h"

#include <algorithm>

namespace {

using std::chrono::milliseconds;

// A period of zero would tick without end.
milliseconds AtLeastASecond(milliseconds period) { return std::max(period, milliseconds(1000)); }

}  // namespace

CheckTimers::CheckTimers(milliseconds offline, milliseconds online, TimePoint start, Hooks hooks)
    : period_{AtLeastASecond(offline), AtLeastASecond(online)},
      due_{start + period_[0], start + period_[1]},
      hooks_(std::move(hooks)) {}

int CheckTimers::Advance(TimePoint now) {
    int requests = 0;
    for (int timer = 0; timer < 2; ++timer) {
        if (now < due_[timer])
            continue;
        // Missed ticks are dropped; the beat is kept.
        const auto behind = (now - due_[timer]) / period_[timer];
        // With a period of 60 s, due at 100 s and now at 250 s, behind is 2 and the next tick
        // falls at 280 s.
        due_[timer] += period_[timer] * (behind + 1);

        bool request = true;
        // An offline tick is spent, not postponed, since its due time has already moved on.
        if (timer == 1)
            request = hooks_.isOnlineOrDirect && hooks_.isOnlineOrDirect() != 0;
        if (request) {
            ++requests;
            if (hooks_.requestCheck)
                hooks_.requestCheck();
        }
    }
    return requests;
}

CheckTimers::TimePoint CheckTimers::NextDue() const { return std::min(due_[0], due_[1]); }

void RunCheckTimers(CheckTimers& timers, const std::function<CheckTimers::TimePoint()>& now,
                    const std::function<bool(CheckTimers::TimePoint)>& waitUntil) {
    for (;;) {
        timers.Advance(now());
        if (waitUntil(timers.NextDue()))
            return;
    }
}
