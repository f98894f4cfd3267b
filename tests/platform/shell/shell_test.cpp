/*
 * Checks how a file or folder is handed to xdg-open and how child programs are started, waited for
 * and ended. Apart from one test with a script on PATH, the ShellOpen calls go to a recorder in
 * place of the launcher, which shows the argv and chooses the result without starting anything.
 * The RunAndWait tests run small shell scripts in a temporary home and look for processes left
 * behind. The launcher, PATH and working directory belong to the whole process, so a test that
 * changes one has to put it back.
 */
#include "platform/shell/shell.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

namespace {

// Records what would be started instead of starting it.
class RecordingLauncher {
public:
    // The hook captures this, so the object must stay where it is until the destructor reinstalls
    // the previous launcher. The result is what every recorded call returns: 0 for a good start,
    // or an errno value such as ENOENT.
    explicit RecordingLauncher(int result = 0) : result_(result) {
        previous_ = platform::SetLauncher([this](const std::vector<std::string>& argv) {
            calls.push_back(argv);
            return result_;
        });
    }
    ~RecordingLauncher() { platform::SetLauncher(std::move(previous_)); }

    // One argv for each call, in call order.
    std::vector<std::vector<std::string>> calls;

private:
    int result_;
    platform::Launcher previous_;
};

TEST(ShellOpen, StartsXdgOpenWithThePathAsOneArgument) {
    TempHome home;
    // A shell would act on the blanks, the semicolon, the dollar sign and the quotes. The file has
    // to exist, since a missing one gives code 2 before anything is launched.
    const std::string file = (home.Root() / "a b; rm -rf $HOME 'x'.txt").string();
    WriteFileBytes(file, "hello");
    RecordingLauncher launcher;

    EXPECT_EQ(platform::ShellOpen(file), 33);
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0], (std::vector<std::string>{"xdg-open", file}));
}

TEST(ShellOpen, OpensFolders) {
    TempHome home;
    RecordingLauncher launcher;
    EXPECT_EQ(platform::ShellOpen(home.Root().string()), 33);
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0][1], home.Root().string());
}

TEST(ShellOpen, FailuresGiveSmallCodesAndStartNothing) {
    TempHome home;
    const std::string root = home.Root().string();
    WriteFileBytes(root + "/plain.txt", "x");
    // A missing last part gives 2, as does an empty path; a missing folder on the way, or a plain
    // file used as a folder, gives 3.
    struct Case {
        std::string path;
        int code;
    } cases[] = {
        {"", 2},
        {root + "/missing.txt", 2},
        {root + "/no-such-folder/missing.txt", 3},
        {root + "/plain.txt/inside.txt", 3},
    };
    // In place before the loop, so a path accepted by mistake is recorded instead of opened.
    RecordingLauncher launcher;
    for (const Case& c : cases)
        EXPECT_EQ(platform::ShellOpen(c.path), c.code) << c.path;
    EXPECT_TRUE(launcher.calls.empty());
}

TEST(ShellOpen, MissingViewerIsNoAssociation) {
    TempHome home;
    // ENOENT here means that xdg-open itself was not found. The folder exists, so 31 cannot be
    // mixed up with the codes for a missing path.
    RecordingLauncher launcher(ENOENT);
    EXPECT_EQ(platform::ShellOpen(home.Root().string()), 31);
}

TEST(ShellOpen, RelativeNameWithLeadingDashIsNotAnOption) {
    TempHome home;
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // A name can begin with a dash only when it is relative, hence the change of folder.
    ASSERT_EQ(chdir(home.Root().c_str()), 0);
    WriteFileBytes(home.Root() / "--help", "x");
    // Results are carried out of the block and checked after the old folder is back, because a
    // failing ASSERT returns at once and would leave later tests in the wrong folder.
    int code;
    std::vector<std::vector<std::string>> calls;
    {
        RecordingLauncher launcher;
        code = platform::ShellOpen("--help");
        calls = launcher.calls;
    }
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(code, 33);
    ASSERT_EQ(calls.size(), 1u);
    // As a bare word, --help would be read as an option; ./--help names the same file and cannot
    // be.
    EXPECT_EQ(calls[0][1], "./--help");
}

// The real launcher: a stand-in xdg-open on PATH writes its arguments into a
// FIFO; opening the FIFO blocks until the child has started.
TEST(SpawnDetached, StartsTheProgramWithItsArgv) {
    TempHome home;
    const std::string bin = (home.Root() / "bin").string();
    const std::string fifo = (home.Root() / "args").string();
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Prints the argument count, then each argument on a line of its own. The FIFO's path stands
    // in single quotes, so it must not contain one.
    WriteFileBytes(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + fifo + "'\n");
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0755), 0);
    const std::string target = (home.Root() / "it's $(here).txt").string();
    WriteFileBytes(target, "x");

    // Copied, because the string getenv points to may not survive the setenv below.
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    int code = platform::ShellOpen(target);
    // PATH is restored before the ASSERT, so a failure does not pass the changed one on to later
    // tests.
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_EQ(code, 33);

    int fd = open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string got;
    char buf[512];
    ssize_t n;
    // read returns 0 once the script has closed its end, so the loop gathers the whole output
    // however it is split up.
    while ((n = read(fd, buf, sizeof buf)) > 0)
        got.append(buf, static_cast<std::size_t>(n));
    close(fd);
    EXPECT_EQ(got, "1\n" + target + "\n");
}

