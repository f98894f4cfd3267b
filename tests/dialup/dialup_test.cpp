// The dial-up library as the program sees it: loaded from its file, on the
// fake remote access service.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dialup/dialup_test_support.h"
#include "tests/support/test_util.h"

using platform::ras::FakeConnection;
using platform::ras::FakeState;

namespace {

// The service is declared before the module, so it is set up first and torn down last. Dialup
// objects are locals of the test bodies and are gone before the module closes the library holding
// their code.
class DialupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so no test goes on to use a module that
        // did not load.
        ASSERT_TRUE(module_.Loaded());
        unsetenv("VELLUMO_TRACE");
    }
    void TearDown() override { unsetenv("VELLUMO_TRACE"); }

    // Numbering restarts at 0 on each call, so a second call in one test would repeat the names.
    void Connections(int n) {
        service_.Edit([&](FakeState& s) {
            for (int i = 0; i < n; ++i)
                s.AddConnection("Other " + std::to_string(i));
        });
    }

    FakeService service_;
    DialupModule module_;
};

// Lines that are still closing stay in the state but are not counted here.
std::vector<std::string> UpEntries(const FakeState& s) {
    std::vector<std::string> up;
    for (const FakeConnection& c : s.Connections)
        if (c.State == "up")
            up.push_back(c.Entry);
    return up;
}

TEST_F(DialupTest, DirectFlagAnswersWithoutTheService) {
    auto dialup = module_.Make(1);
    EXPECT_EQ(dialup->GoOnline("Work", "me", "pw"), 1);
    EXPECT_EQ(dialup->GoOffline(), 1);
    FakeState s = service_.Read();
    EXPECT_EQ(s.Dials, 0);
    EXPECT_EQ(s.ConnectionEnums, 0);
    EXPECT_EQ(s.HangUps, 0);
    EXPECT_EQ(s.StatusPolls, 0);
}

TEST_F(DialupTest, ConnectionsAlreadyUpAreCountedAndLeftAlone) {
    // GoOnline returns the number of lines found, not a plain yes: with two up it answers 2.
    for (int up : {1, 2}) {
        SCOPED_TRACE(up);
        // Writing a fresh state clears both the lines and the counters of the previous pass. It
        // has to come before the edits that fill the state.
        service_.Write(FakeState());
        service_.Edit([](FakeState& s) { s.Entries = {"Work"}; });
        Connections(up);
        auto dialup = module_.Make(0);
        EXPECT_EQ(dialup->GoOnline("Work", "me", "pw"), up);
        EXPECT_EQ(dialup->GoOffline(), 1);
        FakeState s = service_.Read();
        EXPECT_EQ(s.Dials, 0);
        EXPECT_EQ(s.HangUps, 0);
        EXPECT_EQ(UpEntries(s).size(), static_cast<size_t>(up));
    }
}

TEST_F(DialupTest, BusyDialFailsAndHangsUpTheHalfMadeConnection) {
    service_.Edit([](FakeState& s) {
        s.Entries = {"Work"};
        s.DialResults = {platform::ras::ERROR_LINE_BUSY};
    });
    auto dialup = module_.Make(0);
    EXPECT_EQ(dialup->GoOnline("Work", "me", "pw"), 0);
    FakeState s = service_.Read();
    EXPECT_EQ(s.Dials, 1);
    // A failed dial can still leave a connection handle, so GoOnline itself hangs up once before
    // it returns 0.
    EXPECT_EQ(s.HangUps, 1);
    EXPECT_TRUE(s.Connections.empty());
    EXPECT_EQ(dialup->IsOnline(), 0);

    // The stale handle is hung up again and found gone at the first query.
    EXPECT_EQ(dialup->GoOffline(), 1);
    s = service_.Read();
    EXPECT_EQ(s.HangUps, 2);
    EXPECT_EQ(s.StatusPolls, 1);
    // The first query already reports the handle gone, so there is no pause.
    EXPECT_EQ(s.Sleeps, 0);
}

TEST_F(DialupTest, DialReturnsTheServiceCode) {
    struct Case {
        const char* entry;
        std::deque<uint32_t> results;
        int32_t expected;
    };
    // With no result queued the fake decides by the phone book: "Work" connects with 0, while
    // "Nowhere" gives 623. A queued result is returned as it stands.
    const Case cases[] = {
        {"Work", {}, 0},
        {"Work", {platform::ras::ERROR_LINE_BUSY}, 676},
        {"Work", {platform::ras::ERROR_AUTHENTICATION_FAILURE}, 691},
        {"Nowhere", {}, 623},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry + std::to_string(c.expected));
        service_.Write(FakeState());
        service_.Edit([&](FakeState& s) {
            s.Entries = {"Work"};
            s.DialResults = c.results;
        });
        auto dialup = module_.Make(0);
        EXPECT_EQ(dialup->Dial(c.entry, "me", "pw"), c.expected);
        // Only a successful dial leaves a connection behind.
        EXPECT_EQ(UpEntries(service_.Read()).size(), c.expected == 0 ? 1u : 0u);
    }
}

