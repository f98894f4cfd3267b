/*
 * Runs queued jobs one at a time on its own thread. Adding, idling and the thread itself all wait
 * on changed_, each for a different condition, so every change is announced with notify_all.
 */
#include "app/retrieval/serial_worker.h"

// A depth of 0 becomes 1, as Add would otherwise wait forever.
SerialWorker::SerialWorker(std::size_t depth, Scope scope)
    : depth_(depth == 0 ? 1 : depth), thread_([this, scope = std::move(scope)] { Run(scope); }) {}

SerialWorker::~SerialWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void SerialWorker::Add(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < depth_; });
    waiting_.push_back(std::move(job));
    changed_.notify_all();
}

void SerialWorker::WaitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
}

void SerialWorker::Run(const Scope& scope) {
    // Made and released on this thread, so it outlives the last job.
    const std::shared_ptr<void> shared = scope ? scope() : nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
        // Reached with nothing waiting only when ending_ is set, so jobs still queued run first.
        if (waiting_.empty())
            return;
        std::function<void()> job = std::move(waiting_.front());
        waiting_.pop_front();
        busy_ = true;
        changed_.notify_all();
        // Unlocked so that others can add jobs while this one runs.
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}
