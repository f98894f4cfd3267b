#include "platform/instance/instance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string Trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Ours alone: a real folder (not a link), owned by us, that nobody else can
// write to, so nobody else can swap the lock files under us.
bool Private(const struct stat& st, std::string* why, const std::string& path) {
    const char* fault = nullptr;
    if (S_ISLNK(st.st_mode))
        fault = "is a symbolic link";
    else if (!S_ISDIR(st.st_mode))
        fault = "is not a folder";
    else if (st.st_uid != geteuid())
        fault = "belongs to another user";
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        fault = "is writable by others";
    if (fault && why)
        *why = "lock folder " + path + " " + fault;
    return fault == nullptr;
}

// Makes path (0700) when missing, then checks what is there without
// following a link.
bool MakePrivateFolder(const std::string& path, std::string* why) {
    if (mkdir(path.c_str(), 0700) == 0) {
        // The umask may have taken bits away; add none beyond the owner's.
        chmod(path.c_str(), 0700);
    } else if (errno != EEXIST) {
        *why = "cannot make lock folder " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        *why = "cannot look at lock folder " + path + ": " + std::strerror(errno);
        return false;
    }
    return Private(st, why, path);
}

// The runtime folder is made by the session; we only use one that is there.
std::string RuntimeCandidate(std::string* why) {
    const char* env = std::getenv("XDG_RUNTIME_DIR");
    std::string runtime = Trimmed(env ? env : "");
    if (runtime.empty() || runtime.front() != '/') {
        *why = "XDG_RUNTIME_DIR is not set";
        return {};
    }
    struct stat st {};
    if (stat(runtime.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = "XDG_RUNTIME_DIR " + runtime + " is not a folder";
        return {};
    }
    if (access(runtime.c_str(), W_OK | X_OK) != 0) {
        *why = "XDG_RUNTIME_DIR " + runtime + " is not writable";
        return {};
    }
    return (runtime == "/" ? "" : runtime) + "/vellumo";
}

std::string DataCandidate() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (xdg && xdg[0] == '/') {
        base = Trimmed(xdg);
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd* pw = getpwuid(getuid());
            home = pw && pw->pw_dir ? pw->pw_dir : "/";
        }
        base = std::filesystem::path(home) / ".local" / "share";
    }
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    return (base / "vellumo").string();
}

}  // namespace

std::string LockFolder(std::string* why) {
    std::string runtimeWhy;
    std::string runtime = RuntimeCandidate(&runtimeWhy);
    if (!runtime.empty() && MakePrivateFolder(runtime, &runtimeWhy))
        return runtime;
    std::string dataWhy;
    std::string data = DataCandidate();
    if (MakePrivateFolder(data, &dataWhy))
        return data;
    if (why)
        *why = runtimeWhy + "; " + dataWhy;
    return {};
}

LockFile::LockFile(const char* name) : name_(name) {}

LockFile::~LockFile() { Release(); }

bool LockFile::TryAcquire(std::string* error) {
    if (fd_ >= 0)
        return true;
    std::string why;
    std::string folder = LockFolder(&why);
    if (folder.empty()) {
        if (error)
            *error = why;
        return false;
    }
    std::string path = folder + "/" + name_;
    // Each attempt opens its own file description: flock ties the lock to it,
    // so a second object of this process is refused like another process.
    // Read-only is enough for flock and still opens a file an odd umask made
    // read-only.
    int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = "cannot open lock file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        if (error)
            *error = "lock file " + path + " is not a plain file of ours";
        close(fd);
        return false;
    }
    if ((st.st_mode & 07777) != 0600)
        fchmod(fd, 0600);
    int rc;
    do
        rc = flock(fd, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int err = errno;
        close(fd);
        if (err != EWOULDBLOCK && error)
            *error = "cannot lock " + path + ": " + std::strerror(err);
        return false;
    }
    fd_ = fd;
    return true;
}

bool LockFile::Held() const { return fd_ >= 0; }

void LockFile::Release() {
    if (fd_ < 0)
        return;
    // Closing our only descriptor of the file drops the lock.
    close(fd_);
    fd_ = -1;
}

}  // namespace platform
