#pragma once
#include <functional>
#include <string>

// The address named when the sockets library is missing.
inline constexpr const char* kSocketsLibrarySite = "https://www.microsoft.com";
// The stop box of a machine without the sockets library.
inline constexpr const char* kInstallationTerminated = "Installation Terminated";
std::string SocketsMissingText();

// True when the machine can make an Internet socket at all. The mail library
// needs nothing else to be there.
bool SocketsLibraryPresent();

// Runs wizard when the account was never set up (no non-empty POP3
// password is stored).
void RunFirstRunSetup(const std::function<void()>& wizard);

// The steps of start-up, in their order; each one replaceable.
struct StartupSteps {
    // True when another Vellumo (the tray program or --headless) runs.
    std::function<bool()> anotherInstance;
    std::function<bool()> socketsPresent;
    // A message box without owner, with the stop icon.
    std::function<void(const std::string& caption, const std::string& text)> stopBox;
    // The setup wizard when the account was never set up.
    std::function<void()> firstRunSetup;
    // Creates the main window and runs the message loop; gives its code.
    std::function<int()> runMainWindow;
};

// Another instance: 0 at once, nothing shown. No sockets: the stop box, then
// 0. Otherwise first-run setup and the main window's loop, whose code it
// gives.
int RunStartup(const StartupSteps& steps);
