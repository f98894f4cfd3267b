#pragma once
#include <cstdio>
#include <string>

// The program without a desktop, for servers and tests. Each reports its
// tray changes as lines on stderr ("tray: icon 188 "Retrieving..."").

// Exit status when another process holds the lock that was needed
// (EX_TEMPFAIL: try again later).
inline constexpr int kExitBusy = 75;

struct CycleResult;

// The outcome of one check as one line for stderr (and the journal):
// "vellumo: check done: 5 on the server, 2 taken in, 0 deleted", or
// "vellumo: check failed (...): " with the last problem, or skipped or
// stopped early.
std::string CheckOutcomeLine(const CycleResult& result);

// One check cycle with the stored settings and message list; 0 when it ended
// without the error icon, 1 otherwise (also when a stop signal cut it
// short), kExitBusy when another process is checking the mailbox. With
// retryFailed, messages given up after failed retrievals are tried again.
// Needs BlockStopSignals first.
int RunCheckOnce(bool retryFailed = false);

// The two check timers until SIGTERM or SIGINT; then asks a running cycle to
// end after its message at hand, waits for it, prunes and saves the list as
// Exit does. 0; 1 when the signals could not be set up; kExitBusy when
// another long-running Vellumo holds the instance lock.
int RunHeadless();

// Stores settings given as NAME=VALUE by their value names; NAME=- reads the
// value as one line from in. 0 when all were stored; 2, with the reason on
// err and nothing stored, for an unknown name, a bad value or a missing line.
int RunSet(int count, const char* const* pairs, std::FILE* in, std::FILE* err);

// Blocks SIGTERM and SIGINT in the calling thread and in every thread it
// starts afterwards, so RunHeadless can wait for them. Call first in main.
bool BlockStopSignals();
