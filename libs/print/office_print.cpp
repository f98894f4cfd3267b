#include "libs/print/office_print.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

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
    if (home && *home == '/')
        return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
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
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    return (st.st_mode & 07777) == 0700 || chmod(path.c_str(), 0700) == 0;
}

// The cache folder itself may be missing on a fresh account.
bool MakeParents(const std::string& path) {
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
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/vellumo/office-profile";
}

std::string FileUrl(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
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

std::vector<std::string> Command(const std::string& printer, const std::string& file,
                                 const std::string& profileDir) {
    // A LibreOffice the user has open would otherwise take the request over
    // and soffice would return at once, telling nothing of the print.
    return {"soffice", "-env:UserInstallation=" + FileUrl(profileDir), "--headless", "--pt", printer,
            print_starter::PathArgument(file)};
}

uint32_t PrintDocument(const std::string& printer, const std::string& file, const PrintSystem& system) {
    std::string profile = ProfileDir();
    if (profile.empty())
        return 0;
    std::string vellumo = profile.substr(0, profile.rfind('/'));
    if (!MakeParents(vellumo.substr(0, vellumo.rfind('/'))) || !PrivateFolder(vellumo) || !PrivateFolder(profile))
        return 0;
    std::lock_guard<std::mutex> lock(OfficeMutex());
    return system.Run(Command(printer, file, profile), kTimeLimit) == 0 ? 1 : 0;
}

}  // namespace print_office
