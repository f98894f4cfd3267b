#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libs/internet/budget_transport.h"
#include "libs/internet/pop_client.h"
#include "tests/internet/timed_transport.h"
#include "tests/support/memory_transport.h"
#include "tests/support/fake_mail_server.h"

namespace {

using namespace std::chrono_literals;
using ms = std::chrono::milliseconds;

TEST(SessionBudget, KeepsTheReserveBackUntilReleased) {
    FakeClock clock;
    SessionBudget budget(10s, 2s, clock.Function());
    EXPECT_EQ(budget.Left(), 8s);
    budget.Charge(5s);
    budget.Charge(-3s);  // a clock that went back charges nothing
    EXPECT_EQ(budget.Left(), 3s);
    EXPECT_FALSE(budget.Spent());
    budget.Charge(4s);  // into the reserve
    EXPECT_EQ(budget.Left(), 0s);
    EXPECT_TRUE(budget.Spent());
    budget.UseReserve();
    EXPECT_EQ(budget.Left(), 1s);
    EXPECT_FALSE(budget.Spent());
    budget.Charge(2s);
    EXPECT_EQ(budget.Left(), 0s);
    EXPECT_TRUE(budget.Spent());
}

// Two connections of one cycle (the second after the first broke) draw on
// one budget; each limit is cut to what is left.
TEST(BudgetTransport, ConnectionsShareOneBudgetAndQuitHasTheReserve) {
    FakeClock clock;
    auto budget = std::make_shared<SessionBudget>(10s, 2s, clock.Function());

    auto first_inner = std::make_unique<TimedTransport>(clock);
    TimedTransport& first_wire = *first_inner;
    first_wire.connect_time = 1s;
    first_wire.replies = {{3s, "+OK\r\n"}};
    BudgetTransport first(std::move(first_inner), budget);

    auto second_inner = std::make_unique<TimedTransport>(clock);
    TimedTransport& second_wire = *second_inner;
    second_wire.connect_time = 1s;
    second_wire.replies = {{3s, "+OK\r\n"}};
    BudgetTransport second(std::move(second_inner), budget);

    char buffer[16];
    ASSERT_TRUE(first.Connect("pop.example", 110, 60s));  // 8 s given, 1 s used
    // Its own shorter limit ends this read, not the budget.
    EXPECT_EQ(first.Read(buffer, sizeof buffer, 1s), Transport::kReadTimedOut);
    EXPECT_EQ(first.LastStatus(), Transport::Status::kTimedOut);
    EXPECT_EQ(first.ErrorText(), "timed out");
    EXPECT_EQ(first.Read(buffer, sizeof buffer, 60s), 5);  // 2 s more
    EXPECT_EQ(budget->Left(), 4s);
    EXPECT_EQ(first_wire.read_limits, (std::vector<ms>{1s, 6s}));

    ASSERT_TRUE(second.Connect("pop.example", 110, 60s));
    EXPECT_EQ(second.Read(buffer, sizeof buffer, 60s), 5);  // the last 3 s exactly
    EXPECT_EQ(second_wire.read_limits, (std::vector<ms>{3s}));
    EXPECT_TRUE(budget->Spent());
    EXPECT_TRUE(second.IsOpen());

    // Spent: nothing reaches the wire, and the connection is closed.
    EXPECT_FALSE(first.Write("NOOP\r\n", 6, 60s));
    EXPECT_EQ(first.LastStatus(), Transport::Status::kTimedOut);
    EXPECT_EQ(first.ErrorText(), "the session's time limit is spent");
    EXPECT_TRUE(first_wire.write_limits.empty());
    EXPECT_FALSE(first_wire.IsOpen());
    EXPECT_FALSE(first.Connect("pop.example", 110, 60s));
    EXPECT_EQ(first_wire.connects, 1);

    // The reserve is for QUIT.
    budget->UseReserve();
    EXPECT_TRUE(second.Write("QUIT\r\n", 6, 60s));
    EXPECT_EQ(second_wire.written, "QUIT\r\n");
    EXPECT_EQ(second_wire.write_limits, (std::vector<ms>{2s}));
    // A silent server uses it up: that read ends for the budget.
    EXPECT_EQ(second.Read(buffer, sizeof buffer, 60s), Transport::kReadTimedOut);
    EXPECT_EQ(second.ErrorText(), "the session's time limit is spent");
    EXPECT_FALSE(second_wire.IsOpen());
    EXPECT_EQ(second_wire.read_limits, (std::vector<ms>{3s, 2s}));
}

// Over a real socket: data that trickles in never trips the reply limit or
// its own, but the session's budget ends it.
TEST(BudgetTransport, EndsATrickleThatEveryOtherLimitAllows) {
    FakeMailServer server;
    server.Send("+OK ready\r\n").Expect("RETR 1").Send("+OK\r\n").SendSlowly(std::string(200, 'x'), 10ms).Silence();
    server.Start();
    auto budget = std::make_shared<SessionBudget>(300ms, 0ms);
    CPopClient pop(std::make_unique<BudgetTransport>(std::make_unique<TcpTransport>(), budget));
    pop.SetTimeout(1s);
    pop.SetUnsizedRetrTimeout(1min);
    ASSERT_EQ(pop.Open("127.0.0.1", server.Port()), '+');
    EXPECT_EQ(pop.Retr(1), 0);
    EXPECT_EQ(pop.LastError(), CProtocolClient::kErrTimedOut);
    EXPECT_STREQ(pop.LastErrorStr(), "timed out: the session's time limit is spent");
    EXPECT_FALSE(pop.IsOpen());
    EXPECT_TRUE(budget->Spent());
    server.Finish();
}

}  // namespace

// The handshake of STLS / STARTTLS goes through to the connection, and the
// TLS state is the connection's.
TEST(BudgetTransport, PassesTheTlsHandshakeOn) {
    for (bool fails : {false, true}) {
        auto script = std::make_shared<ScriptTransport::Script>();
        script->tlsFails = fails;
        auto budget = std::make_shared<SessionBudget>(10s, 2s);
        BudgetTransport wire(std::make_unique<ScriptTransport>(script), budget);
        ASSERT_TRUE(wire.Connect("pop.example", 110, 60s));
        EXPECT_FALSE(wire.IsTls());
        EXPECT_EQ(wire.StartTls(5s), !fails);
        EXPECT_EQ(wire.IsTls(), !fails);
        if (fails)
            EXPECT_EQ(wire.ErrorText(), "certificate verify failed");
    }
}
