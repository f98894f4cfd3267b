#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "libs/internet/transport.h"

// A total of waiting on the servers that every connection of one check
// cycle draws on, so that reconnecting after a broken session does not
// start the clock again. A reserve is kept back for QUIT: ordinary
// operations may not use it until UseReserve. Not thread-safe (one worker).
class SessionBudget {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // clock: where the time comes from (steady_clock::now when empty).
    SessionBudget(std::chrono::milliseconds total, std::chrono::milliseconds reserveForQuit, Clock clock = {});

    // What operations may still use: total - spent - the reserve (unless
    // released), never below 0.
    std::chrono::milliseconds Left() const;
    // From now on the reserve may be used too: call it before QUIT.
    void UseReserve() { reserve_released_ = true; }
    // Nothing is left to use.
    bool Spent() const { return Left().count() <= 0; }
    // Counts time waited against the budget.
    void Charge(std::chrono::steady_clock::duration waited);
    std::chrono::steady_clock::time_point Now() const { return clock_(); }

private:
    std::chrono::steady_clock::duration total_;
    std::chrono::steady_clock::duration reserve_;
    std::chrono::steady_clock::duration spent_{0};
    bool reserve_released_ = false;
    Clock clock_;
};

// A transport that charges all its waiting against a SessionBudget: each
// limit is cut to what is left, and once nothing is left every operation
// fails with Status::kTimedOut ("the session's time limit is spent") and
// the inner connection is closed.
class BudgetTransport : public Transport {
public:
    BudgetTransport(std::unique_ptr<Transport> inner, std::shared_ptr<SessionBudget> budget);

    bool Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) override;
    long Read(char* buffer, std::size_t size, std::chrono::milliseconds limit) override;
    bool Write(const char* data, std::size_t size, std::chrono::milliseconds limit) override;
    void Close() override { inner_->Close(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    bool StartTls(std::chrono::milliseconds limit) override;
    bool IsTls() const override { return inner_->IsTls(); }
    Status LastStatus() const override { return spent_ ? Status::kTimedOut : inner_->LastStatus(); }
    const std::string& ErrorText() const override { return spent_ ? kSpentText : inner_->ErrorText(); }

    const std::shared_ptr<SessionBudget>& Budget() const { return budget_; }

    static const std::string kSpentText;

private:
    // Runs one operation of the inner transport (unless nothing is left)
    // with its limit cut to what is left, charging the time it took.
    template <typename Operation>
    void Run(std::chrono::milliseconds limit, Operation operation);

    std::unique_ptr<Transport> inner_;
    std::shared_ptr<SessionBudget> budget_;
    bool spent_ = false;
};
