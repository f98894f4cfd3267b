#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Runs jobs on a thread of its own, one after another in the order they were
// added. At most `depth` wait: Add waits while that many do, so memory stays
// bounded. Its end runs what was added, then ends the thread. A job must not
// throw.
class SerialWorker {
public:
    // Made on the thread before the first job, kept until the last one ran
    // (what the jobs share there: an SMTP connection, a sender of mail).
    using Scope = std::function<std::shared_ptr<void>()>;

    explicit SerialWorker(std::size_t depth, Scope scope = {});
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void Add(std::function<void()> job);
    // Waits until every job added so far has run.
    void WaitIdle();

private:
    void Run(const Scope& scope);

    std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> waiting_;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};
