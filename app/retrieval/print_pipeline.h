#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/message_list.h"
#include "app/retrieval/print_dispatch.h"
#include "app/retrieval/serial_worker.h"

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
// the pieces of two messages never mix on the printer. The receipts of the
// messages printed there go out beside the printing, all sent before the
// pipeline ends. At most `depth` messages wait, so memory stays bounded
// however large they are.
class PrintPipeline {
public:
    using PrintFunction = std::function<PrintOutcome(PrintTask& task)>;

    explicit PrintPipeline(PrintFunction print, std::size_t depth = 2);
    // Prints what was added, then ends the thread.
    ~PrintPipeline() = default;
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
    PrintFunction print_;
    mutable std::mutex mutex_;
    std::vector<PrintTask> done_;
    std::size_t pending_ = 0;
    // Last: it ends first, printing what was added while the rest is there.
    SerialWorker worker_;
};
