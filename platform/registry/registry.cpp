/*
 * Keeps each registry root in a text file, read as a whole and replaced as a whole. Reads go
 * through LoadStore, which gives the tree, the raw text and a problem line, and take no lock.
 * Changes go through UpdateRegistry, which locks, loads, runs the edit on the tree, formats it and
 * hands the text to ReplaceFile. That order matters: the load must happen under the lock, and the
 * new file must be synced before it is renamed. RegistryKey answers from the tree its Open loaded,
 * so later changes to the store show only after another Open.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/registry/registry_format.h"

namespace platform {

namespace {

// A store beyond this is not ours to rewrite; readers take what fits.
constexpr std::size_t kMaxStoreBytes = 16u << 20;
// The most one write call is given. A text of 150 KiB goes out as 65536, 65536 and 22528 bytes
// when no write falls short, which gives three Chunk steps.
constexpr std::size_t kWriteChunk = 64u << 10;

using registry_testing::WriteStep;
registry_testing::StepHook g_step_hook = nullptr;

void Step(WriteStep step) {
    if (g_step_hook)
        g_step_hook(step);
}

// A relative or empty XDG_CONFIG_HOME is ignored, and so is such a HOME; the password database
// comes next and "/" last. With XDG_CONFIG_HOME=conf and HOME=/home/u the result is
// /home/u/.config.
std::filesystem::path ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : "/";
    }
    return std::filesystem::path(home) / ".config";
}

// Owns one descriptor and closes it once: copying is ruled out, and Reset leaves -1 behind so that
// the destructor does not close a number that may have been reused.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Ok and TooLarge leave text worth parsing in out. After Failed it may hold a part, which
// LoadStore does not parse.
enum class ReadResult { Ok, Missing, Directory, NotRegular, TooLarge, Failed };

// Reads up to max bytes of path into out; error holds errno for Failed.
ReadResult ReadFile(const std::filesystem::path& path, std::string& out, std::size_t max, int& error) {
    out.clear();
    // Non-blocking, so that a FIFO in the store's place cannot stall us.
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        error = errno;
        return error == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    }
    // Asking the open descriptor, not the path, makes sure that the file checked is the file read.
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        error = errno;
        return ReadResult::Failed;
    }
    if (S_ISDIR(st.st_mode))
        return ReadResult::Directory;
    if (!S_ISREG(st.st_mode))
        return ReadResult::NotRegular;
    char buf[64 * 1024];
    while (true) {
        ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved before Fd's destructor calls close, which may change errno.
            error = errno;
            return ReadResult::Failed;
        }
        if (n == 0)
            return ReadResult::Ok;
        // out never grows beyond max, so this cannot wrap. A file of exactly max bytes ends with
        // room at 0 and the next read returning 0, which is Ok; one byte more is TooLarge.
        std::size_t room = max - out.size();
        if (static_cast<std::size_t>(n) > room) {
            out.append(buf, room);
            return ReadResult::TooLarge;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// One read of a store: its tree as far as it goes, its text, and the problem
// line (empty when it was read whole or is missing).
struct LoadedStore {
    RegistryTree tree;
    std::string text;
    std::string problem;
};

LoadedStore LoadStore(const std::filesystem::path& path) {
    LoadedStore store;
    int error = 0;
    const ReadResult r = ReadFile(path, store.text, kMaxStoreBytes, error);
    const std::string name = "settings store " + path.string();
    switch (r) {
    case ReadResult::Missing:
        // Leaves before the check below, which takes an empty text for damaged. A store that
        // exists with zero bytes does get there and is reported as damaged.
        return store;
    case ReadResult::Directory:
        store.problem = name + " is a directory";
        return store;
    case ReadResult::NotRegular:
        store.problem = name + " is not a regular file";
        return store;
    case ReadResult::Failed:
        store.problem = name + " cannot be read: " + std::error_code(error, std::generic_category()).message();
        return store;
    case ReadResult::TooLarge:
        store.problem = name + " is too large (over 16 MiB)";
        // What was read is still parsed. The problem line is already set, so the check, which a
        // cut text would fail, does not replace it.
        break;
    case ReadResult::Ok:
        break;
    }
    std::size_t bad_lines = 0;
    store.tree = ParseRegistry(store.text, &bad_lines);
    // Our writers never leave a bad line, so one means damage even in a
    // file from before the check line.
    if (store.problem.empty() && (CheckRegistryText(store.text) == RegistryCheck::Damaged || bad_lines > 0))
        store.problem = name + " is damaged (cut or changed outside Vellumo)";
    return store;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), std::min(data.size(), kWriteChunk));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take less than it was offered; the loop goes on with the rest.
        data.remove_prefix(static_cast<std::size_t>(n));
        Step(WriteStep::Chunk);
    }
    return true;
}

bool MakePrivateDir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    // Only this last folder is made with mode 0700, and one that exists keeps its mode. EEXIST may
    // also mean a plain file of that name, hence the directory test.
    if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST)
        return std::filesystem::is_directory(dir, ec);
    return false;
}

// Temp files of writers that died; only called under the lock, when no
// writer can be using one.
void RemoveStaleTemps(const std::filesystem::path& dir, const std::string& prefix) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        if (std::string_view(e->d_name).starts_with(prefix))
            unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

// Writes content to a temp file in the store's folder, syncs it and renames
// it over the store, then syncs the folder.
bool ReplaceFile(const std::filesystem::path& path, const std::string& content) {
    const std::filesystem::path dir = path.parent_path();
    // For user.reg this is ".user.reg.tmp-". Having the store's name in it keeps the cleanup away
    // from the temp files of the other root, whose writers hold a different lock.
    const std::string prefix = "." + path.filename().string() + ".tmp-";
    RemoveStaleTemps(dir, prefix);
    std::string temp = (dir / (prefix + "XXXXXX")).string();
    // mkostemp puts the real name into temp, which the rename and the unlink below use. The file
    // is in the store's own folder because rename cannot cross file systems.
    Fd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    // The sync has to succeed before the rename; otherwise a crash could leave the store's name on
    // a file whose content never reached the disk.
    bool ok = fchmod(fd.get(), 0600) == 0 && WriteAll(fd.get(), content) && fsync(fd.get()) == 0;
    Step(WriteStep::Synced);
    fd.Reset();
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    Step(WriteStep::Renamed);
    // Makes the rename itself last through a crash. The new content is already in place, so a
    // failure here does not change the result.
    Fd dfd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0)
        fsync(dfd.get());
    Step(WriteStep::FolderSynced);
    return true;
}

}  // namespace

std::filesystem::path RegistryStorePath(RegistryRoot root) {
    return ConfigHome() / "vellumo" / (root == RegistryRoot::LocalMachine ? "machine.reg" : "user.reg");
}

RegistryTree ReadRegistry(RegistryRoot root, std::string* problem) {
    LoadedStore store = LoadStore(RegistryStorePath(root));
    if (problem)
        *problem = std::move(store.problem);
    // A member is not moved by a plain return, so std::move saves copying the whole tree.
    return std::move(store.tree);
}

// Reads and parses the store anew, so the answer may differ from that of an earlier ReadRegistry.
std::string RegistryProblem(RegistryRoot root) { return LoadStore(RegistryStorePath(root)).problem; }

bool UpdateRegistry(RegistryRoot root, const std::function<void(RegistryTree&)>& edit) {
    const std::filesystem::path path = RegistryStorePath(root);
    if (!MakePrivateDir(path.parent_path()))
        return false;
    // The lock needs a file of its own: the rename gives the store's name to a new file, and a
    // lock on the old one would no longer keep out writers that open the new one.
    const std::string lock_path = path.string() + ".lock";
    Fd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0)
        return false;
    while (flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    Step(WriteStep::Locked);
    LoadedStore old = LoadStore(path);
    // Never replace a store we could not read whole: the part we could read
    // would stand for all of it, and the damaged file would be gone.
    if (!old.problem.empty())
        return false;
    Step(WriteStep::Read);
    RegistryTree tree = std::move(old.tree);
    // Runs with the lock held, so edit must not change the same root through another call: that
    // call opens the lock file again and would wait for this one forever. If edit throws, nothing
    // is written and the lock is released.
    edit(tree);
    std::string new_text = FormatRegistry(tree);
    // Compares the whole text, check line included. A missing store or one in format 1 is
    // therefore written even when edit leaves the tree alone.
    if (new_text == old.text)
        return true;
    // The same limit as for reading, so that no store is written that the next LoadStore would
    // report as too large.
    if (new_text.size() > kMaxStoreBytes)
        return false;
    return ReplaceFile(path, new_text);
    // The lock goes with the descriptor.
}

// problem_ is set even when the key is not found, so a caller can tell a missing key from an
// unreadable store. A failed Open also drops what an earlier one had loaded.
bool RegistryKey::Open(RegistryRoot root, std::string_view path) {
    tree_ = ReadRegistry(root, &problem_);
    path_ = std::string(path);
    open_ = tree_.KeyExists(path_);
    if (!open_)
        tree_ = RegistryTree();
    return open_;
}

const RegistryValue* RegistryKey::FindValue(std::string_view name) const {
    return open_ ? tree_.FindValue(path_, name) : nullptr;
}

bool RegistryKey::GetString(std::string_view name, std::string& text) const {
    return open_ && tree_.GetString(path_, name, text);
}

bool RegistryKey::GetNumber(std::string_view name, uint32_t& number) const {
    return open_ && tree_.GetNumber(path_, name, number);
}

bool RegistryKey::GetBytes(std::string_view name, std::string& bytes) const {
    return open_ && tree_.GetBytes(path_, name, bytes);
}

// A key that is not open gives an empty list, just like one without values; IsOpen tells them
// apart.
std::vector<RegistryValue> RegistryKey::Values() const {
    return open_ ? tree_.Values(path_) : std::vector<RegistryValue>();
}

std::vector<std::string> RegistryKey::Subkeys() const {
    return open_ ? tree_.Subkeys(path_) : std::vector<std::string>();
}

bool RegistryCreateKey(RegistryRoot root, std::string_view path) {
    if (!RegistryKeyPathFits(path))
        return false;
    return UpdateRegistry(root, [&](RegistryTree& t) { t.CreateKey(path); });
}

bool RegistrySetString(RegistryRoot root, std::string_view path, std::string_view name, std::string_view text) {
    if (!RegistryKeyPathFits(path))
        return false;
    return UpdateRegistry(root, [&](RegistryTree& t) { t.SetString(path, name, text); });
}

bool RegistrySetNumber(RegistryRoot root, std::string_view path, std::string_view name, uint32_t number) {
    if (!RegistryKeyPathFits(path))
        return false;
    return UpdateRegistry(root, [&](RegistryTree& t) { t.SetNumber(path, name, number); });
}

bool RegistrySetBytes(RegistryRoot root, std::string_view path, std::string_view name, std::string_view bytes) {
    if (!RegistryKeyPathFits(path))
        return false;
    return UpdateRegistry(root, [&](RegistryTree& t) { t.SetBytes(path, name, bytes); });
}

// found is set inside the edit, before anything is written, so both flags are needed: a value may
// be found and the write still fail, or the update succeed with nothing to delete.
bool RegistryDeleteValue(RegistryRoot root, std::string_view path, std::string_view name) {
    bool found = false;
    bool ok = UpdateRegistry(root, [&](RegistryTree& t) { found = t.DeleteValue(path, name); });
    return ok && found;
}

bool RegistryDeleteKeyTree(RegistryRoot root, std::string_view path) {
    bool found = false;
    bool ok = UpdateRegistry(root, [&](RegistryTree& t) { found = t.DeleteKeyTree(path); });
    return ok && found;
}

namespace registry_testing {
void SetWriteStepHook(StepHook hook) { g_step_hook = hook; }
}  // namespace registry_testing

}  // namespace platform
