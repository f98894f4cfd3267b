/*
 * Converts a document to PDF by running LibreOffice headless with a profile and an output folder
 * of its own. Conversion::Run prepares the profile folders, makes a fresh temporary folder, runs
 * the command under a mutex shared by the process, then finds the PDF and checks that it is whole.
 * The first step that fails leaves its reason in failure_. The destructor removes the temporary
 * folder, so the file named by pdf_ must be used while the Conversion lives.
 */
#include "libs/print/office_print.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "libs/print/program_starter.h"

namespace print_office {
namespace {

// Two LibreOffice processes on one profile get in each other's way (the
// second hands its work to the first, or finds the profile locked).
std::mutex& OfficeMutex() {
    static std::mutex m;
    return m;
}

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    // A relative path would depend on the working directory, so only an absolute one counts;
    // otherwise the account's passwd entry is asked.
    if (home && *home == '/')
        return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    // getpwuid_r returns 0 with found null when the user has no entry, hence both tests. pw_dir
    // points into buf and is copied into the returned string before buf goes.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
        *found->pw_dir == '/')
        return found->pw_dir;
    return std::string();
}

// A folder of ours, mode 0700: made when missing; never a link.
bool PrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // lstat does not follow a link, so a link fails the directory test even when it points to a
    // folder. A folder of another user fails too.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    // The mask includes the setuid, setgid and sticky bits. An existing folder of mode 0755 is
    // narrowed to 0700 here.
    return (st.st_mode & 07777) == 0700 || chmod(path.c_str(), 0700) == 0;
}

// The cache folder itself may be missing on a fresh account.
bool MakeParents(const std::string& path) {
    // The search starts at 1 to pass over the root slash. For /home/u/.cache the loop makes /home
    // and /home/u, and the return below makes the last part, which no slash follows.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string ProfileDir() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base;
    if (cache && *cache == '/') {
        base = cache;
    } else {
        std::string home = HomeDir();
        if (home.empty())
            return std::string();
        base = home + "/.cache";
    }
    // "/var/c//" becomes "/var/c"; the size test keeps a lone "/" from becoming empty.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/vellumo/office-profile";
}

std::string FileUrl(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes must be unsigned: a negative char would give c >> 4 a negative index into kHex.
    // Byte 0xC3 becomes %C3, while slashes stay as they are and keep the path's structure.
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

std::vector<std::string> Command(const std::string& file, const std::string& outDir, const std::string& profileDir) {
    // A LibreOffice the user has open would otherwise take the request over
    // and soffice would return at once, telling nothing of the result.
    return {"soffice", "-env:UserInstallation=" + FileUrl(profileDir), "--headless", "--convert-to", "pdf",
            "--outdir", outDir, print_starter::PathArgument(file)};
}

bool IsCompletePdf(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the S_ISREG test then
    // turns it away.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool whole = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 5) {
        char head[5];
        // The end marker is sought in the last 1024 bytes only: bytes 1976 to 2999 of a 3000-byte
        // file, or all of a 600-byte one. A file cut short normally lacks it.
        const off_t tailSize = std::min<off_t>(st.st_size, 1024);
        std::string tail(static_cast<std::size_t>(tailSize), '\0');
        whole = pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                std::string_view(head, sizeof head) == "%PDF-" &&
                pread(fd, tail.data(), tail.size(), st.st_size - tailSize) == static_cast<ssize_t>(tail.size()) &&
                tail.find("%%EOF") != std::string::npos;
    }
    close(fd);
    return whole;
}

Conversion::~Conversion() {
    if (folder_.empty())
        return;
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

bool Conversion::Run(const std::string& file, const PrintSystem& system) {
    const std::string leaf = std::filesystem::path(file).filename().string();
    std::string profile = ProfileDir();
    if (profile.empty()) {
        failure_ = "there is no home folder for LibreOffice's settings";
        return false;
    }
    // Cutting at the last slash twice turns base/vellumo/office-profile into base/vellumo and then
    // base. Only the two inner folders are held to mode 0700; base and those above it keep the
    // mode they have.
    std::string vellumo = profile.substr(0, profile.rfind('/'));
    if (!MakeParents(vellumo.substr(0, vellumo.rfind('/'))) || !PrivateFolder(vellumo) || !PrivateFolder(profile)) {
        failure_ = "LibreOffice's settings folder " + profile + " cannot be made";
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/vellumo-office-XXXXXX";
    // mkdtemp makes the folder 0700.
    if (!mkdtemp(pattern.data())) {
        failure_ = "no private folder can be made for LibreOffice's PDF";
        return false;
    }
    // Set only once mkdtemp has put the real name into pattern, so the destructor removes nothing
    // that was not made here.
    folder_ = pattern;
    int status = 0;
    {
        std::lock_guard<std::mutex> lock(OfficeMutex());
        status = system.Run(Command(file, folder_, profile), kTimeLimit);
    }
    // LibreOffice names the PDF after the document; take any it made.
    std::string expected = folder_ + "/" + std::filesystem::path(leaf).stem().string() + ".pdf";
    std::error_code ec;
    // For report.docx this looks for report.pdf. The folder is new for this run, so another PDF
    // found in it can stand in.
    if (!std::filesystem::is_regular_file(expected, ec)) {
        expected.clear();
        for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
            if (entry.is_regular_file(ec) && entry.path().extension() == ".pdf") {
                expected = entry.path().string();
                break;
            }
        }
    }
    // Whether a PDF exists decides the outcome; status only chooses the message when there is
    // none.
    if (expected.empty()) {
        if (status == print_starter::kRunNotStarted)
            failure_ = "LibreOffice (soffice) cannot be started to print " + leaf;
        else if (status == print_starter::kRunTimedOut)
            failure_ = "LibreOffice did not finish " + leaf + " within " +
                       std::to_string(std::chrono::duration_cast<std::chrono::minutes>(kTimeLimit).count()) +
                       " minutes";
        else
            failure_ = "LibreOffice made no PDF of " + leaf;
        return false;
    }
    // A run stopped by the time limit can leave part of a PDF, so finding the file is not enough.
    if (!IsCompletePdf(expected)) {
        failure_ = "LibreOffice made an incomplete PDF of " + leaf;
        return false;
    }
    pdf_ = expected;
    return true;
}

}  // namespace print_office
