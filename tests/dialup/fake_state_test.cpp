// The state file of the fake service survives a round trip and refuses damage.
#include <gtest/gtest.h>

#include "tests/dialup/fake_backend.h"
#include "tests/support/temp_home.h"

using platform::ras::FakeState;

namespace {

TEST(FakeStateTest, RoundTrip) {
    FakeState s;
    s.Installed = false;
    s.TeardownPolls = -1;
    s.DialResults = {676, 0, 691};
    // Double spaces, a backslash and a line break are what a line format splitting on spaces could
    // lose.
    s.Entries = {"Work", "Name with  spaces", "back\\slash\nand break"};
    s.AddConnection("Work");
    s.AddConnection("Home");
    s.Connections[1].State = "closing";
    s.Connections[1].PollsLeft = 4;
    s.ClockMs = 1234;
    s.Dials = 3;
    s.StatusPolls = 9;
    s.LastPassword = "pa ss";

    FakeState back;
    ASSERT_TRUE(FakeState::FromText(s.ToText(), back));
    EXPECT_EQ(back.ToText(), s.ToText());
    EXPECT_FALSE(back.Installed);
    EXPECT_EQ(back.Entries, s.Entries);
    ASSERT_EQ(back.Connections.size(), 2u);
    EXPECT_EQ(back.Connections[1].State, "closing");
    EXPECT_EQ(back.Connections[1].PollsLeft, 4);
    // Handles 1 and 2 were given out above, so the reloaded service must continue with 3.
    EXPECT_EQ(back.NextHandle, 3u);
}

// One bad value per line: a word for a counter, an unknown connection state, a handle that is no
// number and a negative result code. The last check shows that a comment and an unknown key do
// pass.
TEST(FakeStateTest, DamagedLinesAreRefused) {
    FakeState s;
    for (const char* text : {"dials many\n", "connection 1 sideways 0 Work\n", "connection x up 0 Work\n",
                             "dial_result -5\n"})
        EXPECT_FALSE(FakeState::FromText(text, s)) << text;
    EXPECT_TRUE(FakeState::FromText("# comment\nsomething new 1\n", s));
}

TEST(FakeStateTest, SaveReplacesTheFileWhole) {
    TempHome home;
    const auto path = home.Root() / "state";
    FakeState s;
    s.Entries = {"Work"};
    ASSERT_TRUE(s.Save(path));
    FakeState back;
    ASSERT_TRUE(FakeState::Load(path, back));
    EXPECT_EQ(back.Entries, s.Entries);
    // The temp file was renamed, not copied, so it must be gone. A missing state file is a
    // failure, not a default state.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    EXPECT_FALSE(FakeState::Load(home.Root() / "missing", back));
}

}  // namespace
