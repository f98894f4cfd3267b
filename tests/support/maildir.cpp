/*
 * Lists a maildir's files, picks out the contents that hold a text, and sleeps on an inotify watch
 * until a caller's condition holds or time is up.
 */
#include "tests/support/maildir.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

std::vector<fs::path> MaildirFiles(const fs::path& maildir) {
    std::vector<fs::path> files;
    for (const char* sub : {"new", "cur"}) {
        // With an error code, a missing new or cur gives no entries instead of throwing.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(maildir / sub, error))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    }
    return files;
}

std::vector<std::string> FilesHolding(const std::vector<fs::path>& files, const std::string& text) {
    std::vector<std::string> found;
    for (const fs::path& file : files) {
        std::string bytes = ReadFileBytes(file);
        if (bytes.find(text) != std::string::npos)
            found.push_back(std::move(bytes));
    }
    return found;
}

bool WaitForFolder(const fs::path& folder, std::chrono::milliseconds limit, const std::function<bool()>& look) {
    using Clock = std::chrono::steady_clock;
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // The watch goes up before the first look, so a file landing between look and poll still wakes
    // the poll.
    if (watch >= 0)
        inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    const Clock::time_point deadline = Clock::now() + limit;
    bool found = false;
    for (;;) {
        found = look();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Tested after look, so a zero limit still asks once; without inotify that one answer
        // stands.
        if (found || left.count() <= 0 || watch < 0)
            break;
        pollfd fd{watch, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) > 0) {
            char events[4096];
            // Events left queued would wake the next poll at once; the non-blocking read ends the
            // loop.
            while (read(watch, events, sizeof events) > 0) {
            }
        }
    }
    if (watch >= 0)
        close(watch);
    return found;
}
