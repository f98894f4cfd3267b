#include "app/retrieval/temp_folder.h"

#include "platform/text/text.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxKeptExtension = 16;

enum class Need { Exact0700, NotWritableByOthers };

bool IsOurs(const struct stat& st, Need need) {
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    if (need == Need::Exact0700)
        return (st.st_mode & 07777) == 0700;
    return (st.st_mode & 022) == 0;
}

// Makes the folder (mode 0700) when it is missing, then checks what is there
// without following a link.
bool MakePrivateFolder(const std::string& path, Need need) {
    if (mkdir(path.c_str(), 0700) == 0) {
        // The umask may have taken bits away; never adds any others.
        if (chmod(path.c_str(), 0700) != 0)
            return false;
    } else if (errno != EEXIST) {
        return false;
    }
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && IsOurs(st, need);
}

bool UsableRuntime(const std::string& dir) {
    if (dir.empty() || dir.front() != '/')
        return false;
    struct stat st {};
    return stat(dir.c_str(), &st) == 0 && IsOurs(st, Need::NotWritableByOthers) &&
           access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

std::string TempFolderIn(const std::string& runtimeDir, const std::string& sharedTmp) {
    std::string runtime = WithoutTrailingSlash(runtimeDir);
    if (UsableRuntime(runtime)) {
        std::string own = runtime + "/vellumo";
        std::string tmp = own + "/tmp";
        if (MakePrivateFolder(own, Need::NotWritableByOthers) && MakePrivateFolder(tmp, Need::Exact0700))
            return tmp;
    }
    std::string shared = WithoutTrailingSlash(sharedTmp);
    if (shared.empty() || shared.front() != '/')
        return {};
    std::string mine = (shared == "/" ? "" : shared) + "/vellumo-" + std::to_string(geteuid());
    if (MakePrivateFolder(mine, Need::Exact0700))
        return mine;
    return {};
}

std::string TempFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* shared = std::getenv("TMPDIR");
    if (!shared || shared[0] != '/')
        shared = "/tmp";
    return TempFolderIn(runtime ? runtime : "", shared);
}

std::string SafeAttachmentName(std::string_view name) {
    std::size_t cut = name.find_last_of("\\/:");
    if (cut != std::string_view::npos)
        name.remove_prefix(cut + 1);
    std::size_t first = name.find_first_not_of('.');
    if (first == std::string_view::npos)
        return {};
    name.remove_prefix(first);

    std::string safe(name);
    for (char& c : safe) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            c = '_';
    }
    if (safe.size() <= kMaxAttachmentName)
        return safe;
    // Too long for a file name: shorten the stem so the type stays visible.
    std::size_t dot = safe.rfind('.');
    if (dot != std::string::npos && dot > 0 && safe.size() - dot <= kMaxKeptExtension) {
        std::string ext = safe.substr(dot);
        std::string stem = CutText(std::string_view(safe).substr(0, dot), kMaxAttachmentName - ext.size());
        // A stem cut to nothing would leave a hidden ".ext".
        return stem.empty() ? std::string() : stem + ext;
    }
    return CutText(safe, kMaxAttachmentName);
}

// --- folders of one use each ------------------------------------------------

namespace {

constexpr const char* kUsePrefix = "use-";

// A lock on the private folder itself, held shared while a use makes and
// locks its folder and exclusive by the sweep: a folder the sweep finds
// unlocked then really has no use behind it.
class FolderLock {
public:
    FolderLock(const std::string& folder, int operation) {
        fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ >= 0 && flock(fd_, operation) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~FolderLock() {
        if (fd_ >= 0)
            close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

void RemoveTree(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace

DecodeScope::DecodeScope() : DecodeScope(TempFolder()) {}

DecodeScope::DecodeScope(const std::string& parent) {
    if (parent.empty())
        return;
    FolderLock making(parent, LOCK_SH);
    if (!making.Held())
        return;
    std::string path = parent + "/" + kUsePrefix + "XXXXXX";
    if (!mkdtemp(path.data()))
        return;
    lock_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock_ < 0 || flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        if (lock_ >= 0)
            close(lock_);
        lock_ = -1;
        rmdir(path.c_str());
        return;
    }
    path_ = std::move(path);
}

DecodeScope::~DecodeScope() {
    if (!path_.empty())
        RemoveTree(path_);
    if (lock_ >= 0)
        close(lock_);
}

int SweepDecodeLeftovers(const std::string& given) {
    const std::string parent = given.empty() ? TempFolder() : given;
    if (parent.empty())
        return 0;
    FolderLock sweeping(parent, LOCK_EX);
    if (!sweeping.Held())
        return 0;
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string path = it->path().string();
        // Everything else here belongs to a use: to one still running only
        // when it is a use folder that holds its lock.
        if (name.rfind(kUsePrefix, 0) == 0) {
            const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
                close(fd);
                continue;
            }
            if (fd >= 0)
                close(fd);
        }
        RemoveTree(path);
        ++removed;
    }
    return removed;
}
