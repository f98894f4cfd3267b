#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Result codes of ShellOpen, as the desktop shell gives them: above 32 means
// the program was started.
inline constexpr int kShellStarted = 33;
inline constexpr int kShellFileNotFound = 2;
inline constexpr int kShellPathNotFound = 3;
inline constexpr int kShellAccessDenied = 5;
inline constexpr int kShellOutOfMemory = 8;
inline constexpr int kShellNoAssociation = 31;

// Starts argv[0] (looked up in PATH) with the given arguments and returns at
// once: 0 when it started, else an errno value. It must not wait for the
// program to finish.
using Launcher = std::function<int(const std::vector<std::string>& argv)>;

// Replaces the launcher (tests record instead of starting); an empty one
// puts back SpawnDetached. Gives the launcher that was in place.
Launcher SetLauncher(Launcher launcher);

// The real launcher: posix_spawnp with an argv, never a shell line. The child
// is reaped by a detached thread so it never lingers as a zombie.
int SpawnDetached(const std::vector<std::string>& argv);

// What RunAndWait gives besides an exit status (0..255).
inline constexpr int kRunNotStarted = -1;  // no such program, or no process to spare
inline constexpr int kRunTimedOut = -2;    // still running when the limit passed: ended by us
inline constexpr int kRunSignalled = -3;   // ended by a signal of someone else

// Runs argv[0] (looked up in PATH; an argv, never a shell line) with input
// from /dev/null in a process group of its own, and waits until it exits or
// the limit passes. Gives its exit status, or one of the codes above. A
// program still running at the limit is sent SIGTERM, then SIGKILL when it
// does not end within termGrace, together with the children it started; it
// is always reaped before the call returns.
int RunAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
               std::chrono::milliseconds termGrace = std::chrono::seconds(5));

// Opens a file or folder with the desktop's default program ("xdg-open
// PATH"). Missing or empty path: kShellFileNotFound; a missing folder on
// the way: kShellPathNotFound; xdg-open absent: kShellNoAssociation.
int ShellOpen(const std::string& path);

}  // namespace platform
