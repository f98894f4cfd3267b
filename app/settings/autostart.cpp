#include "app/settings/autostart.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryName = "vellumo.desktop";
// An entry is a few hundred bytes; a file much larger is not one we wrote.
constexpr std::size_t kMaxEntryBytes = 64u << 10;

std::string Reason(int error) { return std::strerror(error); }

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // close() reports late write errors (a full disk on some file systems).
    bool Close() {
        if (fd_ < 0)
            return true;
        const bool ok = close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

fs::path ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* pw = getpwuid(getuid());
        home = (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') ? pw->pw_dir : nullptr;
    }
    if (home == nullptr)
        return {};
    return fs::path(home) / ".config";
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

bool Representable(std::string_view text) {
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\t' && c != '\n' && c != '\r') || b == 0x7F)
            return false;
    }
    return IsUtf8(text);
}

// The path of the program now running. A program replaced on disk while it
// runs reads as "PATH (deleted)"; the new one at PATH is the one to start.
std::string RunningProgram(std::string& problem) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        problem = "the program's own path could not be read from /proc/self/exe: " + ec.message();
        return {};
    }
    std::string path = self.string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted) && !fs::exists(path, ec)) {
        const std::string replaced = path.substr(0, path.size() - kDeleted.size());
        if (fs::exists(replaced, ec))
            path = replaced;
    }
    return path;
}

// Each missing folder of the chain is made private, as the XDG base
// directory rules ask of a folder made for the user.
std::string MakeFolders(const fs::path& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return {};
    fs::path made;
    for (const fs::path& part : folder) {
        made /= part;
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return "the folder " + made.string() + " could not be made: " + Reason(errno);
    }
    if (stat(folder.c_str(), &st) != 0)
        return "the folder " + folder.string() + " could not be made: " + Reason(errno);
    if (!S_ISDIR(st.st_mode))
        return folder.string() + " is not a folder, so the login entry cannot be put in it";
    return {};
}

// What stands at the entry's place: nothing, a regular file, or something
// that is not ours to follow or remove.
enum class Found { kNothing, kFile, kOther };

Found Look(const fs::path& path, std::string& problem) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        // A folder on the way that is missing or not a folder holds no entry.
        if (errno == ENOENT || errno == ENOTDIR)
            return Found::kNothing;
        problem = path.string() + " could not be looked at: " + Reason(errno);
        return Found::kOther;
    }
    if (S_ISREG(st.st_mode))
        return Found::kFile;
    const char* what = S_ISDIR(st.st_mode) ? "a folder" : S_ISLNK(st.st_mode) ? "a symbolic link" : "a special file";
    problem = path.string() + " is " + what + ", not a regular file; it was left as it is";
    return Found::kOther;
}

// True when the file at path holds exactly text.
bool Holds(const fs::path& path, const std::string& text) {
    Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > kMaxEntryBytes)
            return false;
    }
    return content == text;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A temp file beside the entry, synced and renamed over it: a login never
// finds half an entry. The temp name does not end in ".desktop", so a
// session never starts a leftover one.
std::string Replace(const fs::path& path, const std::string& text) {
    const fs::path folder = path.parent_path();
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    Fd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return path.string() + " could not be written: " + Reason(errno);
    const bool ok = fchmod(fd.get(), 0644) == 0 && WriteAll(fd.get(), text) && fsync(fd.get()) == 0 && fd.Close() &&
                    rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        unlink(temp.c_str());
        return path.string() + " could not be written: " + Reason(error);
    }
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        fsync(dir.get());
    return {};
}

}  // namespace

fs::path AutostartEntryPath() {
    const fs::path config = ConfigHome();
    if (config.empty())
        return {};
    return config / "autostart" / kEntryName;
}

std::optional<std::string> DesktopExecArgument(const std::string& argument) {
    if (!Representable(argument))
        return std::nullopt;
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    std::string quoted;
    if (quote)
        quoted += '"';
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted += '\\';
        quoted += c;
        // A lone "%" would start a field code.
        if (c == '%')
            quoted += '%';
    }
    if (quote)
        quoted += '"';
    // The string escapes are undone before the quoting, so they go on last.
    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

std::optional<std::string> AutostartEntryText(const std::string& program) {
    const std::optional<std::string> exec = DesktopExecArgument(program);
    if (!exec)
        return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vellumo\n"
           "Comment=Prints mail as it arrives\n"
           "Exec=" +
           *exec +
           "\n"
           "Icon=vellumo\n"
           "Terminal=false\n";
}

std::string ApplyLoadAtStartup(int32_t loadAtStartup) {
    if (loadAtStartup == 0)
        return ApplyLoadAtStartup(0, std::string());
    std::string problem;
    const std::string program = RunningProgram(problem);
    if (!problem.empty())
        return problem;
    return ApplyLoadAtStartup(loadAtStartup, program);
}

std::string ApplyLoadAtStartup(int32_t loadAtStartup, const std::string& program) {
    const fs::path path = AutostartEntryPath();
    if (path.empty())
        return "no home folder is known (HOME is not set), so there is no autostart folder";
    std::string problem;
    const Found found = Look(path, problem);
    if (found == Found::kOther)
        return problem;

    if (loadAtStartup == 0) {
        if (found == Found::kNothing)
            return {};
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            return path.string() + " could not be removed: " + Reason(errno);
        return {};
    }

    if (program.empty() || program[0] != '/')
        return "the program's path \"" + program + "\" is not absolute, so a login could not start it";
    const std::optional<std::string> text = AutostartEntryText(program);
    if (!text)
        return "the program's path " + program +
               " is not UTF-8 text without control characters, so a desktop entry cannot hold it";
    if (found == Found::kFile && Holds(path, *text))
        return {};
    problem = MakeFolders(path.parent_path());
    if (!problem.empty())
        return problem;
    return Replace(path, *text);
}
