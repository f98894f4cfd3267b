/*
 * Vets the folder that receives message files and clears out what dead writers left there. The
 * first function runs its checks from cheap to costly, text of the path before the disk, and stops
 * at the first failure, whose reason it returns. The second works from file names alone and treats
 * a folder it cannot open as having nothing to remove. They share no state.
 */
#include "app/retrieval/message_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "app/core/file_util.h"

std::string CheckMessageFolder(const std::string& folder) {
    if (folder.empty())
        return "No message folder is set (FaxList): choose one in the settings";
    const std::string quoted = "\"" + folder + "\"";
    if (folder.front() != '/')
        return "The message folder " + quoted + " is not an absolute path";
    if (!FileUtil::MessagePathsFit(folder))
        return "The message folder " + quoted + " is too long: its message files would not fit " +
               std::to_string(FileUtil::kMaxPath) + " bytes";
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        // Only a missing folder is made; another error, such as a denied parent, is reported as it
        // is.
        if (errno != ENOENT)
            return "Cannot use the message folder " + quoted + ": " + std::strerror(errno);
        // The second stat fills st for the folder just made, which the type check below reads.
        if (FileUtil::CreateFolders(folder + "/") != 1 || ::stat(folder.c_str(), &st) != 0)
            return "Cannot make the message folder " + quoted + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode))
        return "The message folder " + quoted + " is not a folder";
    // Permission bits say nothing to root and nothing about a read-only
    // mount: only a real write tells.
    std::string probe;
    if (FileUtil::StageFile(folder + "/.write-test", "", 0, probe) != 1)
        return "Cannot write in the message folder " + quoted + ": " + std::strerror(errno);
    ::unlink(probe.c_str());
    return std::string();
}

int SweepWriteLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    int removed = 0;
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name.size() < 8 || name[0] != '.')
            continue;
        const std::size_t mark = name.rfind(".tmp-");
        if (mark == std::string::npos)
            continue;
        char* end = nullptr;
        // For ".a.tmp-412-3" parsing starts at "412" and must stop at the next "-". Zero and
        // negative numbers are refused because kill would take them as process groups.
        const long pid = std::strtol(name.c_str() + mark + 5, &end, 10);
        if (pid <= 0 || end == nullptr || *end != '-')
            continue;
        // Signal 0 only tests for existence. EPERM still means a living process, so only ESRCH
        // lets the file go.
        if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}
