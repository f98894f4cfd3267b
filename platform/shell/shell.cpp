#include "platform/shell/shell.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    // The viewer needs no input of ours, and must not inherit a blocked or
    // ignored signal set from whichever thread asked for it.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return rc;
    ReapLater(pid);
    return 0;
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
