// The real tray program's start on an X display with a notification area.
//   tray_start fill FOLDER N          N small messages and their list in FOLDER
//   tray_start run PROGRAM SECONDS    starts PROGRAM, times it until the
//       notification area has taken its icon, then watches it idle for
//       SECONDS: its wake-ups (context switches of all its threads) and its
//       resident memory. Ends it with SIGTERM.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "app/core/fax_list_entry.h"
#include "app/core/message_list.h"
#include "bench/desktop/bench_messages.h"

extern char** environ;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int Fill(const std::string& folder, int n) {
    fs::create_directories(folder);
    MessageList list([folder] { return folder; }, 350);
    for (int i = 0; i < n; ++i) {
        const std::string path = folder + "/" + std::to_string(i + 1) + ".txt";
        std::ofstream(path) << "From: sender@example.org\r\nSubject: Message " << i << "\r\n\r\nHello\r\n";
        FaxListEntry* e = list.Add();
        FillBenchMessage(*e, i);
        e->SetFilePath(path);
    }
    const int saved = list.Save();
    list.SkipPruning();
    return saved == 1 ? 0 : 1;
}

bool IsVellumo(Display* display, Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0)
        return false;
    const bool ours = hint.res_name && std::strcmp(hint.res_name, "vellumo") == 0;
    XFree(hint.res_name);
    XFree(hint.res_class);
    return ours;
}

// Context switches of each thread of the process so far, by thread id.
std::map<std::string, long> Switches(pid_t pid) {
    std::map<std::string, long> counts;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        long total = 0;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
        counts[task.path().filename().string()] = total;
    }
    return counts;
}

// Wake-ups between two samples, over the threads in both; threads that came
// or went meanwhile are counted as one wake-up each.
long WakeUps(const std::map<std::string, long>& before, const std::map<std::string, long>& after) {
    long total = 0;
    for (const auto& [tid, count] : after) {
        auto it = before.find(tid);
        total += it == before.end() ? 1 : count - it->second;
    }
    for (const auto& [tid, count] : before)
        total += after.count(tid) ? 0 : 1;
    return total;
}

// User and system time of the whole process, threads that ended included.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

int Run(const char* program, int seconds) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("tray_start: no display\n", stderr);
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t pid = -1;
    const auto start = Clock::now();
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        std::perror("tray_start: spawn");
        return 2;
    }
    // The icon is shown once the notification area has taken it from the
    // root window into its own.
    double ms = -1;
    while (ms < 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ReparentNotify && event.xreparent.parent != DefaultRootWindow(display) &&
            IsVellumo(display, event.xreparent.window))
            ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    std::printf("start to icon: %.1f ms\n", ms);
    std::fflush(stdout);

    // Let start-up finish, then watch the idle program.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto before = Switches(pid);
    const double cpuBefore = CpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = Switches(pid);
    std::printf("idle: %ld wake-ups and %.2f s of CPU in %d s, resident %ld KiB\n", WakeUps(before, after),
                CpuSeconds(pid) - cpuBefore, seconds, ResidentKiB(pid));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    XCloseDisplay(display);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "fill") == 0)
        return Fill(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "run") == 0)
        return Run(argv[2], std::atoi(argv[3]));
    std::fputs("usage: tray_start fill FOLDER N | tray_start run PROGRAM SECONDS\n", stderr);
    return 2;
}