// A stand-in program: a shell script in the test's folder.
std::string Script(const TempHome& home, const std::string& name, const std::string& body) {
    const std::string path = (home.Root() / name).string();
    WriteFileBytes(path, "#!/bin/sh\n" + body + "\n");
    // The execute bit is needed: a file straight from WriteFileBytes cannot be started, which the
    // not-executable case below relies on.
    chmod(path.c_str(), 0755);
    return path;
}

TEST(RunAndWait, GivesTheExitStatusOrWhatElseBecameOfIt) {
    TempHome home;
    const std::string marker = (home.Root() / "ran").string();
    // 255 is the highest status a process can exit with. A process ended by a signal has no exit
    // status, so both kill cases give kRunSignalled whichever signal it was.
    struct Case {
        std::string body;
        int result;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        // Input is /dev/null: a read ends at once.
        {"if read line; then exit 9; fi; exit 4", 4},
        {"kill -TERM $$", platform::kRunSignalled},
        {"kill -KILL $$", platform::kRunSignalled},
    };
    for (const Case& c : cases) {
        // Otherwise the marker of the round before would pass for this one's.
        std::remove(marker.c_str());
        // Written as the script's last act before it ends.
        const std::string script = Script(home, "prog", "touch '" + marker + "'\n" + c.body);
        EXPECT_EQ(platform::RunAndWait({script, "some arg"}, std::chrono::minutes(1)), c.result) << c.body;
        EXPECT_EQ(access(marker.c_str(), F_OK), 0) << c.body;
    }
    EXPECT_TRUE(LeftoverProcesses(home.Root(), "prog").empty());
}

TEST(RunAndWait, TakesItsArgvAsItIs) {
    TempHome home;
    const std::string out = (home.Root() / "args").string();
    const std::string script = Script(home, "args", "printf '%s\\n' \"$#\" \"$@\" > '" + out + "'");
    const std::vector<std::string> argv = {script, "two words", "$(no shell)", "-x", ""};
    ASSERT_EQ(platform::RunAndWait(argv, std::chrono::minutes(1)), 0);
    // Four arguments follow the program name, and the last is empty, hence the 4 in front and the
    // blank line at the end.
    EXPECT_EQ(ReadFileBytes(out), "4\ntwo words\n$(no shell)\n-x\n\n");
}

// A name not found on PATH, a file without the execute bit and an empty argv all give the same
// result, not an exit status such as a shell's 127.
TEST(RunAndWait, AProgramThatCannotStart) {
    TempHome home;
    WriteFileBytes(home.Root() / "not-executable", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(platform::RunAndWait({"vellumo-no-such-program-xyz"}, std::chrono::minutes(1)),
              platform::kRunNotStarted);
    EXPECT_EQ(platform::RunAndWait({(home.Root() / "not-executable").string()}, std::chrono::minutes(1)),
              platform::kRunNotStarted);
    EXPECT_EQ(platform::RunAndWait({}, std::chrono::minutes(1)), platform::kRunNotStarted);
}

// A limit of zero has run out at once, so the test does not have to wait for it.
TEST(RunAndWait, AProgramPastTheLimitIsEndedAndReaped) {
    TempHome home;
    // Opening a FIFO that nobody writes blocks for good.
    const std::string fifo = (home.Root() / "never").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The redirection is opened by the shell itself, not by a child of it, so ending the one
    // process ends everything the script started.
    const std::string hangs = Script(home, "hangs", "exec 3<'" + fifo + "'");
    // SIGTERM ends it (the default grace), or SIGKILL does when no grace is left.
    for (std::chrono::milliseconds grace : {std::chrono::milliseconds(5000), std::chrono::milliseconds(0)})
        EXPECT_EQ(platform::RunAndWait({hangs}, std::chrono::milliseconds(0), grace), platform::kRunTimedOut)
            << grace.count();
    std::vector<std::string> left = LeftoverProcesses(home.Root(), "hangs");
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
}

TEST(SpawnDetached, UnknownProgramIsAnError) {
    // The result is an errno value here, unlike RunAndWait's, and an empty argv counts as an
    // unknown program.
    EXPECT_EQ(platform::SpawnDetached({"vellumo-no-such-program-xyz"}), ENOENT);
    EXPECT_EQ(platform::SpawnDetached({}), ENOENT);
}

}  // namespace
