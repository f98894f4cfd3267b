#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "libs/internet/limits.h"
#include "app/retrieval/print_dispatch.h"
#include "libs/print/print_system.h"

class FaxListEntry;
class MessageList;
class MultipartMessage;
class TrayMenu;
class Transport;

// Set while a check cycle runs; no second cycle starts meanwhile. Set by the
// starter, cleared by the cycle once the list is saved.
extern std::atomic<bool> CheckRunning;

// What one cycle came to.
struct CycleResult {
    bool ran = false;        // false: another cycle was running, nothing done
    bool busy = false;       // not run: another process is checking this account
    bool error = false;      // the cycle left the tray on the error icon
    bool stopped = false;    // ended early on RequestCheckStop
    int messageCount = 0;    // from STAT; 0 when it was not read
    int stored = 0;          // messages retrieved, written and listed
    int deleted = 0;         // DELE commands the server accepted
    int failed = 0;          // messages that could not be fetched
    int unprinted = 0;       // messages whose printing failed (to be printed again, or given up)
    int recovered = 0;       // entries taken back from the journal of a cycle that was cut short
    std::vector<std::string> problems;  // what the tray host was told, in order
};

// What the cycle does with a message once it is stored. An empty hook means
// the real operation: the remote command responder, the print filter, print
// dispatch. Tests put recorders in their place.
struct CycleActions {
    // Non-zero when the message was a remote command (it was answered then).
    std::function<int(FaxListEntry& entry, TrayMenu& tray)> respondToCommand;
    // Non-zero to print; also asked by the header pre-check.
    std::function<int(const FaxListEntry& entry)> shouldPrint;
    std::function<void(void* owner, FaxListEntry& entry, MultipartMessage& message, TrayMenu& tray)> print;
    // In place of print dispatch itself, with what it came to: a message
    // whose outcome names problems is printed again by the next checks.
    std::function<PrintOutcome(void* owner, FaxListEntry& entry, MultipartMessage& message, TrayMenu& tray)>
        printMessage;
    // Called at each step after which a kill must lose nothing (tests kill
    // the process there): "stored", "committed", "handled", "done", "dele",
    // "quit", "saved".
    std::function<void(const char* step)> onStep;
    // Makes the connection for each session (a plain TCP one when empty);
    // the cycle charges its waiting to the session's budget either way.
    std::function<std::unique_ptr<Transport>()> transport;
    // What print dispatch waits and starts programs through (the real
    // system when left empty).
    PrintSystem printSystem;
    // Told the outcome when a cycle that StartCheckCycle started has ended
    // (on its worker thread).
    std::function<void(const CycleResult& result)> onDone;
};

// How long the cycle waits for the server.
struct CycleLimits {
    // For connecting and for each reply; 0 keeps the mail library's default.
    std::chrono::milliseconds reply{0};
    // All waiting on the server in one session together: a server that
    // trickles its data slower than the reply limit still cannot hold the
    // cycle longer than this. Time spent printing does not count.
    std::chrono::milliseconds session = mail_limits::kSessionBudget;
    // Kept back from the session budget for QUIT, so that a session that
    // spent its time can still end well and have its deletions applied.
    std::chrono::milliseconds quitReserve = mail_limits::kQuitReserve;
    // Connections made after a broken one, in one cycle.
    int reconnects = 20;
};

// A message whose retrieval failed in this many cycles in a row is left on
// the server and no longer tried, until RetryFailedMessages.
inline constexpr int kMaxRetrievalFailures = 3;


// Asks a running cycle, or the next one to start, to end after the message
// at hand: it still sends QUIT and saves everything. Safe from any thread.
void RequestCheckStop();

// Forgets every message's retrieval failures in the ledger of the message
// folder, so that the next cycle tries them again; the number forgotten, or
// -1 when the ledger could not be written.
int RetryFailedMessages();

// Starts a cycle on a worker thread unless one runs. The list and the tray
// must outlive the worker: the worker holds a MessageList::WorkerGuard for
// its whole run, so destroying the list waits for it; WaitForCheckCycle
// waits for it too. owner is handed to print dispatch. 1 when a worker was
// started, 0 when one was running or no thread could be made.
int StartCheckCycle(void* owner, MessageList& list, TrayMenu& tray, CycleActions actions = {},
                    CycleLimits limits = {});

// Waits until the worker of StartCheckCycle, if any, has ended.
void WaitForCheckCycle();

// Runs one cycle on the calling thread unless one runs (then ran is false;
// busy too when another process holds the check lock).
CycleResult RunCheckCycle(void* owner, MessageList& list, TrayMenu& tray, const CycleActions& actions = {},
                          const CycleLimits& limits = {});

// The message count of a STAT reply "+OK n size" (letter case ignored);
// false when the reply does not give one.
bool ReadStatCount(const char* reply, int& count);
