#pragma once
// Office documents printed through LibreOffice: "soffice --headless --pt
// PRINTER FILE", run to its end with a time limit so that its failure is
// known, and with a profile of our own.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "libs/print/print_system.h"

namespace print_office {

// How long one document may take. A long document on a slow machine, with a
// fresh profile to set up first, takes a minute or two; ten minutes still
// ends a LibreOffice that hangs (on a broken file, or on a dialog nobody
// sees) without cutting a real job short.
inline constexpr std::chrono::milliseconds kTimeLimit = std::chrono::minutes(10);

// The folder of our LibreOffice profile: $XDG_CACHE_HOME/vellumo/office-profile
// (~/.cache when XDG_CACHE_HOME is unset or not absolute). Empty when there
// is no home to put it in.
std::string ProfileDir();

// "file://" and the path, as LibreOffice's -env:UserInstallation takes it.
std::string FileUrl(const std::string& path);

// The argv that prints file on printer with the profile in profileDir.
std::vector<std::string> Command(const std::string& printer, const std::string& file,
                                 const std::string& profileDir);

// Prints the file on the printer, running soffice through system: 1 when it
// exited with status 0; 0 when it failed, was killed, could not start, or ran
// past the limit, or when the profile folder cannot be made.
uint32_t PrintDocument(const std::string& printer, const std::string& file, const PrintSystem& system);

}  // namespace print_office
