// The binding: when it loads the library, where from, and what it answers
// without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/dialup_binding.h"
#include "tests/dialup/dialup_test_support.h"

namespace fs = std::filesystem;
using platform::ras::FakeState;

namespace {

// The link names the running test binary, so the folder does not depend on the working directory.
fs::path ProgramFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The framework builds a new fixture for each test, so each one starts with zeroed service
// counters and two phone book entries.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A path left over from the caller's environment would steer bindings that are built
        // without an explicit path.
        unsetenv(kDialupLibraryVariable);
        service_.Edit([](FakeState& s) { s.Entries = {"Work", "Home"}; });
    }
    void TearDown() override { unsetenv(kDialupLibraryVariable); }

    // The stored settings, which the binding loads as its own.
    void Store(int32_t direct) {
        Settings stored;
        stored.SetDIALUPDirectConnection(direct);
        stored.Save();
    }

    // A record as the callers hand one in.
    static Settings Record(int32_t direct) {
        Settings record;
        record.SetDIALUPDirectConnection(direct);
        return record;
    }

    // A copy of the library under a fresh name, so that whether it is loaded
    // can be told apart from every other test.
    fs::path CopyOfLibrary(const std::string& folder) {
        // The copy is a separate file, so the loader treats it as a different library from
        // DIALUP_MODULE even though the contents are the same.
        fs::path copy = service_.Home().Root() / folder / kDialupLibraryName;
        fs::create_directories(copy.parent_path());
        fs::copy_file(DIALUP_MODULE, copy);
        return copy;
    }

    FakeService service_;
};

TEST_F(BindingTest, DirectConnectionNeverLoadsTheLibrary) {
    Store(1);
    const fs::path copy = CopyOfLibrary("lib");
    // One path holds a working library and the other holds nothing. The answers must match, since
    // neither path may be opened.
    for (const fs::path& path : {copy, fs::path("/nonexistent/libdialup.so")}) {
        SCOPED_TRACE(path);
        Settings record = Record(1);
        DialupBinding binding(&record, path.string());
        EXPECT_EQ(binding.GoOnline(1, "Work", "me", "pw"), 1);
        // The flag passed here is 0, yet the answer is 1. Without an object the same call gives 0
        // when direct is off, so here the setting decides.
        EXPECT_EQ(binding.GoOnline(0, "Work", "me", "pw"), 1);
        EXPECT_EQ(binding.IsOnlineOrDirect(), 1);
        EXPECT_EQ(binding.GoOfflineIfAllowed(), 1);
        EXPECT_FALSE(binding.HasObject());
        EXPECT_FALSE(IsLoaded(copy));
    }
    FakeState s = service_.Read();
    // Not even the check for an installed service is made while direct is on.
    EXPECT_EQ(s.InstalledChecks, 0);
    EXPECT_EQ(s.Dials, 0);
    EXPECT_EQ(s.ConnectionEnums, 0);
}

// What a binding without an object answers, for every reason it has none.
void ExpectNoObjectAnswers(DialupBinding& binding) {
    EXPECT_EQ(binding.HasPhoneBookEntries(), 0);
    EXPECT_EQ(binding.GoOnline(0, "Work", "me", "pw"), 0);
    EXPECT_EQ(binding.GoOnline(1, "Work", "me", "pw"), 1);
    EXPECT_EQ(binding.IsOnlineOrDirect(), 0);
    EXPECT_EQ(binding.GoOfflineIfAllowed(), 1);
    // The list starts as a non-null junk pointer and the count as 7, so null and 0 afterwards
    // prove that PhoneBook writes both outputs even with no object behind it.
    RASENTRYNAME* list = reinterpret_cast<RASENTRYNAME*>(&list);
    uint32_t count = 7;
    binding.PhoneBook(&list, &count);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(binding.HasObject());
}

TEST_F(BindingTest, WithoutTheServiceTheLibraryIsNotLoaded) {
    Store(0);
    // The library copy is intact, so only the answer about the service can keep it from being
    // loaded.
    service_.Edit([](FakeState& s) { s.Installed = false; });
    const fs::path copy = CopyOfLibrary("lib");
    Settings record = Record(0);
    DialupBinding binding(&record, copy.string());
    ExpectNoObjectAnswers(binding);
    EXPECT_FALSE(IsLoaded(copy));
    FakeState s = service_.Read();
    // At least one check is required, but the exact number is left open because several calls may
    // each ask again.
    EXPECT_GE(s.InstalledChecks, 1);
    EXPECT_EQ(s.Dials + s.EntryEnums + s.ConnectionEnums, 0);
}

TEST_F(BindingTest, BrokenOrMissingLibraryGivesNoObject) {
    Store(0);
    // Three ways to fail: no file at all, a library that lacks the expected factory name, and a
    // factory that returns null. All must answer like a missing service.
    for (const char* path : {"/nonexistent/libdialup.so", NOEXPORT_MODULE, NULLFACTORY_MODULE}) {
        SCOPED_TRACE(path);
        Settings record = Record(0);
        DialupBinding binding(&record, path);
        ExpectNoObjectAnswers(binding);
        // Loaded and given up again at once.
        EXPECT_FALSE(IsLoaded(path));
    }
    EXPECT_EQ(service_.Read().Dials, 0);
}

TEST_F(BindingTest, WithoutARecordThereIsNeverAnObject) {
    Store(0);
    DialupBinding binding;
    ExpectNoObjectAnswers(binding);
    // The path is good here, so the null record alone prevents the object. The zero count below
    // shows that the service is not asked first.
    DialupBinding from_null(nullptr, DIALUP_MODULE);
    ExpectNoObjectAnswers(from_null);
    EXPECT_EQ(service_.Read().InstalledChecks, 0);
}

