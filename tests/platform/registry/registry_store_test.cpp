/*
 * Exercises the registry as it lies on disk, with a temporary home for each test so that the real
 * settings are not touched. Changes go through calls that read the store's file, alter the tree
 * and put a new file in place by a rename, and the tests look at the result both through the
 * reading calls and in the file's bytes. A store that cannot be read whole is named as a problem,
 * read as far as possible and refused for writing. The last tests cover leftovers of dead writers
 * and two processes writing at once.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry/registry.h"
#include "platform/registry/registry_format.h"
#include "tests/platform/registry/hostile.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_util.h"

using namespace platform;

namespace {

// The hook is told only the step, so the count has to live outside the counter object.
int g_renames = 0;
void CountRenames(registry_testing::WriteStep step) {
    if (step == registry_testing::WriteStep::Renamed)
        ++g_renames;
}

// Counts the store rewrites made while it lives.
class RenameCounter {
public:
    // Starts from zero so that an earlier counter's renames do not show. Count and hook are shared
    // by the whole process, so only one counter may live at a time.
    RenameCounter() {
        g_renames = 0;
        registry_testing::SetWriteStepHook(CountRenames);
    }
    // Takes the hook out even when a failed assertion leaves the test early, or later tests would
    // go on counting.
    ~RenameCounter() { registry_testing::SetWriteStepHook(nullptr); }
    int count() const { return g_renames; }
};

// Restores one environment variable at the end of a test.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        // The value is copied because the pointer from getenv may no longer hold after setenv
        // changes the variable.
        if (const char* v = std::getenv(name)) {
            had_ = true;
            value_ = v;
        }
    }
    ~EnvGuard() {
        // A variable that was set but empty is put back as empty, and one that was not set is
        // removed again. Code that reads the environment can tell the two apart.
        if (had_)
            setenv(name_, value_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard, as a string literal does.
    const char* name_;
    bool had_ = false;
    std::string value_;
};

}  // namespace

// The same key and value name is written under both roots with different data, so a file shared by
// the two would show at once.
TEST(RegistryStore, EachRootHasItsOwnFileUnderTheConfigHome) {
    TempHome home;
    EXPECT_EQ(RegistryStorePath(HKEY_LOCAL_MACHINE), home.Config() / "vellumo" / "machine.reg");
    EXPECT_EQ(RegistryStorePath(HKEY_CURRENT_USER), home.Config() / "vellumo" / "user.reg");

    ASSERT_TRUE(RegistrySetString(HKEY_CURRENT_USER, "K", "who", "user"));
    ASSERT_TRUE(RegistrySetString(HKEY_LOCAL_MACHINE, "K", "who", "machine"));
    RegistryKey user, machine;
    ASSERT_TRUE(user.Open(HKEY_CURRENT_USER, "K"));
    ASSERT_TRUE(machine.Open(HKEY_LOCAL_MACHINE, "K"));
    std::string a, b;
    EXPECT_TRUE(user.GetString("who", a));
    EXPECT_TRUE(machine.GetString("WHO", b));
    EXPECT_EQ(a, "user");
    EXPECT_EQ(b, "machine");
}

TEST(RegistryStore, WithoutAnAbsoluteXdgConfigHomeTheHomeConfigFolderServes) {
    TempHome home;
    // Made before HOME is changed, since the guard remembers the value it finds when it is
    // constructed.
    EnvGuard keep_home("HOME");
    setenv("HOME", home.Root().c_str(), 1);
    const std::filesystem::path fallback = home.Root() / ".config" / "vellumo" / "machine.reg";
    // An empty or a relative XDG_CONFIG_HOME counts as not set, so the three settings tried here
    // must lead to the same path.
    for (const char* xdg : {"", "relative/dir"}) {
        setenv("XDG_CONFIG_HOME", xdg, 1);
        EXPECT_EQ(RegistryStorePath(HKEY_LOCAL_MACHINE), fallback);
    }
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegistryStorePath(HKEY_LOCAL_MACHINE), fallback);
}

TEST(RegistryStore, HostileContentRoundTripsThroughTheFile) {
    TempHome home;
    const RegistryTree tree = HostileTree();
    // Replaces the whole tree inside the update, so the root value and the key without values go
    // through the file too.
    ASSERT_TRUE(UpdateRegistry(HKEY_CURRENT_USER, [&](RegistryTree& t) { t = tree; }));
    EXPECT_EQ(ReadRegistry(HKEY_CURRENT_USER), tree);

    RegistryKey key;
    // Opens with the other separator and other letter case than the key was made with.
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, "kéy [1]/WITH=EQ/Tab\tKey"));
    EXPECT_EQ(key.Values(), tree.Values("Kéy [1]\\with=eq\\tab\tkey"));
}

TEST(RegistryStore, ReadingNeverCreatesAnything) {
    TempHome home;
    RegistryKey key;
    EXPECT_FALSE(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvath\\Vellumo"));
    EXPECT_FALSE(key.IsOpen());
    // A key that failed to open answers lookups with nothing, so a caller may ask without testing
    // IsOpen first.
    EXPECT_EQ(key.FindValue("x"), nullptr);
    EXPECT_EQ(ReadRegistry(HKEY_LOCAL_MACHINE), RegistryTree());
    // Not even the folder may appear: a program that only looks must leave a fresh home as it was.
    EXPECT_FALSE(std::filesystem::exists(home.Config() / "vellumo"));
}

TEST(RegistryStore, OpenForReadingNeedsTheKeyOpenCreatingMakesIt) {
    TempHome home;
    RegistryKey key;
    EXPECT_FALSE(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvath"));
    ASSERT_TRUE(RegistryCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvath\\Vellumo"));
    // Making the deeper key also made its parents, which can then be opened by themselves.
    EXPECT_TRUE(key.Open(HKEY_LOCAL_MACHINE, "software\\korvath"));
    EXPECT_EQ(key.Subkeys(), std::vector<std::string>{"Vellumo"});
    EXPECT_TRUE(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE/Korvath/Vellumo"));
    EXPECT_TRUE(key.Values().empty());
}

TEST(RegistryStore, SingleChangesAndDeletes) {
    TempHome home;
    const char* k = "SOFTWARE\\Korvath\\Vellumo";
    ASSERT_TRUE(RegistrySetString(HKEY_LOCAL_MACHINE, k, "POPServer", "pop.example"));
    ASSERT_TRUE(RegistrySetNumber(HKEY_LOCAL_MACHINE, k, "POPPort", 995));
    ASSERT_TRUE(RegistrySetBytes(HKEY_LOCAL_MACHINE, k, "Blob", std::string("\0\1", 2)));
    ASSERT_TRUE(RegistrySetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other", "keep", "1"));

    // Deleting finds the name in any letter case and tells whether there was something to delete,
    // so the same call made again is false.
    EXPECT_TRUE(RegistryDeleteValue(HKEY_LOCAL_MACHINE, k, "popserver"));
    EXPECT_FALSE(RegistryDeleteValue(HKEY_LOCAL_MACHINE, k, "POPServer"));
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, k));
    uint32_t port = 0;
    EXPECT_TRUE(key.GetNumber("POPPORT", port));
    EXPECT_EQ(port, 995u);
    EXPECT_EQ(key.FindValue("POPServer"), nullptr);

    // The key goes with all that is under it, while its sibling Other must stay.
    EXPECT_TRUE(RegistryDeleteKeyTree(HKEY_LOCAL_MACHINE, "Software\\Korvath"));
    EXPECT_FALSE(RegistryDeleteKeyTree(HKEY_LOCAL_MACHINE, "Software\\Korvath"));
    EXPECT_FALSE(key.Open(HKEY_LOCAL_MACHINE, k));
    EXPECT_TRUE(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other"));
}

// Counts renames, since each rewrite of the store ends in one. Forty values set in one update make
// 1 rename. Setting V7 to 7 finds v7 already holding 7, so the tree is unchanged and the count
// stays at 1 although the call succeeds.
TEST(RegistryStore, ABatchIsOneRewriteAndNoChangeIsNone) {
    TempHome home;
    RenameCounter renames;
    ASSERT_TRUE(UpdateRegistry(HKEY_LOCAL_MACHINE, [](RegistryTree& t) {
        for (int i = 0; i < 40; ++i)
            t.SetNumber("K", "v" + std::to_string(i), static_cast<uint32_t>(i));
    }));
    EXPECT_EQ(renames.count(), 1);
    ASSERT_TRUE(UpdateRegistry(HKEY_LOCAL_MACHINE, [](RegistryTree& t) { t.SetNumber("K", "V7", 7); }));
    EXPECT_EQ(renames.count(), 1);
    EXPECT_EQ(ReadRegistry(HKEY_LOCAL_MACHINE).Values("K").size(), 40u);
}

TEST(RegistryStore, FilesArePrivate) {
    TempHome home;
    ASSERT_TRUE(RegistrySetString(HKEY_LOCAL_MACHINE, "K", "secret-ish", "x"));
    struct stat st;
    ASSERT_EQ(stat(RegistryStorePath(HKEY_LOCAL_MACHINE).c_str(), &st), 0);
    // The mask leaves the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((home.Config() / "vellumo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RegistryStore, ADamagedStoreIsReadAsFarAsItGoesNamedAndKept) {
    TempHome home;
    const auto path = RegistryStorePath(HKEY_LOCAL_MACHINE);
    // The length is given because of the NUL in the third line. Of the 49 bytes the lines good and
    // port can be read, while the junk line, the bad escape and the last line, cut before its
    // newline, are lost.
    const std::string damaged("[K]\ns good=1\n\xff\x00junk\ns bad=\\q\nn port=110\ns cut=hal", 49);
    WriteFileBytes(path, damaged);
    std::string problem;
    RegistryTree t = ReadRegistry(HKEY_LOCAL_MACHINE, &problem);
    std::string text;
    uint32_t port = 0;
    EXPECT_TRUE(t.GetString("K", "good", text));
    EXPECT_TRUE(t.GetNumber("K", "port", port));
    EXPECT_EQ(t.Values("K").size(), 2u);
    EXPECT_EQ(problem, "settings store " + path.string() + " is damaged (cut or changed outside Vellumo)");

    // Rewriting it would make the part that was read stand for the whole.
    EXPECT_FALSE(RegistrySetString(HKEY_LOCAL_MACHINE, "K", "new", "2"));
    // The refused write must leave the damaged bytes as they are, for they may be all that is left
    // of the settings.
    EXPECT_EQ(ReadFileBytes(path), damaged);

    // Once the user has moved it aside, the store starts afresh.
    std::filesystem::rename(path, path.string() + ".damaged");
    // A store that is not there is no problem, unlike one that is there but empty.
    EXPECT_EQ(RegistryProblem(HKEY_LOCAL_MACHINE), "");
    ASSERT_TRUE(RegistrySetString(HKEY_LOCAL_MACHINE, "K", "new", "2"));
    EXPECT_EQ(RegistryProblem(HKEY_LOCAL_MACHINE), "");
}

namespace {

// A store with a value in front and one at the end, as a real one has.
std::string WrittenStore() {
    RegistryTree t;
    t.SetString("SOFTWARE\\Korvath\\Vellumo", "POPServer", "pop.example");
    for (int i = 0; i < 20; ++i)
        t.SetString("SOFTWARE\\Korvath\\Vellumo", "FilterPrint" + std::to_string(i), "From\tis\tx");
    // Set last so that it makes the last line of the text: cases below cut off just this line or
    // change its digit.
    t.SetNumber("SOFTWARE\\Korvath\\Vellumo", "DeleteOffServer", 2);
    return FormatRegistry(t);
}

// What the writer before the check line left.
const char kOldStore[] =
    "# Vellumo registry store, format 1\n"
    "[SOFTWARE]\n"
    "[SOFTWARE/Korvath]\n"
    "[SOFTWARE/Korvath/Vellumo]\n"
    "s POPServer=pop.example\n"
    "n DeleteOffServer=2\n";

// make puts something at the store's path, whose folder exists by then. problem is the expected
// message without its front part, which names the temporary path and so is known only when the
// test runs.
struct StoreCase {
    const char* what;
    std::function<void(const std::filesystem::path& store)> make;
    const char* problem;  // after the file's name; empty when the store is fine
};
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.what; }

class StoreState : public testing::TestWithParam<StoreCase> {};

}  // namespace

// Puts one state of the file through each way of asking for the problem, then tries a write. The
// write must succeed exactly when there is no problem to tell.
TEST_P(StoreState, IsNamedWhenItCannotBeReadWholeAndThenNeverOverwritten) {
    TempHome home;
    const StoreCase& c = GetParam();
    const auto path = RegistryStorePath(HKEY_LOCAL_MACHINE);
    std::filesystem::create_directories(path.parent_path());
    c.make(path);
    std::error_code ec;
    // The error code form keeps the link to itself from throwing. What is not a regular file is
    // never opened here, since reading a fifo without a writer would wait for ever.
    const std::string before = std::filesystem::is_regular_file(path, ec) ? ReadFileBytes(path) : "";
    const std::string expected = *c.problem ? "settings store " + path.string() + " " + c.problem : "";

    EXPECT_EQ(RegistryProblem(HKEY_LOCAL_MACHINE), expected);
    // Starts with old text to show that reading a fine store clears it.
    std::string problem = "stale";
    ReadRegistry(HKEY_LOCAL_MACHINE, &problem);
    EXPECT_EQ(problem, expected);
    RegistryKey key;
    // The result is not checked, as a missing store has no such key. Only the problem that opening
    // leaves behind counts here.
    key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvath\\Vellumo");
    EXPECT_EQ(key.Problem(), expected);

    const bool fine = expected.empty();
    // Taken before the write, so that below it stands for the old content.
    RegistryTree read = ReadRegistry(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RegistrySetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korvath\\Vellumo", "RealName", "x"), fine);
    if (!fine) {
        if (!before.empty()) {
            EXPECT_EQ(ReadFileBytes(path), before);
        }
        return;
    }
    // A store that is fine is read whole, and a write keeps all of it (and
    // gives an old one the check line).
    if (!before.empty()) {
        uint32_t rule = 0;
        std::string server;
        EXPECT_TRUE(read.GetNumber("SOFTWARE\\Korvath\\Vellumo", "DeleteOffServer", rule));
        EXPECT_EQ(rule, 2u);
        EXPECT_TRUE(read.GetString("SOFTWARE\\Korvath\\Vellumo", "POPServer", server));
    }
    // Makes the same change on the tree read before, so equality shows that the write added
    // RealName and lost or altered nothing else.
    read.SetString("SOFTWARE\\Korvath\\Vellumo", "RealName", "x");
    EXPECT_EQ(ReadRegistry(HKEY_LOCAL_MACHINE), read);
    EXPECT_EQ(platform::CheckRegistryText(ReadFileBytes(path)), platform::RegistryCheck::Intact);
}

// Each way of failing has its own wording. The old store cut inside a line ends in "n
// DeleteOffServe": sizeof counts the closing NUL, so 5 less drops four characters. Without a check
// line, only that broken line gives it away. The fifo must be recognised without waiting for a
// writer, and the link names its own file, so following it never ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreState,
    testing::Values(
        StoreCase{"missing", [](const auto&) {}, ""},
        StoreCase{"written", [](const auto& p) { WriteFileBytes(p, WrittenStore()); }, ""},
        StoreCase{"old format without the check line", [](const auto& p) { WriteFileBytes(p, kOldStore); }, ""},
        StoreCase{"cut in half",
                  [](const auto& p) {
                      const std::string whole = WrittenStore();
                      WriteFileBytes(p, whole.substr(0, whole.size() / 2));
                  },
                  "is damaged (cut or changed outside Vellumo)"},
        StoreCase{"cut at a line end",
                  [](const auto& p) {
                      const std::string whole = WrittenStore();
                      // The search starts before the final newline and so finds the one that ends
                      // the line before last. Every line left is whole and would parse, so only
                      // the check line can show that one is gone.
                      WriteFileBytes(p, whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1));
                  },
                  "is damaged (cut or changed outside Vellumo)"},
        StoreCase{"one byte flipped",
                  [](const auto& p) {
                      std::string text = WrittenStore();
                      // The last byte but one is the digit: 2 is 0x32, and with its lowest bit
                      // changed it is 0x33, a 3. The line stays well formed, so parsing alone
                      // would accept the wrong number.
                      text[text.size() - 2] ^= 0x01;  // DeleteOffServer=2 reads 3
                      WriteFileBytes(p, text);
                  },
                  "is damaged (cut or changed outside Vellumo)"},
        StoreCase{"old format cut inside a line",
                  [](const auto& p) { WriteFileBytes(p, std::string(kOldStore, sizeof kOldStore - 5)); },
                  "is damaged (cut or changed outside Vellumo)"},
        StoreCase{"empty file", [](const auto& p) { WriteFileBytes(p, ""); },
                  "is damaged (cut or changed outside Vellumo)"},
        StoreCase{"a directory in its place", [](const auto& p) { std::filesystem::create_directory(p); },
                  "is a directory"},
        StoreCase{"a fifo in its place", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                  "is not a regular file"},
        StoreCase{"a link to itself", [](const auto& p) { std::filesystem::create_symlink(p.filename(), p); },
                  "cannot be read: Too many levels of symbolic links"}),
    [](const testing::TestParamInfo<StoreCase>& info) { return TestName(info.param.what); });

// Here the folder's own name is taken by a file, so the path below it fails with another error
// than a missing store, and that must not pass for an empty one.
TEST(RegistryStore, AStoreWhoseFolderIsAFileCannotBeRead) {
    TempHome home;
    WriteFileBytes(home.Config() / "vellumo", "not a folder");
    EXPECT_EQ(RegistryProblem(HKEY_CURRENT_USER),
              "settings store " + RegistryStorePath(HKEY_CURRENT_USER).string() + " cannot be read: Not a directory");
    EXPECT_FALSE(RegistrySetString(HKEY_CURRENT_USER, "K", "v", "x"));
}

TEST(RegistryStore, TempFilesLeftByADeadWriterAreSweptByTheNextWrite) {
    TempHome home;
    ASSERT_TRUE(RegistrySetString(HKEY_LOCAL_MACHINE, "K", "v", "1"));
    const auto dir = home.Config() / "vellumo";
    // Both leftovers have the name form of a temp file, but for different roots. A write to the
    // machine store may sweep only its own, because a writer of the user store could still be at
    // work on the other.
    WriteFileBytes(dir / ".machine.reg.tmp-AbC123", "[K]\ns v=half");
    WriteFileBytes(dir / ".user.reg.tmp-AbC123", "not ours to sweep now");
    ASSERT_TRUE(RegistrySetString(HKEY_LOCAL_MACHINE, "K", "v", "2"));
    EXPECT_FALSE(std::filesystem::exists(dir / ".machine.reg.tmp-AbC123"));
    EXPECT_TRUE(std::filesystem::exists(dir / ".user.reg.tmp-AbC123"));
}

TEST(RegistryStore, TwoWriterProcessesLoseNothing) {
    TempHome home;
    constexpr int kRounds = 60;
    // Nothing is ever written to this pipe. A read on it returns when the last write end is
    // closed, which lets both children go at once.
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t kids[2];
    for (int w = 0; w < 2; ++w) {
        kids[w] = fork();
        ASSERT_GE(kids[w], 0);
        if (kids[w] == 0) {
            // The child must close its own copy of the write end, or its read would never see the
            // end of the pipe.
            close(gate[1]);
            char c;
            (void)!read(gate[0], &c, 1);  // both start when the gate closes
            bool ok = true;
            for (int i = 0; i < kRounds; ++i) {
                const std::string name = std::string(1, static_cast<char>('A' + w)) + std::to_string(i);
                ok &= RegistrySetString(HKEY_LOCAL_MACHINE, "Race", name, name + " value");
                // A read-modify-write of a shared counter shows whether
                // another writer's change can slip in between.
                ok &= UpdateRegistry(HKEY_LOCAL_MACHINE, [](RegistryTree& t) {
                    // The first update finds no Count and starts from 0. If reading and writing
                    // were not held together, both processes could read the same n and one step
                    // would be lost.
                    uint32_t n = 0;
                    t.GetNumber("Race", "Count", n);
                    t.SetNumber("Race", "Count", n + 1);
                });
            }
            // Leaves without running destructors or exit handlers, which would act on the home
            // that the parent is still using.
            _exit(ok ? 0 : 1);
        }
    }
    close(gate[0]);
    // Starts the children: from here no write end is open once each of them has closed its own.
    close(gate[1]);
    for (pid_t kid : kids) {
        int status = 0;
        ASSERT_EQ(waitpid(kid, &status, 0), kid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::size_t bad = 9;
    // Parses the file itself, so that a bad line left by the race is counted.
    RegistryTree t = ParseRegistry(ReadFileBytes(RegistryStorePath(HKEY_LOCAL_MACHINE)), &bad);
    EXPECT_EQ(bad, 0u);
    for (int w = 0; w < 2; ++w) {
        for (int i = 0; i < kRounds; ++i) {
            const std::string name = std::string(1, static_cast<char>('A' + w)) + std::to_string(i);
            std::string text;
            EXPECT_TRUE(t.GetString("Race", name, text)) << name;
            EXPECT_EQ(text, name + " value");
        }
    }
    uint32_t count = 0;
    EXPECT_TRUE(t.GetNumber("Race", "Count", count));
    // Two writers of 60 rounds each must give exactly 120; a lower number means that a change was
    // overwritten.
    EXPECT_EQ(count, 2u * kRounds);
}
