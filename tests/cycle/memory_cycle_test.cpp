// The cycle over a connection that CycleActions makes: a POP3 mailbox in
// memory, no socket and no server thread.
#include "tests/cycle/cycle_fixture.h"
#include "tests/support/memory_transport.h"

namespace {

using Lines = std::vector<std::string>;

// Runs whole check cycles against a shared mailbox object, which both scripts the server's
// behaviour and records commands, connections and deletions for the test to inspect afterwards.
class MemoryCycleTest : public CycleTest {
protected:
    CycleResult RunOver(const std::shared_ptr<MemoryPop3Transport::Mailbox>& box) {
        CycleActions actions = recorder_.Actions();
        // The lambda holds its own shared pointer and builds a new transport per call, so a
        // reconnect finds the same mailbox and its counts go on.
        actions.transport = [box] { return std::make_unique<MemoryPop3Transport>(box); };
        return RunCheckCycle(nullptr, list_, tray_, actions, limits_);
    }

    // Works on a copy and cuts the password off, so the expected lists name the command alone.
    static Lines Commands(const MemoryPop3Transport::Mailbox& box) {
        Lines lines = box.commands;
        for (std::string& line : lines)
            if (line.rfind("PASS ", 0) == 0)
                line = "PASS";
        return lines;
    }
};

TEST_F(MemoryCycleTest, StoresPrintsAndDeletesOverTheGivenTransport) {
    auto box = std::make_shared<MemoryPop3Transport::Mailbox>();
    box->messages = {Mail("k1@example.com", "First"), Mail("k2@example.com", "Second", ".dotted\r\n")};
    Account(1, 2);

    const CycleResult result = RunOver(box);

    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.stored, 2);
    EXPECT_EQ(result.deleted, 2);
    EXPECT_EQ(box->connections, 1);
    // Each message is finished before the next is begun: DELE follows directly on its RETR, not at
    // the end of the session.
    EXPECT_EQ(Commands(*box), (Lines{"USER user", "PASS", "STAT", "TOP 1 0", "RETR 1", "DELE 1", "TOP 2 0",
                                     "RETR 2", "DELE 2", "QUIT"}));
    EXPECT_EQ(box->deleted, (std::set<int>{1, 2}));
    EXPECT_EQ(recorder_.Printed(), (Lines{"First", "Second"}));
    const std::vector<FaxListEntry*> entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    // The dot-stuffing is undone on the way in.
    EXPECT_EQ(ReadFileBytes(entries[1]->GetFilePath()), Mail("k2@example.com", "Second", ".dotted\r\n"));
}

TEST_F(MemoryCycleTest, BrokenRetrievalConnectsAgainAndGoesOn) {
    auto box = std::make_shared<MemoryPop3Transport::Mailbox>();
    box->messages = {Mail("b1@example.com", "Broken"), Mail("b2@example.com", "Whole")};
    // Makes the retrieval of message 1 break off.
    box->breakRetr = {1};
    Account(1, 2);

    const CycleResult result = RunOver(box);

    EXPECT_TRUE(result.error);
    EXPECT_EQ(result.failed, 1);
    EXPECT_EQ(result.stored, 1);
    // The break costs the first connection; the cycle opens a second one and goes on with message
    // 2 instead of giving up.
    EXPECT_EQ(box->connections, 2);
    // Only the whole message is gone from the server.
    EXPECT_EQ(box->deleted, (std::set<int>{2}));
    EXPECT_EQ(recorder_.Printed(), (Lines{"Whole"}));
}

}  // namespace