TEST_F(DialupTest, DialCutsTextsAtTheirWidth) {
    const std::string long_entry(300, 'e');
    // The text is 255 + 2 = 257 bytes. A cut at 256 would keep half of the last character, so the
    // whole character goes and 255 bytes remain.
    const std::string user = std::string(255, 'u') + "\xC3\xA9";  // é would straddle byte 256
    const std::string password(300, 'p');
    // The phone book holds the name at exactly 256 bytes, so the dial succeeds only if the entry
    // is cut at that width.
    service_.Edit([&](FakeState& s) { s.Entries = {long_entry.substr(0, 256)}; });
    auto dialup = module_.Make(0);
    EXPECT_EQ(dialup->Dial(long_entry.c_str(), user.c_str(), password.c_str()), 0);
    FakeState s = service_.Read();
    EXPECT_EQ(s.LastEntry, long_entry.substr(0, 256));
    EXPECT_EQ(s.LastUser, std::string(255, 'u'));
    EXPECT_EQ(s.LastPassword, password.substr(0, 256));
}

TEST_F(DialupTest, IsOnlineGrowsItsBufferAtMostOnce) {
    struct Case {
        int up;
        int enums;
    };
    // No line or one line fits the first buffer and takes one call. Three lines do not fit, so a
    // second call follows with a larger buffer.
    for (Case c : {Case{0, 1}, Case{1, 1}, Case{3, 2}}) {
        SCOPED_TRACE(c.up);
        service_.Write(FakeState());
        Connections(c.up);
        auto dialup = module_.Make(0);
        EXPECT_EQ(dialup->IsOnline(), c.up);
        EXPECT_EQ(service_.Read().ConnectionEnums, c.enums);
    }
}

TEST_F(DialupTest, PhoneBookHandsOutPackedRecords) {
    const std::vector<std::string> names = {"Work", "Home", "Office ISP", "Mobile", "Backup line"};
    service_.Edit([&](FakeState& s) { s.Entries = names; });
    auto dialup = module_.Make(0);
    RASENTRYNAME* list = nullptr;
    uint32_t count = 99;
    dialup->PhoneBook(&list, &count);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(count, 5u);
    const char* bytes = reinterpret_cast<const char*>(list);
    for (size_t i = 0; i < names.size(); ++i) {
        uint32_t size = 0;
        // The size and name are read at fixed byte offsets instead of through the struct, so the
        // test also pins the layout that callers rely on.
        std::memcpy(&size, bytes + 264 * i, 4);
        EXPECT_EQ(size, 264u);
        EXPECT_STREQ(bytes + 264 * i + 4, names[i].c_str());
    }
    dialup->FreePhoneBook(list);
    // Five records do not fit the first attempt, so the service is asked twice. The empty book
    // below needs only one call.
    EXPECT_EQ(service_.Read().EntryEnums, 2);
}

TEST_F(DialupTest, EmptyPhoneBookStillHandsOutOneRecord) {
    auto dialup = module_.Make(0);
    RASENTRYNAME* list = nullptr;
    uint32_t count = 99;
    dialup->PhoneBook(&list, &count);
    // The count is 0 but the list is not null, so a caller must free it without looking at the
    // count.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list->dwSize, 264u);
    EXPECT_STREQ(list->szEntryName, "");
    dialup->FreePhoneBook(list);
    EXPECT_EQ(service_.Read().EntryEnums, 1);
}

TEST_F(DialupTest, ServiceThatCannotEnumerateGivesNothing) {
    // With its state file gone the fake cannot answer at all, which differs from an empty phone
    // book: here the list comes back null.
    std::filesystem::remove(service_.StatePath());
    auto dialup = module_.Make(0);
    RASENTRYNAME* list = reinterpret_cast<RASENTRYNAME*>(&list);
    uint32_t count = 99;
    dialup->PhoneBook(&list, &count);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(dialup->IsOnline(), 0);
    EXPECT_EQ(dialup->GoOnline("Work", "me", "pw"), 0);
}

TEST_F(DialupTest, DestroyedObjectLeavesItsLineUp) {
    service_.Edit([](FakeState& s) { s.Entries = {"Work"}; });
    {
        // The first object is destroyed at the end of this scope without GoOffline, and that must
        // not touch the line.
        auto first = module_.Make(0);
        EXPECT_EQ(first->GoOnline("Work", "me", "pw"), 1);
    }
    FakeState s = service_.Read();
    EXPECT_EQ(s.Dials, 1);
    EXPECT_EQ(s.HangUps, 0);
    EXPECT_EQ(UpEntries(s), std::vector<std::string>{"Work"});

    auto second = module_.Make(0);
    EXPECT_EQ(second->IsOnline(), 1);
    // The 1 is the count of lines already up. The dial counter below stays at 1, so nothing was
    // dialled again.
    EXPECT_EQ(second->GoOnline("Work", "me", "pw"), 1);
    // It did not dial this line, so it does not hang it up.
    EXPECT_EQ(second->GoOffline(), 1);
    s = service_.Read();
    EXPECT_EQ(s.Dials, 1);
    EXPECT_EQ(s.HangUps, 0);
    EXPECT_EQ(UpEntries(s), std::vector<std::string>{"Work"});
}

