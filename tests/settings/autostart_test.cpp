// The login entry: where it goes, what it says, and what stands in its way.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/autostart.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = std::filesystem;

// Where XDG_CONFIG_HOME points for a case.
enum class Xdg {
    kSet,        // the private config folder
    kUnset,      // HOME/.config stands in
    kRelative,   // ignored: HOME/.config stands in
    kMissing,    // a folder chain not made yet
    kUnderFile,  // below a regular file: nothing can be made there
};

// What stands at the entry's place before the call.
enum class Before {
    kNothing,          // not even the autostart folder
    kSameEntry,        // the entry this program writes
    kOtherEntry,       // an entry for a program elsewhere
    kFolder,           // a folder holding a file
    kSymlink,          // a link to a file outside
    kAutostartIsFile,  // a regular file named autostart
};

// kWritten means a regular file with this program's lines, kAbsent means nothing at the path, and
// kLeft means whatever stood there before, a symlink being judged as the link itself.
enum class After { kWritten, kAbsent, kLeft };

struct Case {
    const char* what;
    Xdg xdg;
    Before before;
    int32_t value;
    const char* failure;  // part of the text; null for success
    After after;
    bool readOnly = false;  // the autostart folder may not be changed (but by root)
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

// The path of the running test binary, which a call without a path is expected to write. The
// kWritten check wants it raw after Exec=, so it must be one that DesktopExecArgument passes
// unchanged.
std::string Self() { return fs::read_symlink("/proc/self/exe").string(); }

const std::string kOtherEntry = "[Desktop Entry]\nType=Application\nName=Vellumo\nExec=/opt/old/vellumo\n";
const std::string kNeighbour = "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n";

// A file replaced by rename has a new inode; one rewritten in place has a new modification time,
// compared down to nanoseconds. Content is not compared, so callers read it where it matters.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Whether desktop-file-validate is on PATH; where it must be, its absence
// fails the test.
bool HaveValidator() {
    if (RunCommand({"sh", "-c", "command -v desktop-file-validate"}).exitCode == 0)
        return true;
    const char* require = std::getenv("VELLUMO_REQUIRE_SERVICES");
    // An EXPECT records the failure and still returns false, so the caller's skip runs; an ASSERT
    // would not compile in a function that returns a bool.
    EXPECT_FALSE(require != nullptr && std::string(require) == "1") << "desktop-file-validate is not installed";
    return false;
}

class AutostartCaseTest : public testing::TestWithParam<Case> {
protected:
    TempHome home_;
};

}  // namespace

