/*
 * Runs a program without a shell and collects its output, its errors and its exit code within a
 * time limit. RunProcess spawns the child with both streams on pipes, drains the two in one poll
 * loop and leaves the exit status to Reap. One deadline, fixed at the start, covers reading and
 * waiting together.
 */
#include "platform/ras/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

extern char** environ;

namespace platform::ras {
namespace {

using Clock = std::chrono::steady_clock;

int64_t MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, since poll would take a negative time as no limit.
    return left < 0 ? 0 : left;
}

// The caller's environment with the messages of the tools in plain English,
// so that their texts can be recognised.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        // The caller's LC_ALL has to go: with two in the list it would be open which one counts.
        if (std::strncmp(*e, "LC_ALL=", 7) == 0 || std::strncmp(*e, "LANGUAGE=", 9) == 0)
            continue;
        env.emplace_back(*e);
    }
    env.emplace_back("LC_ALL=C");
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    // The pointers lead into texts itself, which must stay alive and unchanged until the spawn is
    // done.
    std::vector<char*> out;
    for (std::string& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

void CloseBoth(int fds[2]) {
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) {
            close(fds[i]);
            // Marked as closed, so that a later call does not close a number that has since been
            // given to another file.
            fds[i] = -1;
        }
}

// Waits for the child until the deadline, then kills it. The exit code, or -1.
int Reap(pid_t pid, Clock::time_point deadline, bool& timed_out) {
    int status = 0;
    for (;;) {
        // Asked before the clock is looked at, so a child that has already ended keeps its exit
        // code even when the deadline has passed.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            return -1;
        if (r == 0 && MsLeft(deadline) == 0) {
            kill(pid, SIGKILL);
            timed_out = true;
            // SIGKILL cannot be caught, so this waits without a limit; it collects the child so
            // that no zombie remains.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        if (r == 0) {
            timespec pause{0, 5 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    // A child ended by a signal also gives -1, but with timed_out left alone.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, int64_t limit_ms, size_t output_cap) {
    ProcessResult result;
    if (argv.empty())
        return result;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit_ms);

    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // Close-on-exec keeps these ends out of children that other threads start; a stray write end
    // there would hold back end of file. The copies made by dup2 do not carry the flag.
    if (pipe2(out, O_CLOEXEC) != 0)
        return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        CloseBoth(out);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask and ignored signals survive exec, so the child is given an empty mask and
    // the default SIGPIPE whatever the caller has set.
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> args = argv;
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> arg_ptrs = Pointers(args);
    std::vector<char*> env_ptrs = Pointers(env);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, args[0].c_str(), &actions, &attr, arg_ptrs.data(), env_ptrs.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // With a write end still open here, the reads below would never see end of file.
    close(out[1]);
    close(err[1]);
    out[1] = err[1] = -1;
    if (spawned != 0) {
        CloseBoth(out);
        CloseBoth(err);
        return result;
    }
    result.Started = true;

    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.Output, &result.Errors};
    int open_count = 2;
    while (open_count > 0) {
        int64_t left = MsLeft(deadline);
        if (left == 0)
            break;
        // The cap of one second also keeps the cast to int in range for long limits.
        int n = poll(fds, 2, static_cast<int>(left > 1000 ? 1000 : left));
        if (n < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2 && n > 0; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                // poll ignores negative descriptors, so a finished stream drops out while the
                // other is read on.
                fds[i].fd = -1;
                --open_count;
                continue;
            }
            // Past the cap the output is read and dropped, so the child never blocks.
            size_t room = output_cap - std::min(output_cap, sinks[i]->size());
            // With a cap of 100 and 90 bytes stored, a read of 50 adds 10.
            sinks[i]->append(buffer, std::min(room, static_cast<size_t>(got)));
        }
    }
    CloseBoth(out);
    CloseBoth(err);
    // After a timeout above the same deadline has passed here too, so a child still running is
    // killed at once.
    result.ExitCode = Reap(pid, deadline, result.TimedOut);
    return result;
}

}  // namespace platform::ras
