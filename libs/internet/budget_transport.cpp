/*
 * Wraps another transport so that its waiting is paid from a shared SessionBudget. Connect, Read,
 * StartTls and Write pass a lambda to Run, which shortens the limit, measures the call and records
 * in spent_ whether the budget ended it.
 */
#include "libs/internet/budget_transport.h"

#include <algorithm>

using std::chrono::milliseconds;

// The reserve is held between 0 and the total: a total of 10 s with a reserve of 15 s keeps back
// 10 s, so Left is 0 until UseReserve.
SessionBudget::SessionBudget(milliseconds total, milliseconds reserveForQuit, Clock clock)
    : total_(std::max(total, milliseconds(0))),
      reserve_(std::clamp(reserveForQuit, milliseconds(0), std::max(total, milliseconds(0)))),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

// The cast drops fractions, so less than one millisecond left counts as spent.
milliseconds SessionBudget::Left() const {
    auto left = total_ - spent_ - (reserve_released_ ? std::chrono::steady_clock::duration(0) : reserve_);
    return std::max(std::chrono::duration_cast<milliseconds>(left), milliseconds(0));
}

void SessionBudget::Charge(std::chrono::steady_clock::duration waited) {
    if (waited.count() > 0) spent_ += waited;
}

const std::string BudgetTransport::kSpentText = "the session's time limit is spent";

BudgetTransport::BudgetTransport(std::unique_ptr<Transport> inner, std::shared_ptr<SessionBudget> budget)
    : inner_(std::move(inner)), budget_(std::move(budget)) {}

template <typename Operation>
void BudgetTransport::Run(milliseconds limit, Operation operation) {
    // Cleared for each operation, so that the status and error text describe the latest one.
    spent_ = false;
    if (budget_->Spent()) {
        spent_ = true;
        inner_->Close();
        return;
    }
    const milliseconds left = budget_->Left();
    const bool cut = left < limit;
    const auto start = budget_->Now();
    const bool ok = operation(cut ? left : limit);
    budget_->Charge(budget_->Now() - start);
    // A wait that the budget cut short ended because of the budget; what
    // rounding left of it is gone too.
    if (!ok && cut && inner_->LastStatus() == Status::kTimedOut) {
        // If 300 ms were left and the wait measured 298, the other 2 ms are charged here, so the
        // next operation fails at once.
        budget_->Charge(budget_->Left());
        spent_ = true;
        inner_->Close();
    }
}

bool BudgetTransport::Connect(const std::string& host, std::uint16_t port, milliseconds limit) {
    bool ok = false;
    Run(limit, [&](milliseconds cut) { return ok = inner_->Connect(host, port, cut); });
    return ok;
}

long BudgetTransport::Read(char* buffer, std::size_t size, milliseconds limit) {
    // This value stands when Run finds the budget spent and does not call the inner Read.
    long n = kReadTimedOut;
    Run(limit, [&](milliseconds cut) {
        n = inner_->Read(buffer, size, cut);
        return n > 0;
    });
    return n;
}

bool BudgetTransport::StartTls(milliseconds limit) {
    bool ok = false;
    Run(limit, [&](milliseconds cut) { return ok = inner_->StartTls(cut); });
    return ok;
}

bool BudgetTransport::Write(const char* data, std::size_t size, milliseconds limit) {
    bool ok = false;
    Run(limit, [&](milliseconds cut) { return ok = inner_->Write(data, size, cut); });
    return ok;
}
