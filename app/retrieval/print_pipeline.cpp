/*
 * Wraps each task in a worker job that runs the print function and moves the finished task into
 * done_, where TakeDone collects it. mutex_ guards done_ and pending_, which the calling thread
 * and the worker share; printing runs without holding it.
 */
#include "app/retrieval/print_pipeline.h"

#include "app/retrieval/print_receipt.h"
#include "libs/internet/multipart_message.h"

// The ReceiptSender is made on the worker's thread, so receipts sent from print_ there find it
// through t_sender.
PrintPipeline::PrintPipeline(PrintFunction print, std::size_t depth)
    : print_(std::move(print)), worker_(depth, [] { return std::make_shared<ReceiptSender>(); }) {}

void PrintPipeline::Add(PrintTask task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++pending_;
    }
    // A job must be copyable; the task itself is not.
    auto shared = std::make_shared<PrintTask>(std::move(task));
    worker_.Add([this, shared] {
        // An exception leaving the job would end the program, so it becomes a problem line and the
        // task still reaches done_.
        try {
            shared->outcome = print_(*shared);
        } catch (const std::exception& e) {
            shared->outcome.problems.push_back(std::string("Printing broke off: ") + e.what());
        } catch (...) {
            shared->outcome.problems.push_back("Printing broke off");
        }
        std::lock_guard<std::mutex> lock(mutex_);
        done_.push_back(std::move(*shared));
    });
}

std::vector<PrintTask> PrintPipeline::TakeDone(bool wait) {
    if (wait)
        worker_.WaitIdle();
    std::vector<PrintTask> done;
    std::lock_guard<std::mutex> lock(mutex_);
    done.swap(done_);
    pending_ -= done.size();
    return done;
}

std::size_t PrintPipeline::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
}
