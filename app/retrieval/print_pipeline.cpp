#include "app/retrieval/print_pipeline.h"

#include "app/retrieval/print_receipt.h"
#include "libs/internet/multipart_message.h"

PrintPipeline::PrintPipeline(PrintFunction print, std::size_t depth)
    : print_(std::move(print)), depth_(depth == 0 ? 1 : depth), thread_([this] { Run(); }) {}

PrintPipeline::~PrintPipeline() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PrintPipeline::Add(PrintTask task) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < depth_; });
    waiting_.push_back(std::move(task));
    changed_.notify_all();
}

std::vector<PrintTask> PrintPipeline::TakeDone(bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait)
        changed_.wait(lock, [this] { return waiting_.empty() && busy_ == 0; });
    std::vector<PrintTask> done;
    done.swap(done_);
    return done;
}

std::size_t PrintPipeline::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size() + busy_ + done_.size();
}

void PrintPipeline::Run() {
    // The receipts of the messages printed here go out beside the printing,
    // all sent before the thread ends.
    ReceiptSender receipts;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        if (waiting_.empty())
            return;
        PrintTask task = std::move(waiting_.front());
        waiting_.pop_front();
        ++busy_;
        changed_.notify_all();
        lock.unlock();
        try {
            task.outcome = print_(task);
        } catch (const std::exception& e) {
            task.outcome.problems.push_back(std::string("Printing broke off: ") + e.what());
        } catch (...) {
            task.outcome.problems.push_back("Printing broke off");
        }
        lock.lock();
        --busy_;
        done_.push_back(std::move(task));
        changed_.notify_all();
    }
}
