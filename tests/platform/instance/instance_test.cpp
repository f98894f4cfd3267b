/*
 * Tests the two locks InstanceLock and CheckLock and LockFolder(), which picks the folder for
 * their files. Through kKinds both locks meet the same checks: within one process, between two
 * processes and after the holder's death. Child supplies the second process, and single bytes over
 * pipes fix the order of the steps. The folder tests change environment variables, permissions and
 * links to see when the runtime folder is used, when the data folder replaces it and when
 * LockFolder() gives up with an empty path.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/instance/instance.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using platform::LockFile;
using platform::LockFolder;

namespace {

struct Kind {
    const char* file;
    // A factory instead of an object, since the tests need several locks of one kind, made at
    // chosen moments and also inside a forked child.
    std::function<std::unique_ptr<LockFile>()> make;
};

const Kind kKinds[] = {
    {"instance.lock", [] { return std::make_unique<platform::InstanceLock>(); }},
    {"check.lock", [] { return std::make_unique<platform::CheckLock>(); }},
};

// lstat looks at a link itself and not at its target, so a link cannot pass for a private file.
// The mask keeps the set-id and sticky bits, so a comparison with 0700 fails if one of them is
// set. 0 means that the path could not be examined.
mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Puts an environment variable back as it was.
class EnvVar {
public:
    explicit EnvVar(const char* name) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            // Copied, because a later setenv may change or free the memory getenv pointed to.
            old_ = old;
        }
    }
    ~EnvVar() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    // Tells a variable that was not set from one set to an empty text; the first must be unset
    // again, the second set.
    bool had_ = false;
    std::string old_;
};

// A forked child running body(in, out) with one pipe each way, so the two
// sides take turns by bytes instead of by time. Killed and reaped at the end.
class Child {
public:
    // If a pipe or the fork fails, Started() stays false, so tests check it before they talk to
    // the child. The child leaves through _exit, which keeps it from running the rest of the test
    // and the parent's destructors a second time.
    explicit Child(const std::function<void(int in, int out)>& body) {
        int down[2], up[2];
        if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            body(down[0], up[1]);
            _exit(0);
        }
        // The parent has to drop its copies of the child's ends. While it kept up[1] open,
        // Receive() would block for ever after the child's death instead of seeing the end and
        // returning 0.
        close(down[0]);
        close(up[1]);
        to_ = down[1];
        from_ = up[0];
    }
    ~Child() {
        // Killing comes before closing: a closed pipe would end the child's WaitForByte and let
        // its body run on.
        Kill();
        close(to_);
        close(from_);
    }
    bool Started() const { return pid_ > 0; }
    void Send(char c) { ASSERT_EQ(write(to_, &c, 1), 1); }
    // The child's next byte; 0 when it ended without one.
    char Receive() {
        char c = 0;
        return read(from_, &c, 1) == 1 ? c : 0;
    }
    void Kill() {
        if (pid_ <= 0)
            return;
        // SIGKILL cannot be caught, so the child's lock object never gets to run its destructor.
        // Once waitpid returns, the process is gone and its descriptors are closed.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // Makes a second call do nothing; the old number could belong to another process by then.
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
};

char Byte(bool taken) { return taken ? 'y' : 'n'; }

// Returns at the end of the pipe too, so a child whose parent has gone does not wait for ever. The
// byte's value does not matter.
void WaitForByte(int in) {
    char c;
    (void)!read(in, &c, 1);
}

}  // namespace

TEST(InstanceLock, SecondObjectInThisProcessIsRefusedUntilTheFirstLets) {
    TempHome home;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.file);
        auto first = kind.make();
        // Two objects must exclude each other even in one process. POSIX record locks taken with
        // fcntl belong to the process and would not do that by themselves.
        auto second = kind.make();
        std::string error;
        ASSERT_TRUE(first->TryAcquire(&error)) << error;
        EXPECT_TRUE(first->Held());
        EXPECT_TRUE(first->TryAcquire()) << "taking it again while held";

        EXPECT_FALSE(second->TryAcquire(&error));
        EXPECT_EQ(error, "") << "a busy lock is no error";
        EXPECT_FALSE(second->Held());

        first->Release();
        EXPECT_FALSE(first->Held());
        EXPECT_TRUE(second->TryAcquire());
        EXPECT_FALSE(first->TryAcquire());

        second.reset();  // the destructor lets go too
        EXPECT_TRUE(first->TryAcquire());
        // If releasing deleted the file, one process could hold a lock on the deleted file while
        // another locks a new file of the same name.
        EXPECT_TRUE(fs::exists(fs::path(LockFolder()) / kind.file)) << "released files stay";
    }
}

TEST(InstanceLock, TheTwoLocksAreIndependent) {
    TempHome home;
    // Runs both ways round: with held 0 the InstanceLock stays held while the CheckLock comes and
    // goes, with held 1 the reverse.
    for (int held = 0; held < 2; ++held) {
        const Kind& mine = kKinds[held];
        const Kind& other = kKinds[1 - held];
        SCOPED_TRACE(mine.file);
        auto holder = mine.make();
        ASSERT_TRUE(holder->TryAcquire());
        auto free = other.make();
        EXPECT_TRUE(free->TryAcquire());
        free->Release();
        EXPECT_TRUE(holder->Held());
        EXPECT_FALSE(mine.make()->TryAcquire()) << "releasing the other one must not free this one";
    }
}

TEST(InstanceLock, AnotherProcessWaitsItsTurn) {
    TempHome home;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.file);
        // Forked before the parent takes the lock, so the child has no copy
        // of the parent's descriptor.
        Child child([&](int in, int out) {
            auto lock = kind.make();
            // The first byte means that the parent holds the lock, the second that it has let go,
            // so the answers should be 'n' and then 'y'.
            WaitForByte(in);
            char first = Byte(lock->TryAcquire());
            (void)!write(out, &first, 1);
            WaitForByte(in);
            char second = Byte(lock->TryAcquire());
            (void)!write(out, &second, 1);
        });
        ASSERT_TRUE(child.Started());
        auto lock = kind.make();
        ASSERT_TRUE(lock->TryAcquire());
        child.Send('!');
        EXPECT_EQ(child.Receive(), 'n') << "the child took it while the parent held it";
        lock->Release();
        child.Send('!');
        EXPECT_EQ(child.Receive(), 'y') << "the child could not take it after the parent let go";
    }
}

TEST(InstanceLock, HolderDeathFreesIt) {
    TempHome home;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.file);
        Child child([&](int in, int out) {
            auto lock = kind.make();
            char taken = Byte(lock->TryAcquire());
            (void)!write(out, &taken, 1);
            WaitForByte(in);  // held until killed
        });
        ASSERT_TRUE(child.Started());
        // Waiting for this answer makes sure that the child holds the lock before the parent tries
        // for it.
        ASSERT_EQ(child.Receive(), 'y');
        auto lock = kind.make();
        EXPECT_FALSE(lock->TryAcquire());
        child.Kill();
        // Needs no retry, because Kill() returns only after the child is reaped and the kernel has
        // dropped its locks.
        EXPECT_TRUE(lock->TryAcquire());
    }
}

TEST(InstanceLock, FolderAndFilesArePrivateAndNotPassedToPrograms) {
    // Neither a lax nor an odd umask changes the modes.
    for (mode_t mask : {mode_t{0}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        TempHome home;
        // Set after TempHome has made its folders. A mask of 0277 would turn 0700 into 0500 and
        // 0600 into 0400, while 0 would let a lax creation mode through whole; the checks below
        // expect exact modes under both.
        mode_t oldMask = umask(mask);
        platform::InstanceLock instance;
        platform::CheckLock check;
        bool taken = instance.TryAcquire() && check.TryAcquire();
        // Put back before the ASSERT, which leaves the test on failure and would carry the odd
        // mask into later tests.
        umask(oldMask);
        ASSERT_TRUE(taken);

        const fs::path folder = home.Runtime() / "vellumo";
        EXPECT_EQ(LockFolder(), folder.string());
        EXPECT_EQ(ModeOf(folder), 0700u);
        for (const Kind& kind : kKinds) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / kind.file))) << kind.file;
            EXPECT_EQ(ModeOf(folder / kind.file), 0600u) << kind.file;
        }

        // Every descriptor of a lock file closes on exec, or a started viewer
        // would keep the lock after we exit.
        int found = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            fs::path target = fs::read_symlink(entry.path(), ec);
            // Pipes and sockets have link texts such as "pipe:[123]", whose parent path is empty,
            // so they drop out here.
            if (ec || target.parent_path() != folder)
                continue;
            ++found;
            int fd = std::stoi(entry.path().filename().string());
            EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << target;
        }
        // Both locks are still held, one descriptor each. The count also keeps the loop from
        // passing because it matched nothing.
        EXPECT_EQ(found, 2);
    }
}

TEST(InstanceLock, FallsBackToTheDataFolderWithoutAUsableRuntimeFolder) {
    struct Case {
        const char* what;
        std::function<void(const TempHome&)> setup;
    };
    const Case cases[] = {
        {"unset", [](const TempHome&) { unsetenv("XDG_RUNTIME_DIR"); }},
        {"empty", [](const TempHome&) { setenv("XDG_RUNTIME_DIR", "", 1); }},
        {"relative", [](const TempHome&) { setenv("XDG_RUNTIME_DIR", "runtime", 1); }},
        {"missing", [](const TempHome& h) { setenv("XDG_RUNTIME_DIR", (h.Root() / "gone").c_str(), 1); }},
        {"a file",
         [](const TempHome& h) {
             WriteFileBytes(h.Root() / "file", "x");
             setenv("XDG_RUNTIME_DIR", (h.Root() / "file").c_str(), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        // Runs after TempHome is set up, because it overrides the runtime folder that would
        // otherwise be used.
        c.setup(home);
        EXPECT_EQ(LockFolder(), (home.Data() / "vellumo").string());
        platform::InstanceLock lock;
        EXPECT_TRUE(lock.TryAcquire());
        EXPECT_TRUE(fs::exists(home.Data() / "vellumo" / "instance.lock"));
        EXPECT_EQ(ModeOf(home.Data() / "vellumo"), 0700u);
    }
}

TEST(InstanceLock, WithoutXdgDataHomeUsesTheHomeFolder) {
    TempHome home;
    // Declared after home and so destroyed before it: HOME is back in place by the time the
    // temporary folder goes.
    EnvVar savedHome("HOME");
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", (home.Root() / "me").c_str(), 1);
    EXPECT_EQ(LockFolder(), (home.Root() / "me" / ".local" / "share" / "vellumo").string());
}

TEST(InstanceLock, RefusesAFolderThatIsNotPrivate) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder, const fs::path& elsewhere)> spoil;
    };
    std::vector<Case> cases = {
        {"a symbolic link to a folder of ours", [](const fs::path& f, const fs::path& e) { fs::create_directory_symlink(e, f); }},
        {"a dangling symbolic link", [](const fs::path& f, const fs::path& e) { fs::create_directory_symlink(e / "none", f); }},
        {"a plain file", [](const fs::path& f, const fs::path&) { WriteFileBytes(f, "x"); }},
        {"writable by all",
         [](const fs::path& f, const fs::path&) {
             fs::create_directory(f);
             chmod(f.c_str(), 0777);
         }},
        {"writable by the group",
         [](const fs::path& f, const fs::path&) {
             fs::create_directory(f);
             chmod(f.c_str(), 0770);
         }},
    };
    // Giving a folder to another user takes root's rights, so this case joins only when the tests
    // run as root.
    if (geteuid() == 0)
        cases.push_back({"owned by another user", [](const fs::path& f, const fs::path&) {
                             fs::create_directory(f);
                             chmod(f.c_str(), 0700);
                             ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
                         }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        const fs::path elsewhere = home.Root() / "elsewhere";
        fs::create_directory(elsewhere);
        // Private in itself, so that the link leading to it is the only ground for refusal.
        chmod(elsewhere.c_str(), 0700);
        c.spoil(home.Runtime() / "vellumo", elsewhere);

        // A spoilt runtime folder is passed over for the data folder, and the lock still works
        // there.
        EXPECT_EQ(LockFolder(), (home.Data() / "vellumo").string());
        platform::CheckLock lock;
        EXPECT_TRUE(lock.TryAcquire());
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "wrote through the link";

        // With the data folder spoilt the same way there is nowhere to go.
        lock.Release();
        // The first half made this folder. It has to go first, since creating a link under a name
        // that exists throws.
        fs::remove_all(home.Data() / "vellumo");
        const fs::path elsewhere2 = home.Root() / "elsewhere2";
        fs::create_directory(elsewhere2);
        chmod(elsewhere2.c_str(), 0700);
        c.spoil(home.Data() / "vellumo", elsewhere2);
        std::string why;
        // An empty path is the sign of failure, and the reason goes into the argument. TryAcquire
        // below must likewise fail with a reason, unlike the empty error of a lock that is merely
        // busy.
        EXPECT_EQ(LockFolder(&why), "");
        EXPECT_NE(why, "");
        std::string error;
        platform::InstanceLock none;
        EXPECT_FALSE(none.TryAcquire(&error));
        EXPECT_FALSE(none.Held());
        EXPECT_NE(error, "");
        EXPECT_TRUE(fs::is_empty(elsewhere2));
    }
}

TEST(InstanceLock, RefusesALockFileThatIsALink) {
    TempHome home;
    // Creates the folder as well as naming it; without that the link below could not be placed.
    const fs::path folder = LockFolder();
    ASSERT_FALSE(folder.empty());
    const fs::path target = home.Root() / "target";
    // The target does not exist. Opening through the link with permission to create would make it,
    // which the last check would notice.
    fs::create_symlink(target, folder / "instance.lock");
    platform::InstanceLock lock;
    std::string error;
    EXPECT_FALSE(lock.TryAcquire(&error));
    EXPECT_FALSE(lock.Held());
    EXPECT_NE(error.find("instance.lock"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(target));
}
