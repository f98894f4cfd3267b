#include "platform/shell/shell.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <mutex>
#include <thread>

extern char** environ;

namespace platform {
namespace {

std::mutex& LauncherMutex() {
    static std::mutex m;
    return m;
}

Launcher& CurrentLauncher() {
    static Launcher launcher;
    return launcher;
}

void ReapLater(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread to spare: take it now if it is already done.
        int status = 0;
        waitpid(pid, &status, WNOHANG);
    }
}

// posix_spawnp with an argv: input from /dev/null, default signal handling,
// and a process group of its own. 0 or an errno value.
int Spawn(const std::vector<std::string>& argv, pid_t* pid) {
    if (argv.empty() || argv[0].empty())
        return ENOENT;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return ENOMEM;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return ENOMEM;
    }
    // The program needs no input of ours, and must not inherit a blocked or
    // ignored signal set from whichever thread asked for it.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    int rc = posix_spawnp(pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// True once the child has exited (it stays unreaped), false when the
// deadline passed first. Sleeps on the child's pidfd; without one (kernels
// before 5.3) it looks again at growing intervals.
bool WaitForExit(pid_t pid, int pidfd, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    if (pidfd >= 0) {
        for (;;) {
            auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
            int timeout = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
            pollfd watch{pidfd, POLLIN, 0};
            int rc = poll(&watch, 1, timeout);
            if (rc > 0)
                return true;
            if (rc == 0 && steady_clock::now() >= deadline)
                return false;
            if (rc < 0 && errno != EINTR)
                break;
        }
    }
    milliseconds step(1);
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno != EINTR)
            return true;  // nothing to wait for: the reap below tells what became of it
        if (info.si_pid == pid)
            return true;
        auto now = steady_clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(step, deadline - now));
        step = std::min(step * 2, milliseconds(50));
    }
}

int CodeForMissing(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return kShellFileNotFound;
    struct stat st;
    std::string parent = path.substr(0, slash);
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return kShellPathNotFound;
    return kShellFileNotFound;
}

}  // namespace

Launcher SetLauncher(Launcher launcher) {
    std::lock_guard<std::mutex> lock(LauncherMutex());
    Launcher previous = std::move(CurrentLauncher());
    CurrentLauncher() = std::move(launcher);
    return previous;
}

int SpawnDetached(const std::vector<std::string>& argv) {
    pid_t pid = 0;
    int rc = Spawn(argv, &pid);
    if (rc != 0)
        return rc;
    ReapLater(pid);
    return 0;
}

int RunAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
               std::chrono::milliseconds termGrace) {
    pid_t pid = 0;
    if (Spawn(argv, &pid) != 0)
        return kRunNotStarted;
    const auto deadline = std::chrono::steady_clock::now() + std::max(limit, std::chrono::milliseconds(0));
    // Closed on exec by the kernel, so no other child inherits it.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool timedOut = !WaitForExit(pid, pidfd, deadline);
    if (timedOut) {
        // The whole group: a program may have left the work to a child of
        // its own (soffice does).
        kill(-pid, SIGTERM);
        WaitForExit(pid, pidfd, std::chrono::steady_clock::now() + std::max(termGrace, std::chrono::milliseconds(0)));
        // Not reaped yet, so the group id cannot have been given to another.
        kill(-pid, SIGKILL);
    }
    if (pidfd >= 0)
        close(pidfd);
    int status = 0;
    pid_t reaped;
    while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (timedOut)
        return kRunTimedOut;
    if (reaped == pid && WIFEXITED(status))
        return WEXITSTATUS(status);
    return kRunSignalled;
}

int ShellOpen(const std::string& path) {
    if (path.empty())
        return kShellFileNotFound;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == EACCES)
            return kShellAccessDenied;
        if (errno == ENOTDIR)
            return kShellPathNotFound;
        return CodeForMissing(path);
    }
    // A relative name that starts with a dash would read as an option.
    std::string target = path[0] == '-' ? "./" + path : path;

    Launcher launcher;
    {
        std::lock_guard<std::mutex> lock(LauncherMutex());
        launcher = CurrentLauncher();
    }
    std::vector<std::string> argv{"xdg-open", target};
    int rc = launcher ? launcher(argv) : SpawnDetached(argv);
    if (rc == 0)
        return kShellStarted;
    if (rc == ENOMEM || rc == EAGAIN)
        return kShellOutOfMemory;
    return kShellNoAssociation;
}

}  // namespace platform
