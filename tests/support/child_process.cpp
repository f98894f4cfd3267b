/*
 * Starts programs with their three standard streams on pipes, collects what they write and reports
 * how they ended. RunCommand does it all in one call, while ChildProcess keeps the program running
 * so that a test can wait for a text, send a signal and then collect the rest. Both go through
 * Spawn, then Drain, then ExitCode, and output has to be drained before the exit is awaited. A
 * search through /proc finds processes left behind.
 */
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

extern char** environ;

namespace {

// Both ends stay -1 if the pipe cannot be made. There is no destructor, so whoever uses the ends
// closes them. O_CLOEXEC keeps them out of the child, while the copies made by dup2 on 0, 1 and 2
// stay open there.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
};

void CloseFd(int& fd) {
    if (fd >= 0)
        close(fd);
    // Marks the descriptor as closed, so a second call cannot close a number that has since been
    // reused.
    fd = -1;
}

pid_t Spawn(std::vector<std::string> all, Pipe& in, Pipe& out, Pipe& err) {
    // These pointers lead into the strings of all, which must stay unchanged until the spawn is
    // done.
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    pid_t pid = -1;
    if (argv.size() < 2 || posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends, whether or not the spawn worked. If it kept the write
    // ends, Drain would never see the end of the output.
    CloseFd(in.read);
    CloseFd(out.write);
    CloseFd(err.write);
    return pid;
}

// Reads what is there from the descriptors until both end or the limit.
void Drain(int& out, std::string& outText, int& err, std::string& errText, int limitMs,
           const std::string* until = nullptr) {
    while (out >= 0 || err >= 0) {
        if (until && errText.find(*until) != std::string::npos)
            return;
        // poll skips a descriptor of -1, so a stream that has ended needs no special case.
        pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        // The limit counts anew for each wait, not for the whole call; -1 waits without limit.
        const int ready = poll(fds, 2, limitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            int& fd = i == 0 ? out : err;
            std::string& text = i == 0 ? outText : errText;
            if (fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                CloseFd(fd);
        }
    }
}

// Gives -1 for a program ended by a signal, and repeats the wait when a signal interrupts it.
int ExitCode(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string ProgramPath() { return VELLUMO_PROGRAM; }

static std::vector<std::string> WithProgram(const std::vector<std::string>& args) {
    std::vector<std::string> all{ProgramPath()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& input) {
    return RunCommand(WithProgram(args), input);
}

ProgramResult RunCommand(const std::vector<std::string>& argv, const std::string& input) {
    ProgramResult result;
    Pipe in, out, err;
    const pid_t pid = Spawn(argv, in, out, err);
    if (pid < 0) {
        CloseFd(in.write);
        CloseFd(out.read);
        CloseFd(err.read);
        return result;
    }
    // Small inputs only: they fit the pipe, so writing first cannot block.
    std::size_t done = 0;
    while (done < input.size()) {
        const ssize_t n = write(in.write, input.data() + done, input.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // Tells the child that its input has ended; a program reading to the end would otherwise never
    // finish.
    CloseFd(in.write);
    // Comes before the wait for the exit, since a child blocked on a full pipe would never get
    // there.
    Drain(out.read, result.out, err.read, result.err, -1);
    result.exitCode = ExitCode(pid);
    return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& args) {
    Pipe in, out, err;
    pid_ = Spawn(WithProgram(args), in, out, err);
    CloseFd(in.write);
    out_ = out.read;
    err_ = err.read;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        // Killed and then waited for, so that no zombie stays behind.
        kill(pid_, SIGKILL);
        ExitCode(pid_);
    }
    CloseFd(out_);
    CloseFd(err_);
}

bool ChildProcess::WaitForErrText(const std::string& text, std::chrono::milliseconds limit) {
    Drain(out_, outText_, err_, errText_, static_cast<int>(limit.count()), &text);
    return errText_.find(text) != std::string::npos;
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0)
        kill(pid_, signal);
}

ProgramResult ChildProcess::Wait() {
    ProgramResult result;
    Drain(out_, outText_, err_, errText_, -1);
    if (pid_ > 0)
        result.exitCode = ExitCode(pid_);
    // The process has been reaped and its number may be reused, so neither Signal nor the
    // destructor may touch it again.
    pid_ = -1;
    result.out = outText_;
    result.err = errText_;
    return result;
}

std::vector<std::string> LeftoverProcesses(const std::string& folder, const std::string& name) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = ReadFileBytes(entry.path() / "stat");
        std::size_t open = stat.find('(');
        // The name may itself contain brackets, so the last one closes it: "12 (a) b) S 7" gives
        // the name "a) b", then state S and parent 7.
        std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size())
            continue;
        std::string comm = stat.substr(open + 1, close - open - 1);
        char state = 0;
        long ppid = 0;
        std::sscanf(stat.c_str() + close + 2, "%c %ld", &state, &ppid);
        std::string cmdline = ReadFileBytes(entry.path() / "cmdline");
        // A zombie has an empty command line and is found only as a direct child by name; other
        // processes are found by the folder in their arguments, whoever their parent is.
        if ((ppid == getpid() && comm == name) || cmdline.find(folder) != std::string::npos)
            found.push_back(pid + " " + comm + " " + state);
    }
    return found;
}
