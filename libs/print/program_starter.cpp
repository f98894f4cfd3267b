/*
 * Checks whether a program can be found through PATH, and shapes a file path so that it is safe
 * from being read as an option.
 */
#include "libs/print/program_starter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/shell/shell.h"

namespace print_starter {

static_assert(kRunNotStarted == platform::kRunNotStarted && kRunTimedOut == platform::kRunTimedOut &&
              kRunSignalled == platform::kRunSignalled);

bool FoundOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (name.empty() || !path)
        return false;
    std::string folders(path);
    std::size_t start = 0;
    // The end itself is included so that a trailing colon counts: "/bin:" has size 5, and the
    // round at 5 tries the current folder.
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string candidate = end > start ? folders.substr(start, end - start) : std::string(".");
        candidate.push_back('/');
        candidate.append(name);
        struct stat st;
        // Folders can pass the X_OK test too, hence the check for a regular file.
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
