/*
 * Each method calls its std::function member when one is set, and otherwise the real sleep, system
 * clock or process call, so a default-made PrintSystem works as it stands.
 */
#include "libs/print/print_system.h"

#include <thread>

#include "libs/print/print_clock.h"
#include "platform/shell/shell.h"

void PrintSystem::Sleep(std::chrono::milliseconds duration) const {
    if (sleep)
        sleep(duration);
    else
        std::this_thread::sleep_for(duration);
}

FileTime PrintSystem::Now() const {
    if (now)
        return now();
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // One second is 1,000,000,000 ns / 100 = 10,000,000 ticks, counted from the clock's epoch.
    auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
    return print_clock::FromUnixSeconds(0) + static_cast<FileTime>(ticks);
}

int PrintSystem::Start(const std::vector<std::string>& argv) const {
    return start ? start(argv) : platform::SpawnDetached(argv);
}

int PrintSystem::Run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) const {
    return run ? run(argv, limit) : platform::RunAndWait(argv, limit);
}
