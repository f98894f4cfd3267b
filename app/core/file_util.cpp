/*
 * Reads, writes, names and opens files, answering most failures with 0 or an empty string. Whole
 * files go through a temporary: StageFile writes and syncs a hidden file beside the target, then
 * WriteWholeFile renames it over the old one or CommitStaged links it to a name that must still be
 * free. Both finish with SyncFolderOf, so that the new name survives a crash too. WriteAt instead
 * changes a file in place. Two process-wide atomic counters supply the numbers for message names
 * and temporary names.
 */
#include "app/core/file_util.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shell/shell.h"

namespace {

std::atomic<unsigned> g_runningNumber{0};
std::atomic<unsigned> g_tempNumber{0};

// Tries again when a signal interrupts the open. O_CLOEXEC keeps the descriptor from passing to
// programs started later.
int OpenRetry(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A write may take fewer bytes than asked, so the loop goes on with the rest: of 10 bytes for
// offset 100, if 4 are taken, 6 follow at 104. offset matters only when positioned is true.
bool WriteAll(int fd, const char* data, std::size_t length, off_t offset, bool positioned) {
    while (length > 0) {
        ssize_t n = positioned ? ::pwrite(fd, data, length, offset) : ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int FileUtil::Exists(const std::string& path) {
    if (path.empty())
        return 0;
    struct stat st;
    // stat follows links, so a link whose target is gone counts as absent, as does a path that may
    // not be looked up.
    return ::stat(path.c_str(), &st) == 0 ? 1 : 0;
}

uint64_t FileUtil::FileSize(const std::string& path) {
    if (path.empty())
        return 0;
    struct stat st;
    // Folders and other special files give 0 as well, so 0 does not tell an empty file from a
    // missing one.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

std::string FileUtil::ReadWholeFile(const std::string& path) {
    std::string data;
    if (path.empty())
        return data;
    int fd = OpenRetry(path.c_str(), O_RDONLY);
    if (fd < 0)
        return data;
    // Growing the string can throw; the catch lets the descriptor be closed and turns the failure
    // into an empty result.
    try {
        struct stat st;
        // The size is just a hint for the reservation. The loop reads until the end, so a file
        // that changes length meanwhile is still read to its end.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            data.reserve(static_cast<std::size_t>(st.st_size));
        char chunk[65536];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // After a read error the part already read is dropped, so a caller does not take a
                // cut file for a whole one.
                data.clear();
                break;
            }
            if (n == 0)
                break;
            data.append(chunk, static_cast<std::size_t>(n));
        }
    } catch (...) {
        data.clear();
        data.shrink_to_fit();
    }
    ::close(fd);
    return data;
}

// The folder that holds a file. FolderOf is not used here: it takes a file
// name without a dot for a folder, and the write would then make a folder in
// the file's place.
static int MakeFolderTree(const std::string& folder);

static void MakeParentFolders(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    // Neither "a.txt" nor "/a.txt" has a folder to make. The result is not looked at, because the
    // open that follows fails if the folder is missing.
    if (slash != std::string::npos && slash > 0)
        MakeFolderTree(path.substr(0, slash));
}

int FileUtil::WriteWholeFile(const std::string& path, std::string_view bytes) {
    return WriteWholeFile(path, bytes.data(), bytes.size());
}

int FileUtil::WriteWholeFile(const std::string& path, const void* bytes, std::size_t length) {
    // Empty contents are refused and an existing file stays as it was.
    if (path.empty() || bytes == nullptr || length == 0)
        return 0;
    std::string temp;
    if (!StageFile(path, bytes, length, temp))
        return 0;
    bool ok = ::rename(temp.c_str(), path.c_str()) == 0;
    // Saved because unlink and the folder sync can change errno, and the caller should see the
    // rename's error.
    const int error = errno;
    if (!ok)
        ::unlink(temp.c_str());
    // The rename is durable only once the folder is.
    ok = ok && SyncFolderOf(path) == 1;
    if (!ok)
        errno = error;
    // 0 can also mean that the new file is in place but its folder could not be synced.
    return ok ? 1 : 0;
}

int FileUtil::StageFile(const std::string& path, const void* bytes, std::size_t length, std::string& temp) {
    temp.clear();
    // Unlike WriteWholeFile, this accepts a length of 0 and then stages an empty file. On success
    // the caller owns the file named by temp and must commit or remove it.
    if (path.empty() || (bytes == nullptr && length > 0))
        return 0;
    MakeParentFolders(path);
    std::string::size_type slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);

    // The temporary file sits beside the target so the rename stays on one
    // file system and replaces the old file in one step.
    int fd = -1;
    // For "/m/list.dat", process 812 and number 3 the name is "/m/.list.dat.tmp-812-3". O_EXCL
    // refuses a name already taken, perhaps by a leftover of an earlier process with the same
    // number, and the next round tries another.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "." + leaf + ".tmp-" + std::to_string(::getpid()) + "-" +
               std::to_string(g_tempNumber.fetch_add(1));
        // Stored mail and what lists it are for the user alone.
        fd = OpenRetry(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        // Any error other than a taken name would meet the next name too, so it ends the attempts.
        if (fd < 0 && errno != EEXIST) {
            temp.clear();
            return 0;
        }
    }
    if (fd < 0) {
        temp.clear();
        return 0;
    }
    // The data must be on disk before the file gets its final name, or a crash could leave that
    // name on incomplete contents.
    bool ok = WriteAll(fd, static_cast<const char*>(bytes), length, 0, false) && ::fsync(fd) == 0;
    int error = errno;
    // close can report a late write error; it counts only when nothing failed earlier, so the
    // first error is the one kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        temp.clear();
        errno = error;
        return 0;
    }
    return 1;
}

int FileUtil::CommitStaged(const std::string& temp, const std::string& path) {
    // Past this check the temporary name is removed whether or not the link succeeds, so a caller
    // that fails has to stage again.
    if (temp.empty() || path.empty())
        return 0;
    // A link never replaces a file that appeared under the name meanwhile.
    if (::link(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
        return 0;
    }
    ::unlink(temp.c_str());
    // The file already stands under its final name here; 0 means that its folder could not be
    // synced.
    return SyncFolderOf(path);
}

int FileUtil::SyncFolderOf(const std::string& path) {
    std::string::size_type slash = path.find_last_of('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "/m/a.txt" gives "/m".
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0                ? std::string("/")
                                                           : path.substr(0, slash);
    const int fd = OpenRetry(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return 0;
    const bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok ? 1 : 0;
}

std::size_t FileUtil::ReadAt(const std::string& path, uint64_t offset, std::size_t length, std::string& buffer) {
    // An offset above LLONG_MAX would turn negative as an off_t.
    buffer.clear();
    if (path.empty() || offset > static_cast<uint64_t>(LLONG_MAX))
        return 0;
    int fd = OpenRetry(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    std::size_t got = 0;
    try {
        // A length too large for memory throws here; the catch clears the buffer and the
        // descriptor is still closed.
        buffer.assign(length, '\0');
        while (got < length) {
            ssize_t n = ::pread(fd, buffer.data() + got, length - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            // Stops on an error or at the end of the file.
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
    } catch (...) {
        buffer.clear();
    }
    ::close(fd);
    // All or nothing: a file that ends early gives 0, although the buffer then still has the full
    // length, with zeros after the bytes read. Callers must go by the result, not by the buffer's
    // size.
    return got == length ? length : 0;
}

std::size_t FileUtil::WriteAt(const std::string& path, const void* bytes, std::size_t length, uint64_t offset) {
    if (path.empty() || bytes == nullptr || length == 0 || offset > static_cast<uint64_t>(LLONG_MAX))
        return 0;
    MakeParentFolders(path);
    // There is no O_TRUNC, so bytes outside the written range keep their values, and a gap beyond
    // the old end reads as zeros. A failure midway can leave part of the new bytes in the file.
    int fd = OpenRetry(path.c_str(), O_WRONLY | O_CREAT, 0666);
    if (fd < 0)
        return 0;
    // fdatasync also flushes a changed file size, which is needed to read appended bytes back.
    bool ok = WriteAll(fd, static_cast<const char*>(bytes), length, static_cast<off_t>(offset), true) &&
              ::fdatasync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    return ok ? length : 0;
}

std::string FileUtil::NameOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    // "/m/a.txt" gives "a.txt"; a path that ends in "/" gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FileUtil::FolderOf(const std::string& path) {
    // Only a dot in the last component makes a file name: folders such as
    // ~/.local are folders.
    std::string::size_type slash = path.find_last_of('/');
    const std::string::size_type leaf = slash == std::string::npos ? 0 : slash + 1;
    // "/m/inbox" has no dot in its last part and comes back whole, while "/m/a.txt" gives "/m".
    if (path.find('.', leaf) == std::string::npos)
        return path;
    // A bare file name such as "a.txt" has no folder to cut off and comes back unchanged.
    if (slash == std::string::npos)
        return path;
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Creates every missing folder of an absolute folder path, from the root down.
static int MakeFolderTree(const std::string& folder) {
    if (IsDirectory(folder))
        return 1;
    // A folder that does not exist yet is made only from an absolute path; a relative one is
    // refused.
    if (folder.empty() || folder[0] != '/')
        return 0;
    std::string made;
    std::string::size_type pos = 1;
    bool any = false;
    while (pos <= folder.size()) {
        std::string::size_type end = folder.find('/', pos);
        if (end == std::string::npos)
            end = folder.size();
        // Skips empty parts, so "/a//b/" makes "/a" and then "/a/b".
        if (end > pos) {
            made += "/";
            made.append(folder, pos, end - pos);
            any = true;
            struct stat st;
            if (::stat(made.c_str(), &st) != 0) {
                // Another thread or process may make the same folder between stat and mkdir, which
                // is fine as long as a folder is there. New folders are open to the user alone.
                if (::mkdir(made.c_str(), 0700) != 0 && !(errno == EEXIST && IsDirectory(made)))
                    return 0;
            }
        }
        pos = end + 1;
    }
    if (!any)
        return 0;
    // Catches a last part that exists but is a file, which the stat in the loop lets through.
    return IsDirectory(folder) ? 1 : 0;
}

int FileUtil::CreateFolders(const std::string& path) {
    if (path.empty())
        return 0;
    // Takes either kind of path by the rule of FolderOf: "/m/a.txt" makes "/m", and "/m/inbox"
    // makes both folders.
    return MakeFolderTree(FolderOf(path));
}

bool FileUtil::MessagePathsFit(const std::string& folder) {
    // The 1 is for the slash between the folder and the file name.
    return folder.size() + 1 + kMaxMessageFileName <= kMaxPath;
}

// Gives names such as "/m/007.txt"; the extension comes without its dot. The name is only found
// free, not reserved, so another process can still take it before the caller creates the file.
std::string FileUtil::UniqueName(const std::string& folder, const std::string& extension) {
    if (folder.empty() || extension.empty())
        return std::string();
    for (;;) {
        unsigned number = g_runningNumber.fetch_add(1);
        char digits[16];
        // Three digits are a minimum: 7 gives "007" and 1000 gives "1000".
        std::snprintf(digits, sizeof digits, "%03u", number);
        std::string name = folder + "/" + digits + "." + extension;
        if (!Exists(name))
            return name;
    }
}

int FileUtil::OpenWithShell(const std::string& path) {
    if (path.empty())
        return 0;
    return platform::ShellOpen(path);
}

int FileUtil::OpenFileOrFolder(const std::string& path, int run) {
    if (path.empty())
        return 0;
    if (run) {
        int code = OpenWithShell(path);
        // Values up to 32 count as failure, as with ShellExecute, and the folder is then opened
        // instead.
        if (code > 32)
            return code;
    }
    return OpenWithShell(FolderOf(path));
}

std::string FileUtil::ProgramFolder() {
    // The program file has no extension here, so its folder is simply the
    // part before the last "/".
    char exe[4096];
    // readlink adds no NUL, so the string below is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return std::string();
    std::string path(exe, static_cast<std::size_t>(n));
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    return path.substr(0, slash);
}

// Prefers a page beside the program. For "/usr/bin" the second choice is
// "/usr/share/vellumo/help.htm". When neither exists the first path is returned all the same, so
// the result does not prove that there is a page.
std::string FileUtil::HelpPagePathFor(const std::string& programFolder) {
    const std::string beside = programFolder + "/help.htm";
    if (::access(beside.c_str(), F_OK) == 0)
        return beside;
    const std::string::size_type slash = programFolder.find_last_of('/');
    if (slash != std::string::npos) {
        const std::string installed = programFolder.substr(0, slash) + "/share/vellumo/help.htm";
        if (::access(installed.c_str(), F_OK) == 0)
            return installed;
    }
    return beside;
}

std::string FileUtil::HelpPagePath() {
    const std::string folder = ProgramFolder();
    // An unknown program folder gives an empty path, which OpenHelpPage takes as nothing to open.
    return folder.empty() ? std::string() : HelpPagePathFor(folder);
}

void FileUtil::OpenHelpPage() {
    std::string page = HelpPagePath();
    if (!page.empty())
        OpenWithShell(page);
}

void FileUtil::SetRunningNumberForTests(unsigned value) {
    // The next UniqueName starts its search at this value, in whatever folder it is asked for.
    g_runningNumber.store(value);
}