TEST_F(DialupTest, GoOfflineHangsUpOnlyItsOwnLineAndWaitsForTheTearDown) {
    service_.Edit([](FakeState& s) {
        s.Entries = {"Work"};
        s.TeardownPolls = 3;
    });
    auto dialup = module_.Make(0);
    ASSERT_EQ(dialup->GoOnline("Work", "me", "pw"), 1);
    // This line must come after GoOnline. Had it been up before, GoOnline would have counted it
    // and not dialled, leaving no line of its own to hang up.
    Connections(1);  // someone else's line, up after ours

    EXPECT_EQ(dialup->GoOffline(), 1);
    FakeState s = service_.Read();
    EXPECT_EQ(s.HangUps, 1);
    EXPECT_EQ(s.StatusPolls, 4);  // three while closing, the fourth finds it gone
    EXPECT_EQ(s.Sleeps, 3);
    // Three pauses of 10 ms each make 30 ms.
    EXPECT_EQ(s.ClockMs, 30);
    EXPECT_EQ(UpEntries(s), std::vector<std::string>{"Other 0"});
    EXPECT_EQ(s.Connections.size(), 1u);

    // Nothing left to hang up.
    EXPECT_EQ(dialup->GoOffline(), 1);
    EXPECT_EQ(service_.Read().HangUps, 1);
}

TEST_F(DialupTest, GoOfflineGivesUpOnATearDownThatNeverEnds) {
    service_.Edit([](FakeState& s) {
        s.Entries = {"Work"};
        // A negative count means that the closing line never disappears.
        s.TeardownPolls = -1;
        s.SleepScale = 100;  // each 10 ms pause passes a second
    });
    auto dialup = module_.Make(0);
    ASSERT_EQ(dialup->GoOnline("Work", "me", "pw"), 1);
    EXPECT_EQ(dialup->GoOffline(), 1);
    FakeState s = service_.Read();
    // Each pause counts as 10 ms x 100 = 1000 ms, so 30 pauses reach the limit of 30000 ms. A
    // query precedes each pause and one more follows the last, which makes 31.
    EXPECT_EQ(s.ClockMs, 30000);
    EXPECT_EQ(s.Sleeps, 30);
    EXPECT_EQ(s.StatusPolls, 31);
    EXPECT_EQ(s.Connections.size(), 1u);  // still closing, given up on

    EXPECT_EQ(dialup->GoOffline(), 1);
    // Giving up also forgets the handle, so the second GoOffline does not hang up again.
    EXPECT_EQ(service_.Read().HangUps, 1);
}

std::vector<std::string> TraceLines(const std::string& text) {
    std::vector<std::string> names;
    const std::regex line(R"(>>>Enter: <([A-Za-z:~]+)> File: dialup\.cpp Line: [0-9]+)");
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(l, m, line)) << l;
        // A match holds the whole line and the one group, so its size is 2. After a failed match
        // it is empty, and the line is reported but adds no name.
        if (m.size() == 2)
            names.push_back(m[1]);
    }
    return names;
}

TEST_F(DialupTest, TraceGoesToStandardErrorOnlyWhenAskedFor) {
    service_.Edit([](FakeState& s) { s.Entries = {"Work"}; });

    testing::internal::CaptureStderr();
    // The temporary object dies at the end of this statement, so its destructor also runs inside
    // the capture.
    module_.Make(0)->IsOnline();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    setenv("VELLUMO_TRACE", "1", 1);
    // The module is already loaded by now, so tracing has to follow the variable without a reload.
    testing::internal::CaptureStderr();
    {
        auto dialup = module_.Make(0);
        dialup->GoOnline("Work", "me", "pw");
    }
    std::string text = testing::internal::GetCapturedStderr();
    // The order shows that GoOnline looks for existing lines before it dials. The destructor's
    // entry is there because the scope above ends before the text is read.
    EXPECT_EQ(TraceLines(text),
              (std::vector<std::string>{"Dialup::createDialup", "Dialup::Init", "Dialup::GoOnline",
                                        "Dialup::IsOnline", "Dialup::Dial", "Dialup::~Dialup"}));
}

}  // namespace

namespace {

// The module the program loads knows no fake service, whatever a test
// process says: only NetworkManager stands behind it.
TEST(ProgramModuleTest, ListensToNoTestServiceSelection) {
    FakeService service;
    // Two entries are on offer, so a module that did listen to the fake would report a count of 2.
    service.Edit([](FakeState& s) { s.Entries = {"Work", "Home"}; });
    // NetworkManager's nmcli is not found here.
    ScopedEnv path("PATH", service.Home().Root().string());
    DialupModule module(PROGRAM_MODULE);
    ASSERT_TRUE(module.Loaded());
    auto dialup = module.Make(0);
    RASENTRYNAME* list = nullptr;
    uint32_t count = 99;
    dialup->PhoneBook(&list, &count);
    EXPECT_EQ(count, 0u);
    // Null and an empty list are both accepted here, and only a list that was handed out is freed.
    if (list)
        dialup->FreePhoneBook(list);
    EXPECT_EQ(service.Read().EntryEnums, 0);
}

}  // namespace
