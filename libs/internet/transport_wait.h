#pragma once
// Waiting on a socket against a deadline, for the transports.
#include <poll.h>

#include <cerrno>
#include <chrono>

namespace transport_wait {

using Clock = std::chrono::steady_clock;

// Rounded up, so that a wait never ends before its deadline.
inline int MillisLeft(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
}

// Waits for the events until the deadline: 1 ready, 0 timed out, -1 error.
inline int WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int rc = poll(&p, 1, MillisLeft(deadline));
        if (rc > 0) return 1;
        if (rc == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

}  // namespace transport_wait
