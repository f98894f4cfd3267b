/*
 * Exercises the picking of a private temporary folder, the reduction of attachment names and the
 * per-use decode folders, all on the real file system inside a TempHome. TempFolderIn gets a
 * runtime folder and a shared tmp folder: the first choice is vellumo/tmp under the runtime
 * folder, then a folder of the user's own in the shared one, then an empty string for none. The
 * parameterised suites damage one of these places through Spoil::apply and check where the choice
 * falls next, with Look reading modes and owners back. DecodeScope then works below the chosen
 * folder, and SweepDecodeLeftovers must tell folders still in use from abandoned ones.
 */
#include "app/retrieval/temp_folder.h"
#include "tests/support/test_util.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Stands in for another user as owner. The refusal cases mean something only while this differs
// from the effective uid of the test run, and giving a folder to it takes root.
constexpr uid_t kNobody = 65534;

struct Mode {
    bool ok = false;
    bool dir = false;
    bool link = false;
    unsigned perms = 0;
    uid_t uid = 0;
};

// Uses lstat rather than stat, so a symlink reports itself and not the folder it points to. When
// the path can't be read, ok stays false and the other fields keep their zero values, so callers
// check ok first.
Mode Look(const fs::path& p) {
    struct stat st {};
    Mode m;
    if (lstat(p.c_str(), &st) != 0)
        return m;
    m.ok = true;
    m.dir = S_ISDIR(st.st_mode);
    m.link = S_ISLNK(st.st_mode);
    // The mask keeps the setuid, setgid and sticky bits too: a sticky shared folder reads as
    // 01777, not 0777, and a folder with one of these bits set does not equal 0700.
    m.perms = st.st_mode & 07777;
    m.uid = st.st_uid;
    return m;
}

// The chmod is needed because create_directories is subject to the umask and leaves the mode of an
// existing folder alone. Only the last component gets the mode; parents made on the way keep the
// default one, so a case that cares about a parent makes it in a call of its own. A failed ASSERT
// returns from this helper, not from the calling test.
void MakeDir(const fs::path& p, mode_t mode) {
    fs::create_directories(p);
    ASSERT_EQ(chmod(p.c_str(), mode), 0);
}

// The assertion on ok comes first, since a failed Look leaves uid 0, which would match the owner
// when the tests run as root.
void ExpectPrivate(const fs::path& p) {
    Mode m = Look(p);
    ASSERT_TRUE(m.ok) << p;
    EXPECT_TRUE(m.dir && !m.link) << p;
    EXPECT_EQ(m.perms, 0700u) << p;
    EXPECT_EQ(m.uid, geteuid()) << p;
}

// The member home_ is built before the constructor body runs, so Shared() can be used there
// although home_ is declared last.
class TempFolderTest : public ::testing::Test {
protected:
    // World-writable with the sticky bit, the usual mode of a shared tmp folder, so the fallback
    // is tried under realistic conditions.
    TempFolderTest() { MakeDir(Shared(), 01777); }
    fs::path Shared() const { return home_.Root() / "shared"; }
    // The effective uid in the name keeps users of one shared folder apart: uid 1000 gets
    // "vellumo-1000".
    fs::path Fallback() const { return Shared() / ("vellumo-" + std::to_string(geteuid())); }
    fs::path Private() const { return home_.Runtime() / "vellumo" / "tmp"; }
    TempHome home_;
};

TEST_F(TempFolderTest, PrivateFolderUnderTheRuntimeFolder) {
    std::string folder = TempFolder();
    EXPECT_EQ(folder, Private().string());
    ExpectPrivate(Private());
    // A second call finds the same folder and leaves what is in it.
    WriteFileBytes(Private() / "keep.doc", "x");
    EXPECT_EQ(TempFolder(), folder);
    EXPECT_EQ(ReadFileBytes(Private() / "keep.doc"), "x");
}

