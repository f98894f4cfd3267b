#pragma once
#include <chrono>
#include <cstddef>

// The default time limits of the mail library, in one place so that the
// program's help can state them.
namespace mail_limits {

using namespace std::chrono_literals;

// Connecting (name lookup included) and each single reply.
inline constexpr std::chrono::milliseconds kReplyLimit = 60s;
// All waiting on the servers in one check cycle together.
inline constexpr std::chrono::milliseconds kSessionBudget = 30min;
// Kept back from the session budget so that QUIT can still be said.
inline constexpr std::chrono::milliseconds kQuitReserve = 30s;
// Slowest average rate (bytes per second) that long data may come or go
// at: its limit is the reply limit plus its size at this rate.
inline constexpr std::size_t kMinDataRate = 16 * 1024;
// RETR data whose size the server did not announce.
inline constexpr std::chrono::milliseconds kUnsizedRetrLimit = 5min;
// TOP data (a header block; servers announce no size for it).
inline constexpr std::chrono::milliseconds kTopDataLimit = 2 * kReplyLimit;
// The SMTP reply after the final "." of the data (RFC 5321 4.5.3.2).
inline constexpr std::chrono::milliseconds kSmtpFinalReplyLimit = 10min;

}  // namespace mail_limits
