/*
 * Checks when the two periodic timers of the headless mode ask for a mail check, without any real
 * waiting. Time is passed in by the tests, either straight to Advance or through a fake clock that
 * RunCheckTimers moves from one due time to the next. The five-minute timer always requests a
 * check, the one-minute timer only when the hook says the machine is online, and Advance returns
 * how many requests it made.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/headless_timers.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = CheckTimers::TimePoint;
using Minutes = std::chrono::duration<double, std::ratio<60>>;

const TimePoint kStart{};

double MinutesAfterStart(TimePoint t) { return Minutes(t - kStart).count(); }

// Runs the timers on a fake clock up to the end; the minutes at which a
// check was requested.
std::vector<double> Requests(bool online, std::chrono::minutes end) {
    // The hooks and the clock share this variable by reference, so a request is recorded at the
    // time the last wait jumped to.
    TimePoint now = kStart;
    std::vector<double> requests;
    CheckTimers::Hooks hooks;
    hooks.requestCheck = [&] { requests.push_back(MinutesAfterStart(now)); };
    hooks.isOnlineOrDirect = [online] { return online ? 1 : 0; };
    CheckTimers timers(5min, 1min, kStart, hooks);
    RunCheckTimers(
        timers, [&] { return now; },
        [&](TimePoint until) {
            // Returning true ends the run. A tick exactly at the end still counts, which is why 6
            // is in the online list.
            if (until > kStart + end)
                return true;
            now = until;
            return false;
        });
    return requests;
}

TEST(CheckTimersTest, OfflineChecksEveryFiveMinutes) {
    EXPECT_EQ(Requests(false, 16min), (std::vector<double>{5, 10, 15}));
}

TEST(CheckTimersTest, OnlineChecksEveryMinuteAndOnTheFiveMinuteTimerToo) {
    // The 5 appears twice because both timers fall due then and each makes its own request.
    EXPECT_EQ(Requests(true, 6min), (std::vector<double>{1, 2, 3, 4, 5, 5, 6}));
}

TEST(CheckTimersTest, OnlineIsAskedOnlyOnTheOneMinuteTicks) {
    TimePoint now = kStart;
    int asked = 0;
    // requestCheck can stay unset: the answer is 0 and the clock never reaches five minutes.
    CheckTimers::Hooks hooks;
    hooks.isOnlineOrDirect = [&] {
        ++asked;
        return 0;
    };
    CheckTimers timers(5min, 1min, kStart, hooks);
    now = kStart + 59s;
    EXPECT_EQ(timers.Advance(now), 0);
    EXPECT_EQ(asked, 0);
    now = kStart + 1min;
    EXPECT_EQ(timers.Advance(now), 0);
    EXPECT_EQ(asked, 1);
    // The same time again finds the tick already used up.
    EXPECT_EQ(timers.Advance(now), 0);
    EXPECT_EQ(asked, 1);
}

// A busy owner gets one tick for all it missed, and the beat stays.
TEST(CheckTimersTest, MissedTicksComeOnceAndKeepTheBeat) {
    int requests = 0;
    CheckTimers::Hooks hooks;
    hooks.requestCheck = [&] { ++requests; };
    hooks.isOnlineOrDirect = [] { return 1; };
    CheckTimers timers(5min, 1min, kStart, hooks);

    // By 12:30 the five-minute timer has missed 5 and 10 and the other one twelve ticks, yet each
    // fires once. The next tick is at 13:00, not 13:30.
    EXPECT_EQ(timers.Advance(kStart + 12min + 30s), 2);
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(timers.NextDue(), kStart + 13min);
    EXPECT_EQ(timers.Advance(kStart + 13min), 1);
    EXPECT_EQ(timers.Advance(kStart + 14min + 59s), 1);
    EXPECT_EQ(timers.NextDue(), kStart + 15min);
    EXPECT_EQ(timers.Advance(kStart + 15min), 2);
}

TEST(CheckTimersTest, NoCheckBeforeTheFirstTick) {
    int requests = 0;
    CheckTimers::Hooks hooks;
    hooks.requestCheck = [&] { ++requests; };
    hooks.isOnlineOrDirect = [] { return 1; };
    CheckTimers timers(5min, 1min, kStart, hooks);
    EXPECT_EQ(timers.Advance(kStart), 0);
    EXPECT_EQ(timers.NextDue(), kStart + 1min);
    EXPECT_EQ(requests, 0);
}

TEST(CheckTimersTest, ZeroPeriodsDoNotSpin) {
    // A period of zero would leave the next due time at the present for ever, so both are raised
    // to one second.
    CheckTimers timers(0min, 0min, kStart, {});
    EXPECT_EQ(timers.OfflinePeriod(), 1s);
    EXPECT_EQ(timers.OnlinePeriod(), 1s);
    EXPECT_EQ(timers.NextDue(), kStart + 1s);
}

}  // namespace