TEST_P(AutostartCaseTest, EntryFollowsTheSetting) {
    const Case& c = GetParam();
    // Root passes over permission bits, so the folder's 0500 would not stop the call and the
    // expected failure could not come.
    if (c.readOnly && geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    const fs::path root = home_.Root();
    fs::create_directories(root / "home");
    // HOME is set for each case, so the fallback path is known. Its .config is not made here,
    // which leaves that to the call for kUnset and kRelative.
    ScopedEnv homeVar("HOME", (root / "home").string());
    std::optional<std::string> xdg;
    fs::path config;
    switch (c.xdg) {
    case Xdg::kSet:
        config = home_.Config();
        xdg = config.string();
        break;
    case Xdg::kUnset:
        config = root / "home" / ".config";
        break;
    case Xdg::kRelative:
        config = root / "home" / ".config";
        xdg = "relative/config";
        break;
    case Xdg::kMissing:
        config = root / "fresh" / "config";
        xdg = config.string();
        break;
    case Xdg::kUnderFile:
        WriteFileBytes(root / "file", "a file, not a folder");
        config = root / "file" / "config";
        xdg = config.string();
        break;
    }
    ScopedEnv xdgVar("XDG_CONFIG_HOME", xdg);
    const fs::path folder = config / "autostart";
    const fs::path entry = folder / "vellumo.desktop";
    ASSERT_EQ(AutostartEntryPath(), entry);

    // kSameEntry needs this text byte for byte, or the call would have a reason to rewrite the
    // file.
    const std::string ours = AutostartEntryText(Self()).value();
    switch (c.before) {
    case Before::kNothing:
        break;
    case Before::kSameEntry:
        WriteFileBytes(entry, ours);
        break;
    case Before::kOtherEntry:
        WriteFileBytes(entry, kOtherEntry);
        break;
    case Before::kFolder:
        // Writing below the entry's path makes the entry itself a folder, and one that is not
        // empty, so neither rmdir nor a rename over it could succeed.
        WriteFileBytes(entry / "inside", "kept");
        break;
    case Before::kSymlink:
        WriteFileBytes(root / "target.desktop", kOtherEntry);
        fs::create_directories(folder);
        fs::create_symlink(root / "target.desktop", entry);
        break;
    case Before::kAutostartIsFile:
        WriteFileBytes(folder, "a file, not a folder");
        break;
    }
    // The neighbour goes just where the case already has a folder; making one would undo kNothing
    // and kAutostartIsFile. It must come before the chmod, which would forbid it.
    const bool neighbour = fs::is_directory(folder);
    if (neighbour)
        WriteFileBytes(folder / "other.desktop", kNeighbour);
    struct stat before {};
    // lstat describes a link itself, where stat would follow it to target.desktop. If nothing is
    // there, existed is false and before stays zeroed.
    const bool existed = lstat(entry.c_str(), &before) == 0;
    // 0500 keeps reading and searching but takes away writing, so names in the folder can be
    // looked up but not made, replaced or removed.
    if (c.readOnly)
        chmod(folder.c_str(), 0500);

    const std::string problem = ApplyLoadAtStartup(c.value);
    // Given back before any check, since a failing ASSERT returns at once and would leave a folder
    // whose content cannot be deleted.
    if (c.readOnly)
        chmod(folder.c_str(), 0700);

    if (c.failure == nullptr) {
        EXPECT_EQ(problem, "");
    } else {
        EXPECT_NE(problem.find(c.failure), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    }
    struct stat after {};
    const bool exists = lstat(entry.c_str(), &after) == 0;
    switch (c.after) {
    case After::kWritten: {
        ASSERT_TRUE(exists);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(after.st_mode & 0777, 0644u);
        const std::string text = ReadFileBytes(entry);
        EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
        // Newlines on both sides make the search match whole lines: GenericName=Vellumo or
        // Name=Vellumo 2 would not count as Name=Vellumo. The order of the lines is left open.
        for (const std::string& line : {std::string("Type=Application"), std::string("Name=Vellumo"),
                                        "Exec=" + Self(), std::string("Icon=vellumo"), std::string("Terminal=false")})
            EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << text;
        // An entry that already said so is the same file, not rewritten.
        if (c.before == Before::kSameEntry) {
            EXPECT_TRUE(SameFile(before, after));
        }
        break;
    }
    case After::kAbsent:
        EXPECT_FALSE(exists);
        break;
    case After::kLeft:
        EXPECT_EQ(exists, existed);
        if (exists) {
            EXPECT_TRUE(SameFile(before, after));
        }
        if (c.before == Before::kFolder) {
            // The folder's own inode and time would not show a rewrite of the file it holds, so
            // that file is read.
            EXPECT_EQ(ReadFileBytes(entry / "inside"), "kept");
        }
        if (c.before == Before::kSymlink) {
            // A write through the link would leave the link as it was and change this target
            // instead.
            EXPECT_EQ(ReadFileBytes(root / "target.desktop"), kOtherEntry);
        }
        break;
    }
    // Only the one entry is ever touched; no temp file is left beside it.
    if (fs::is_directory(folder)) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected;
        if (neighbour)
            expected.push_back("other.desktop");
        // The switch above has judged whether the entry should be there. Here its presence is
        // taken from the disk, so the comparison finds stray names alone.
        if (lstat(entry.c_str(), &after) == 0)
            expected.push_back("vellumo.desktop");
        EXPECT_EQ(names, expected);
    }
    if (neighbour) {
        EXPECT_EQ(ReadFileBytes(folder / "other.desktop"), kNeighbour);
    }
    // Folders made for the entry are private.
    if (c.before == Before::kNothing && c.after == After::kWritten) {
        // With kSet the config folder comes from the fixture, so its mode says nothing about the
        // call. Otherwise the call made it too: for kMissing both fresh/config and
        // fresh/config/autostart must be 0700.
        std::vector<fs::path> made{folder};
        if (c.xdg != Xdg::kSet)
            made.push_back(config);
        for (const fs::path& path : made) {
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
            EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
        }
    }
    // A relative XDG_CONFIG_HOME made nothing where the tests run.
    EXPECT_FALSE(fs::exists("relative"));
}

// Where no entry can exist, below a regular file or with a file named autostart, off succeeds with
// nothing to do while on fails. The read only rows start from a file that needs work: on over the
// same entry would write nothing, and off with no entry would remove nothing, so neither would
// meet the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutostartCaseTest,
    testing::Values(
        Case{"on writes the entry", Xdg::kSet, Before::kNothing, 1, nullptr, After::kWritten},
        Case{"on again leaves the same entry alone", Xdg::kSet, Before::kSameEntry, 1, nullptr, After::kWritten},
        Case{"on replaces an entry for another program", Xdg::kSet, Before::kOtherEntry, 1, nullptr, After::kWritten},
        Case{"off removes the entry", Xdg::kSet, Before::kSameEntry, 0, nullptr, After::kAbsent},
        Case{"off removes an entry for another program", Xdg::kSet, Before::kOtherEntry, 0, nullptr, After::kAbsent},
        Case{"off with nothing there", Xdg::kSet, Before::kNothing, 0, nullptr, After::kAbsent},
        Case{"unset config home falls back to home", Xdg::kUnset, Before::kNothing, 1, nullptr, After::kWritten},
        Case{"relative config home is ignored", Xdg::kRelative, Before::kNothing, 1, nullptr, After::kWritten},
        Case{"missing folders are made", Xdg::kMissing, Before::kNothing, 1, nullptr, After::kWritten},
        Case{"on with a folder in the way", Xdg::kSet, Before::kFolder, 1, "is a folder", After::kLeft},
        Case{"off with a folder in the way", Xdg::kSet, Before::kFolder, 0, "is a folder", After::kLeft},
        Case{"on with a symlink in the way", Xdg::kSet, Before::kSymlink, 1, "is a symbolic link", After::kLeft},
        Case{"off with a symlink in the way", Xdg::kSet, Before::kSymlink, 0, "is a symbolic link", After::kLeft},
        Case{"on below a regular file", Xdg::kUnderFile, Before::kNothing, 1, "Not a directory", After::kAbsent},
        Case{"off below a regular file", Xdg::kUnderFile, Before::kNothing, 0, nullptr, After::kAbsent},
        Case{"on with a file named autostart", Xdg::kSet, Before::kAutostartIsFile, 1, "is not a folder",
             After::kAbsent},
        Case{"off with a file named autostart", Xdg::kSet, Before::kAutostartIsFile, 0, nullptr, After::kAbsent},
        Case{"on in a read only folder", Xdg::kSet, Before::kOtherEntry, 1, "could not be written", After::kLeft,
             true},
        Case{"off in a read only folder", Xdg::kSet, Before::kSameEntry, 0, "could not be removed", After::kLeft,
             true}),
    [](const testing::TestParamInfo<Case>& info) { return TestName(info.param.what); });

