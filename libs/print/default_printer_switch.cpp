/*
 * Makes a chosen printer the user's default while an object lives, then puts the earlier choice
 * back. The constructor takes a process-wide lock, compares the default in effect with the wanted
 * one and, if they differ, saves the user's own entry from the lpoptions file before changing it.
 * The destructor restores that entry if the change succeeded and then releases the lock.
 */
#include "libs/print/default_printer_switch.h"

#include <cups/cups.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <utility>

#include "libs/print/print_util.h"

namespace print_internal {
namespace {

std::mutex& SwitchMutex() {
    static std::mutex m;
    return m;
}

std::string HomeDir() {
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    // The directory string lies inside buf, so it is copied into the returned string before buf
    // goes.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

std::string ServerRootOptions() {
    const char* root = std::getenv("CUPS_SERVERROOT");
    return std::string(root && *root ? root : "/etc/cups") + "/lpoptions";
}

}  // namespace

std::string UserOptionsFile() {
#if CUPS_VERSION_MAJOR > 2 || (CUPS_VERSION_MAJOR == 2 && CUPS_VERSION_MINOR > 4) || \
    (CUPS_VERSION_MAJOR == 2 && CUPS_VERSION_MINOR == 4 && CUPS_VERSION_PATCH >= 3)
    if (getuid() == 0)
        return ServerRootOptions();
#endif
    std::string home = HomeDir();
    return home.empty() ? ServerRootOptions() : home + "/.cups/lpoptions";
}

std::string UserOwnDefault() {
    std::ifstream in(UserOptionsFile());
    std::string line;
    // As libcups reads it: the keyword in any case, comments skipped, the
    // first "Default" line counts.
    while (std::getline(in, line)) {
        std::size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line[at] == '#')
            continue;
        std::size_t end = line.find_first_of(" \t", at);
        if (end == std::string::npos || strcasecmp(line.substr(at, end - at).c_str(), "Default") != 0)
            continue;
        std::size_t name = line.find_first_not_of(" \t", end);
        if (name == std::string::npos)
            continue;
        // The name ends at the first blank, and options after it are ignored: "Default
        // office/draft media=a4" gives "office/draft".
        std::size_t nameEnd = line.find_first_of(" \t\r", name);
        return line.substr(name, nameEnd == std::string::npos ? std::string::npos : nameEnd - name);
    }
    return std::string();
}

DefaultPrinterSwitch::DefaultPrinterSwitch(const char* wanted, PrintSystem system) : system_(std::move(system)) {
    // Held until the destructor, even when nothing is switched. The mutex is not recursive, so a
    // thread must not create a second switch while it holds one.
    SwitchMutex().lock();
    PrintUtil util(system_);
    std::string current;
    util.GetDefaultPrinter(current, nullptr);
    const char* name = wanted ? wanted : "";
    if (strcasecmp(current.c_str(), name) != 0) {
        // Read before SetDefaultPrinter, which replaces the entry.
        ownDefault_ = UserOwnDefault();
        // A switch that failed changed nothing, so there is nothing to restore.
        switched_ = util.SetDefaultPrinter(name) != 0;
    }
}

DefaultPrinterSwitch::~DefaultPrinterSwitch() {
    // Restoring comes before unlocking, or a waiting thread could take the temporary printer for
    // the user's own choice.
    if (switched_)
        RestoreUserDefault(ownDefault_, system_);
    SwitchMutex().unlock();
}

}  // namespace print_internal
