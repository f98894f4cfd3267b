#pragma once
#include <string>

namespace platform {

// An exclusive flock(2) on one file in LockFolder(). The lock belongs to the
// open file, so it goes with the holder's death and two objects in one
// process exclude each other like two processes do. The file is never
// deleted: unlinking a locked file would let a newcomer lock a fresh one.
class LockFile {
public:
    explicit LockFile(const char* name);  // does not take it yet
    ~LockFile();                          // releases
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // true when taken now; false when another holder has it (never waits).
    // error (optional) gets a one-line reason when the lock file could not be
    // opened at all (then the result is also false, and Held() false).
    bool TryAcquire(std::string* error = nullptr);
    bool Held() const;
    void Release();

private:
    const char* name_;
    int fd_ = -1;
};

// Held for their whole life by the long-running modes (the tray program,
// --headless).
class InstanceLock : public LockFile {
public:
    InstanceLock() : LockFile("instance.lock") {}
};

// Held for the length of every check cycle by whichever process runs it.
class CheckLock : public LockFile {
public:
    CheckLock() : LockFile("check.lock") {}
};

// The folder holding the lock files (made if missing):
// $XDG_RUNTIME_DIR/vellumo, else $XDG_DATA_HOME/vellumo (default
// $HOME/.local/share/vellumo). A candidate that is a link, not ours or
// writable by others is passed over. Empty when none can be had; why
// (optional) then gets the reason.
std::string LockFolder(std::string* why = nullptr);

}  // namespace platform
