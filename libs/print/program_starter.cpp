#include "libs/print/program_starter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/shell/shell.h"

namespace print_starter {
namespace {

std::mutex& StarterMutex() {
    static std::mutex m;
    return m;
}
Starter& CurrentStarter() {
    static Starter s;
    return s;
}
Runner& CurrentRunner() {
    static Runner r;
    return r;
}

static_assert(kRunNotStarted == platform::kRunNotStarted && kRunTimedOut == platform::kRunTimedOut &&
              kRunSignalled == platform::kRunSignalled);

}  // namespace

int Start(const std::vector<std::string>& argv) {
    Starter starter;
    {
        std::lock_guard<std::mutex> lock(StarterMutex());
        starter = CurrentStarter();
    }
    return starter ? starter(argv) : platform::SpawnDetached(argv);
}

Starter SetStarter(Starter starter) {
    std::lock_guard<std::mutex> lock(StarterMutex());
    Starter previous = std::move(CurrentStarter());
    CurrentStarter() = std::move(starter);
    return previous;
}

int Run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    Runner runner;
    {
        std::lock_guard<std::mutex> lock(StarterMutex());
        runner = CurrentRunner();
    }
    return runner ? runner(argv, limit) : platform::RunAndWait(argv, limit);
}

Runner SetRunner(Runner runner) {
    std::lock_guard<std::mutex> lock(StarterMutex());
    Runner previous = std::move(CurrentRunner());
    CurrentRunner() = std::move(runner);
    return previous;
}

bool FoundOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (name.empty() || !path)
        return false;
    std::string folders(path);
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string candidate = end > start ? folders.substr(start, end - start) : std::string(".");
        candidate.push_back('/');
        candidate.append(name);
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::string PathArgument(const std::string& path) {
    return (!path.empty() && path[0] == '-') ? "./" + path : path;
}

}  // namespace print_starter
