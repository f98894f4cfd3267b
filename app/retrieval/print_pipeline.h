#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/message_list.h"
#include "app/retrieval/print_dispatch.h"

class MultipartMessage;

// One message to print: where it is on the server and in the ledger, its
// record and its parsed text; the outcome once printed.
struct PrintTask {
    int n = 0;
    std::string key;
    EntryPin pin;
    std::unique_ptr<MultipartMessage> message;
    PrintOutcome outcome;
};

// Prints messages on a thread of its own, one after another in the order
// they were added, so that a check fetches the next message meanwhile and
// the pieces of two messages never mix on the printer. Mail it sends goes
// over one SMTP connection. At most `depth` messages wait, so memory stays
// bounded however large they are.
class PrintPipeline {
public:
    using PrintFunction = std::function<PrintOutcome(PrintTask& task)>;

    explicit PrintPipeline(PrintFunction print, std::size_t depth = 2);
    // Prints what was added, then ends the thread.
    ~PrintPipeline();
    PrintPipeline(const PrintPipeline&) = delete;
    PrintPipeline& operator=(const PrintPipeline&) = delete;

    // Waits while depth messages wait to be printed.
    void Add(PrintTask task);
    // The messages printed since the last call, in order; with wait, once
    // every message added has been printed.
    std::vector<PrintTask> TakeDone(bool wait);
    // Messages added and not yet taken back.
    std::size_t Pending() const;

private:
    void Run();

    PrintFunction print_;
    std::size_t depth_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PrintTask> waiting_;
    std::vector<PrintTask> done_;
    std::size_t busy_ = 0;  // being printed now
    bool ending_ = false;
    std::thread thread_;
};