TEST_F(TempFolderTest, MadePrivateWhateverTheUmask) {
    // This umask strips more than the usual one: 0700 & ~0277 is 0500, so a folder made by mkdir
    // alone would lack write permission for its own user. The test passes only when the mode is
    // set regardless of the umask.
    mode_t old = umask(0277);
    std::string folder = TempFolderIn(home_.Runtime().string(), Shared().string());
    // The umask belongs to the whole process, so it is put back before the checks and before
    // anything else creates files.
    umask(old);
    EXPECT_EQ(folder, Private().string());
    ExpectPrivate(Private());
}

// One way to damage a folder, shared by two suites. SpoiledRuntime hands apply the runtime folder,
// while SpoiledFallback hands it the fallback folder as the first argument; the scratch folder
// comes second in both.
struct Spoil {
    const char* label;
    bool needsRoot;
    // Spoils the runtime side, given the runtime folder and a scratch folder.
    std::function<void(const fs::path& runtime, const fs::path& scratch)> apply;
    // A marker is needed because the empty string is itself a case, RuntimeUnset, and so can't
    // mean "no override".
    std::string runtimeOverride = "-";  // "-" keeps the TempHome runtime folder
};
// GoogleTest finds this by argument-dependent lookup and prints the label; otherwise a failure
// would show the raw bytes of the struct.
void PrintTo(const Spoil& c, std::ostream* os) { *os << c.label; }

class SpoiledRuntime : public TempFolderTest, public ::testing::WithParamInterface<Spoil> {};

TEST_P(SpoiledRuntime, RefusedAndTheOwnFolderInTheSharedTmpIsUsed) {
    const Spoil& s = GetParam();
    if (s.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    // The link cases point here. It belongs to the user with mode 0700, so the target itself gives
    // no cause for refusal and the link has to be noticed. It must still be empty at the end.
    fs::path scratch = home_.Root() / "scratch";
    MakeDir(scratch, 0700);
    s.apply(home_.Runtime(), scratch);
    std::string runtime = s.runtimeOverride == "-" ? home_.Runtime().string() : s.runtimeOverride;

    EXPECT_EQ(TempFolderIn(runtime, Shared().string()), Fallback().string());
    ExpectPrivate(Fallback());
    // Nothing was made through a link or in a folder that is not ours.
    EXPECT_TRUE(fs::is_empty(scratch));
}

// The damage sits at different depths: the runtime folder, vellumo or tmp. Mode 0755 counts as
// damage although it gives others no write access, since the folder has to be exactly 0700. Labels
// become test names, so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpoiledRuntime,
    ::testing::Values(
        Spoil{"TmpIsSymlink", false,
              [](const fs::path& r, const fs::path& s) {
                  // Made with the right mode, so that the link below it is the one thing wrong.
                  MakeDir(r / "vellumo", 0700);
                  fs::create_directory_symlink(s, r / "vellumo" / "tmp");
              }},
        Spoil{"VellumoIsSymlink", false,
              [](const fs::path& r, const fs::path& s) { fs::create_directory_symlink(s, r / "vellumo"); }},
        Spoil{"TmpOpenToOthers", false, [](const fs::path& r, const fs::path&) { MakeDir(r / "vellumo" / "tmp", 0755); }},
        Spoil{"TmpWorldWritable", false, [](const fs::path& r, const fs::path&) { MakeDir(r / "vellumo" / "tmp", 0777); }},
        Spoil{"VellumoWorldWritable", false, [](const fs::path& r, const fs::path&) { MakeDir(r / "vellumo", 0777); }},
        Spoil{"TmpIsAFile", false,
              [](const fs::path& r, const fs::path&) {
                  MakeDir(r / "vellumo", 0700);
                  WriteFileBytes(r / "vellumo" / "tmp", "not a folder");
              }},
        Spoil{"TmpOwnedBySomeoneElse", true,
              [](const fs::path& r, const fs::path&) {
                  MakeDir(r / "vellumo" / "tmp", 0700);
                  // The mode stays 0700 and only the owner changes, which shows that the mode
                  // alone does not get a folder accepted.
                  ASSERT_EQ(chown((r / "vellumo" / "tmp").c_str(), kNobody, kNobody), 0);
              }},
        Spoil{"RuntimeOwnedBySomeoneElse", true,
              [](const fs::path& r, const fs::path&) { ASSERT_EQ(chown(r.c_str(), kNobody, kNobody), 0); }},
        Spoil{"RuntimeWorldWritable", false, [](const fs::path& r, const fs::path&) { ASSERT_EQ(chmod(r.c_str(), 0777), 0); }},
        Spoil{"RuntimeUnset", false, [](const fs::path&, const fs::path&) {}, ""},
        Spoil{"RuntimeRelative", false, [](const fs::path&, const fs::path&) {}, "relative/run"},
        Spoil{"RuntimeMissing", false, [](const fs::path&, const fs::path&) {}, "/nonexistent/run/0"}),
    [](const ::testing::TestParamInfo<Spoil>& info) { return std::string(info.param.label); });

