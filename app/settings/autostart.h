#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Starting Vellumo when the user logs in: a desktop entry in the user's
// autostart folder, which every XDG session reads at login. LoadAtStartup
// decides whether it is there.

// $XDG_CONFIG_HOME/autostart/vellumo.desktop; $HOME/.config stands for an
// XDG_CONFIG_HOME that is unset or not absolute. Empty when no home folder
// is known.
std::filesystem::path AutostartEntryPath();

// Makes the entry match the setting: non-zero writes it (for the program
// now running; an entry that already reads so is not rewritten), 0 removes
// it (none there is fine). Only that one file is touched: anything else
// standing in its place is left as it is and reported. Empty on success,
// else one line saying what went wrong.
std::string ApplyLoadAtStartup(int32_t loadAtStartup);
// The same for a program at an absolute path.
std::string ApplyLoadAtStartup(int32_t loadAtStartup, const std::string& program);

// The whole entry that starts the program at path; none when the path
// cannot stand in one (not UTF-8, or a control character other than tab,
// line feed and carriage return).
std::optional<std::string> AutostartEntryText(const std::string& program);

// One argument as the value of an Exec key holds it: quoted when it has a
// character the key reserves, "%" doubled, then escaped as any string
// value is. None when it cannot stand in one (see AutostartEntryText).
std::optional<std::string> DesktopExecArgument(const std::string& argument);
