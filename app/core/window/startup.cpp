/*
 * Drives the program's start through a chain of replaceable steps, where RunStartup calls the
 * given hooks in turn and the other functions here serve as the default probe, the message text
 * and the first-run step.
 */
#include "app/core/window/startup.h"

#include "app/settings/settings.h"

#include <sys/socket.h>
#include <unistd.h>

std::string SocketsMissingText() {
    return std::string("This program requires Winsock 2, which is available free of charge from the Microsoft Web "
                       "Site at ") +
           kSocketsLibrarySite + ". Search for Winsock 2 on their site.";
}

bool SocketsLibraryPresent() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void RunFirstRunSetup(const std::function<void()>& wizard) {
    if (!IsAccountSetUp() && wizard)
        wizard();
}

int RunStartup(const StartupSteps& steps) {
    if (steps.anotherInstance && steps.anotherInstance())
        return 0;
    // Unset hooks are skipped, but an unset probe falls back to the real one, so the sockets test
    // cannot be left out.
    const bool present = steps.socketsPresent ? steps.socketsPresent() : SocketsLibraryPresent();
    if (!present) {
        if (steps.stopBox)
            steps.stopBox(kInstallationTerminated, SocketsMissingText());
        return 0;
    }
    if (steps.firstRunSetup)
        steps.firstRunSetup();
    return steps.runMainWindow ? steps.runMainWindow() : 0;
}