class SpoiledFallback : public TempFolderTest, public ::testing::WithParamInterface<Spoil> {};

// The empty runtime argument rules out the first choice, so the damaged fallback is all that is
// left. The answer must then be an empty string, neither the damaged folder repaired nor the
// shared folder itself.
TEST_P(SpoiledFallback, NoFolderRatherThanAnUnsafeOne) {
    const Spoil& s = GetParam();
    if (s.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    fs::path scratch = home_.Root() / "scratch";
    MakeDir(scratch, 0700);
    s.apply(Fallback(), scratch);
    EXPECT_EQ(TempFolderIn("", Shared().string()), "");
    EXPECT_TRUE(fs::is_empty(scratch));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpoiledFallback,
    ::testing::Values(
        Spoil{"Symlink", false, [](const fs::path& f, const fs::path& s) { fs::create_directory_symlink(s, f); }},
        Spoil{"OpenToOthers", false, [](const fs::path& f, const fs::path&) { MakeDir(f, 0755); }},
        Spoil{"OwnedBySomeoneElse", true,
              [](const fs::path& f, const fs::path&) {
                  MakeDir(f, 0700);
                  ASSERT_EQ(chown(f.c_str(), kNobody, kNobody), 0);
              }}),
    [](const ::testing::TestParamInfo<Spoil>& info) { return std::string(info.param.label); });

TEST_F(TempFolderTest, WithoutRuntimeFolderTheOwnFolderUnderTmpdir) {
    // TempFolder() takes no arguments, so this test steers both places through the environment,
    // where the tests of TempFolderIn pass them directly.
    ScopedEnv tmpdir("TMPDIR", Shared().string());
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(TempFolder(), Fallback().string());
    ExpectPrivate(Fallback());
}

// A relative tmp folder would depend on the working directory and is refused like an empty one.
// The trailing slash in the last case must not show in the result, which is compared as a string:
// "shared//vellumo-1000" would fail.
TEST_F(TempFolderTest, NeverTheSharedFolderItself) {
    EXPECT_EQ(TempFolderIn("", "relative/tmp"), "");
    EXPECT_EQ(TempFolderIn("", ""), "");
    std::string folder = TempFolderIn("", Shared().string() + "/");
    EXPECT_EQ(folder, Fallback().string());
}

struct NameCase {
    const char* label;
    std::string given;
    std::string safe;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class SafeName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeName, ReducedToOneHarmlessComponent) {
    EXPECT_EQ(SafeAttachmentName(GetParam().given), GetParam().safe);
}

// A slash, a backslash and a colon all end a folder part, and what follows the last one is kept.
// Leading dots then go, which leaves nothing of "..". Control bytes turn into one underscore
// apiece: a, 01, newline, b, 7f gives "a__b_". The Nul case passes its length of 7, because a
// plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Names, SafeName,
    ::testing::Values(NameCase{"Plain", "report.doc", "report.doc"},
                      NameCase{"RelativeFolders", "../../x.doc", "x.doc"},
                      NameCase{"AbsolutePath", "/etc/x.doc", "x.doc"},
                      NameCase{"DriveAndBackslashes", "C:\\a\\x.doc", "x.doc"},
                      NameCase{"DriveOnly", "C:x.doc", "x.doc"},
                      NameCase{"MixedSeparators", "a/b\\c:d.txt", "d.txt"},
                      NameCase{"DotDot", "..", ""},
                      NameCase{"Dot", ".", ""},
                      NameCase{"DotDotAfterFolder", "a/..", ""},
                      NameCase{"TrailingSeparator", "folder/", ""},
                      NameCase{"Empty", "", ""},
                      NameCase{"OnlyDots", "....", ""},
                      NameCase{"Hidden", ".hidden", "hidden"},
                      NameCase{"ManyLeadingDots", "...bashrc", "bashrc"},
                      NameCase{"InnerDotsKept", "a..b.tar.gz", "a..b.tar.gz"},
                      NameCase{"ControlCharacters", std::string("a\x01\nb\x7f.doc"), "a__b_.doc"},
                      NameCase{"Nul", std::string("a\0b.doc", 7), "a_b.doc"},
                      NameCase{"Utf8Kept", "Übersicht – März.pdf", "Übersicht – März.pdf"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// The input has 304 bytes. The cut comes out of the stem, so the last four bytes are still ".pdf"
// and the length is exactly the limit.
TEST(SafeNameLength, LongNameKeepsItsExtension) {
    std::string safe = SafeAttachmentName(std::string(300, 'a') + ".pdf");
    EXPECT_EQ(safe.size(), kMaxAttachmentName);
    EXPECT_EQ(safe, std::string(kMaxAttachmentName - 4, 'a') + ".pdf");
}

TEST(SafeNameLength, LongUtf8NameIsNotCutInsideACharacter) {
    std::string euro = "\xE2\x82\xAC";  // three bytes
    std::string name;
    for (int i = 0; i < 100; ++i)
        name += euro;
    std::string safe = SafeAttachmentName(name);
    EXPECT_LE(safe.size(), kMaxAttachmentName);
    // All characters here have three bytes, so a length that is a multiple of three means no
    // character was split. Backing up to a boundary costs at most two bytes, hence the lower bound
    // below: a limit of 200, say, would give 198.
    EXPECT_EQ(safe.size() % 3, 0u);
    EXPECT_EQ(safe, name.substr(0, safe.size()));
    EXPECT_GE(safe.size(), kMaxAttachmentName - 2);

    std::string withExt = SafeAttachmentName(name + ".txt");
    EXPECT_LE(withExt.size(), kMaxAttachmentName);
    EXPECT_EQ(withExt.substr(withExt.size() - 4), ".txt");
    // Without the four bytes of ".txt" the stem must again be whole characters, so the cut has to
    // respect both the extension and the character boundary.
    EXPECT_EQ((withExt.size() - 4) % 3, 0u);
}

TEST(SafeNameLength, ALongNameOfBrokenBytesIsNeitherEmptiedNorHidden) {
    // Continuation bytes with no lead byte: once cut to nothing, the name
    // became ".pdf", a hidden file.
    for (const std::string& name : {std::string(300, '\xA0') + ".pdf", std::string(300, '\xA0')}) {
        const std::string safe = SafeAttachmentName(name);
        EXPECT_LE(safe.size(), kMaxAttachmentName);
        // A lead byte is followed by at most three continuation bytes, so stepping back over more
        // than three to find a boundary is pointless. Without that bound the search would run
        // through all 300 bytes to the start.
        EXPECT_GE(safe.size(), kMaxAttachmentName - 3);
        EXPECT_NE(safe.front(), '.');
    }
}

}  // namespace

// --- one folder per use ------------------------------------------------------

namespace {

class DecodeScopeTest : public ::testing::Test {
protected:
    fs::path Parent() const { return home_.Runtime() / "vellumo" / "tmp"; }
    // Sorted because directory_iterator gives no fixed order. The iterator throws when the folder
    // doesn't exist, so a scope or TempFolder() has to have made it first.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Parent()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    TempHome home_;
};

TEST_F(DecodeScopeTest, EachUseHasAPrivateFolderThatGoesWithIt) {
    std::string first;
    {
        DecodeScope one;
        DecodeScope two;
        first = one.Path();
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(fs::path(first).parent_path(), Parent());
        EXPECT_NE(one.Path(), two.Path());
        const Mode m = Look(first);
        EXPECT_TRUE(m.dir);
        EXPECT_EQ(m.perms, 0700u);
        WriteFileBytes(fs::path(first) / "report.pdf", "one");
        WriteFileBytes(fs::path(two.Path()) / "report.pdf", "two");
        // A nested folder, so that removal at the end of the scope has to be recursive.
        fs::create_directories(fs::path(first) / "inner");
        WriteFileBytes(fs::path(first) / "inner" / "x", "deeper");
        {
            // Ends while the other two are open, so the checks that follow see the effect of one
            // scope closing among live ones.
            DecodeScope gone;
            WriteFileBytes(fs::path(gone.Path()) / "report.pdf", "three");
        }
        // One use ending takes nothing of another's, even of the same name.
        EXPECT_EQ(ReadFileBytes(fs::path(first) / "report.pdf"), "one");
        EXPECT_EQ(ReadFileBytes(fs::path(two.Path()) / "report.pdf"), "two");
    }
    EXPECT_FALSE(fs::exists(first));
    // The parent stays but has to be empty, so nothing made beside the use folders, such as a lock
    // file, may remain either.
    EXPECT_TRUE(Names().empty());
}

// An empty parent is what TempFolderIn returns when it refuses. The scope then reports an empty
// path, which a caller must check before building file names from it.
TEST_F(DecodeScopeTest, WithoutAPrivateFolderThereIsNone) {
    DecodeScope none("");
    EXPECT_TRUE(none.Path().empty());
    DecodeScope missing((home_.Root() / "no-such-folder").string());
    EXPECT_TRUE(missing.Path().empty());
}

TEST_F(DecodeScopeTest, TheSweepRemovesWhatCrashedUsesLeftAndNothingOfALiveOne) {
    // This use lives in the same process as the sweep. A kind of lock that never conflicts within
    // one process, such as a POSIX record lock, would not protect it here.
    DecodeScope live;
    WriteFileBytes(fs::path(live.Path()) / "in-print.pdf", "still read");
    // A use that died: its folder is there, its lock went with the process.
    WriteFileBytes(Parent() / "use-dead01" / "a.pdf", "left over");
    WriteFileBytes(Parent() / "use-dead01" / "sub" / "b.txt", "left over");
    // Loose files of decodes before there were use folders.
    WriteFileBytes(Parent() / "old.doc", "left over");
    WriteFileBytes(Parent() / ".decoding-Ab12Cd", "half");

    // Counts entries of the parent folder, not files: use-dead01 with its two files is one, and
    // the two loose files make three.
    EXPECT_EQ(SweepDecodeLeftovers(), 3);
    EXPECT_EQ(Names(), std::vector<std::string>{fs::path(live.Path()).filename().string()});
    EXPECT_EQ(ReadFileBytes(fs::path(live.Path()) / "in-print.pdf"), "still read");
    EXPECT_EQ(SweepDecodeLeftovers(), 0);
}

TEST_F(DecodeScopeTest, AUseInAnotherProcessIsLeftAlone) {
    // Fetched before the fork, so both processes work under the same folder.
    const std::string parent = TempFolder();
    int ready[2];
    int done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    // Two pipes put the processes in step. The child reports on ready once its folder holds a
    // file, then waits on done, so the sweep runs while the child's use is open.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DecodeScope scope(parent);
        WriteFileBytes(fs::path(scope.Path()) / "a.pdf", "printing");
        (void)!write(ready[1], "x", 1);
        char c;
        (void)!read(done[0], &c, 1);
        // Leaves without running destructors, so the child's copy of the fixture doesn't clean up
        // the home folder the parent is still using.
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(SweepDecodeLeftovers(), 0);
    EXPECT_EQ(Names().size(), 1u);
    (void)!write(done[1], "x", 1);
    int status = 0;
    // Waits for the child before the fixture is torn down, so that the home folder isn't removed
    // under a running process.
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        close(fd);
}

}  // namespace