// How a program's path stands in the Exec key: the key's quoting first,
// then the escapes of every string value on top.
TEST(DesktopExecArgumentTest, QuotesAndEscapesAsTheKeyReadsThem) {
    // A dollar sign becomes \$ by the quoting, then \\$ when the string escape doubles the
    // backslash: four backslashes in the literal. A lone backslash becomes two and then four,
    // eight in the literal. Percent is doubled without needing quotes. A newline needs quotes but
    // gets a single \n, being escaped at the string level alone; a carriage return is escaped
    // without quotes.
    const struct {
        std::string path;
        std::string exec;
    } cases[] = {
        {"/usr/bin/vellumo", "/usr/bin/vellumo"},
        {"/opt/Vellumo 2/vellumo", "\"/opt/Vellumo 2/vellumo\""},
        {"/opt/it's/vellumo", "\"/opt/it's/vellumo\""},
        {"/opt/a$b/vellumo", "\"/opt/a\\\\$b/vellumo\""},
        {"/opt/say \"hi\"/vellumo", "\"/opt/say \\\\\"hi\\\\\"/vellumo\""},
        {"/opt/back\\slash/vellumo", "\"/opt/back\\\\\\\\slash/vellumo\""},
        {"/opt/tick`/vellumo", "\"/opt/tick\\\\`/vellumo\""},
        {"/opt/100%/vellumo", "/opt/100%%/vellumo"},
        {"/opt/100% sure/vellumo", "\"/opt/100%% sure/vellumo\""},
        {"/opt/a;b&c|d/v", "\"/opt/a;b&c|d/v\""},
        {"/opt/~(x)*?#<>/v", "\"/opt/~(x)*?#<>/v\""},
        {"/opt/line\nbreak/v", "\"/opt/line\\nbreak/v\""},
        {"/opt/tab\there/v", "\"/opt/tab\\there/v\""},
        {"/opt/cr\rhere/v", "/opt/cr\\rhere/v"},
        {"/opt/caf\xc3\xa9/v", "/opt/caf\xc3\xa9/v"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopExecArgument(c.path), c.exec) << c.path;
}

TEST(DesktopExecArgumentTest, APathNoEntryCanHoldIsRefusedAndNothingIsWritten) {
    TempHome home;
    // In turn: a byte that UTF-8 never uses, an overlong encoding of a slash, and three control
    // characters. The length 11 keeps the NUL and the two characters after it; without it the
    // string would end at /opt/nul, which an entry can hold.
    for (const std::string& path : {std::string("/opt/bad\xff/vellumo"), std::string("/opt/over\xc0\xaf/v"),
                                    std::string("/opt/bell\a/v"), std::string("/opt/nul\0/v", 11),
                                    std::string("/opt/del\x7f/v")}) {
        EXPECT_EQ(DesktopExecArgument(path), std::nullopt) << path;
        EXPECT_EQ(AutostartEntryText(path), std::nullopt) << path;
        const std::string problem = ApplyLoadAtStartup(1, path);
        EXPECT_NE(problem.find("a desktop entry cannot hold it"), std::string::npos) << problem;
        EXPECT_FALSE(fs::exists(AutostartEntryPath()));
    }
    EXPECT_NE(ApplyLoadAtStartup(1, "relative/vellumo"), "");
    EXPECT_FALSE(fs::exists(AutostartEntryPath()));
}

// The entries written for awkward paths are valid desktop entries.
TEST(DesktopExecArgumentTest, WrittenEntriesPassTheValidator) {
    if (!HaveValidator())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    TempHome home;
    for (const std::string& path : {std::string("/usr/bin/vellumo"), std::string("/opt/Vellumo 2/it's $HOME/v"),
                                    std::string("/opt/100% \"sure\"/back\\slash`/v"),
                                    std::string("/opt/line\nbreak\ttab/caf\xc3\xa9")}) {
        // Each round replaces the entry of the round before. A failed write must end the test
        // here, or the validator would judge the old entry.
        ASSERT_EQ(ApplyLoadAtStartup(1, path), "") << path;
        const ProgramResult run = RunCommand({"desktop-file-validate", AutostartEntryPath().string()});
        EXPECT_EQ(run.exitCode, 0) << path << "\n" << run.out << run.err << ReadFileBytes(AutostartEntryPath());
        // The validator can exit with 0 and still print warnings or hints, so silence is asked for
        // too.
        EXPECT_EQ(run.out + run.err, "") << path;
    }
}