TEST_F(BindingTest, FindsTheLibraryInTheProgramFolder) {
    Store(0);
    const fs::path beside = ProgramFolder() / kDialupLibraryName;
    // Without the library beside the test binary the checks below would fail for a reason that has
    // nothing to do with the binding.
    ASSERT_TRUE(fs::exists(beside));
    {
        // The inner scope destroys the binding, which must release the library before the last
        // check.
        Settings record = Record(0);
        DialupBinding binding(&record);
        EXPECT_EQ(binding.HasPhoneBookEntries(), 1);
        EXPECT_TRUE(binding.HasObject());
        EXPECT_TRUE(IsLoaded(beside));
    }
    EXPECT_FALSE(IsLoaded(beside));
}

TEST_F(BindingTest, FindsTheLibraryNamedByTheEnvironment) {
    Store(0);
    const fs::path installed = CopyOfLibrary("opt/vellumo/lib");
    setenv(kDialupLibraryVariable, installed.c_str(), 1);
    // With a line up, the answer 1 can only come through a loaded library, as a binding without an
    // object gives 0.
    service_.Edit([](FakeState& s) { s.AddConnection("Home"); });
    {
        Settings record = Record(0);
        DialupBinding binding(&record);
        EXPECT_EQ(binding.IsOnlineOrDirect(), 1);
        EXPECT_TRUE(IsLoaded(installed));
        EXPECT_FALSE(IsLoaded(ProgramFolder() / kDialupLibraryName));
    }
    EXPECT_FALSE(IsLoaded(installed));
}

TEST_F(BindingTest, PhoneBookComesFromTheLibrary) {
    Store(0);
    Settings record = Record(1);  // the wizard lists entries even while direct is on
    DialupBinding binding(&record, DIALUP_MODULE);
    ASSERT_EQ(binding.HasPhoneBookEntries(), 1);
    RASENTRYNAME* list = nullptr;
    uint32_t count = 0;
    binding.PhoneBook(&list, &count);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(count, 2u);
    const char* bytes = reinterpret_cast<const char*>(list);
    // A record is 264 bytes and its first 4 hold the size. The first name is therefore at 4 and
    // the second at 264 + 4 = 268.
    EXPECT_STREQ(bytes + 4, "Work");
    EXPECT_STREQ(bytes + 264 + 4, "Home");
    binding.FreePhoneBook(list);

    service_.Edit([](FakeState& s) { s.Entries.clear(); });
    DialupBinding empty(&record, DIALUP_MODULE);
    EXPECT_EQ(empty.HasPhoneBookEntries(), 0);
}

TEST_F(BindingTest, SecondCheckFindsTheLineTheFirstDialled) {
    Store(0);
    // Each pass destroys its binding before the next one starts, so the second can learn of the
    // line only from the service. One dial and no hang-up show that the line outlives the object
    // that dialled it.
    for (int check = 0; check < 2; ++check) {
        Settings record;  // freshly loaded, as the check cycle makes it
        DialupBinding binding(&record, DIALUP_MODULE);
        EXPECT_EQ(binding.GoOnline(record.GetDIALUPDirectConnection(), "Work", "me", "pw"), 1);
    }
    FakeState s = service_.Read();
    EXPECT_EQ(s.Dials, 1);
    EXPECT_EQ(s.HangUps, 0);
    ASSERT_EQ(s.Connections.size(), 1u);
    EXPECT_EQ(s.Connections[0].Entry, "Work");

    Settings record;
    DialupBinding timer(&record, DIALUP_MODULE);
    EXPECT_EQ(timer.IsOnlineOrDirect(), 1);
}

TEST_F(BindingTest, InitTakesTheDirectFlagOfTheRecordHandedIn) {
    struct Case {
        int32_t stored;
        int32_t handed_in;
        int dials;
    };
    // GoOnline returns 1 in both cases, so the dial count tells them apart. Stored 1 with 0 handed
    // in dials once, while stored 0 with 1 handed in does not dial.
    for (Case c : {Case{1, 0, 1}, Case{0, 1, 0}}) {
        SCOPED_TRACE(c.stored);
        // Both cases share one state file. A line left by the first would be found by the second
        // and hide whether it dials.
        service_.Edit([](FakeState& s) {
            s.Connections.clear();
            s.Dials = 0;
        });
        Store(c.stored);
        Settings record = Record(c.handed_in);
        DialupBinding binding(&record, DIALUP_MODULE);
        EXPECT_EQ(binding.GoOnline(0, "Work", "me", "pw"), 1);
        EXPECT_EQ(service_.Read().Dials, c.dials);
    }
}

TEST_F(BindingTest, GoOfflineIfAllowedHangsUpOnlyWhatItDialled) {
    struct Case {
        const char* name;
        int32_t stored_direct;
        bool line_up_before;
        int hangups;
        size_t lines_after;
    };
    // In the last case the record's 0 lets GoOnline dial, but the stored 1 keeps
    // GoOfflineIfAllowed from hanging up, so the line stays.
    const Case cases[] = {
        {"dialled here", 0, false, 1, 0},
        {"found up", 0, true, 0, 1},
        {"direct setting on", 1, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_.Edit([&](FakeState& s) {
            s.Connections.clear();
            s.HangUps = 0;
            if (c.line_up_before)
                s.AddConnection("Home");
        });
        Store(c.stored_direct);
        Settings record = Record(0);
        DialupBinding binding(&record, DIALUP_MODULE);
        ASSERT_NE(binding.GoOnline(0, "Work", "me", "pw"), 0);
        EXPECT_EQ(binding.GoOfflineIfAllowed(), 1);
        FakeState s = service_.Read();
        EXPECT_EQ(s.HangUps, c.hangups);
        EXPECT_EQ(s.Connections.size(), c.lines_after);
    }
}

}  // namespace
