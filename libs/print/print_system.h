#pragma once
// What the printing library waits on, reads the time from and starts
// programs through. Handed to the objects that print, so that a test gives
// them recorders and nothing waits or starts for real. An empty member means
// the real one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// 100-nanosecond intervals since 1601-01-01, UTC.
using FileTime = uint64_t;

struct PrintSystem {
    // The attachment strategies' fixed waits, the job search's polls and the
    // pause after a change of the default printer.
    std::function<void(std::chrono::milliseconds duration)> sleep;
    std::function<FileTime()> now;
    // Starts a program and leaves it running: 0 when it started, else an
    // errno value. Quick View Plus is started this way.
    std::function<int(const std::vector<std::string>& argv)> start;
    // Runs a program to its end, or until the limit passes (then it and its
    // children are ended and reaped): its exit status, or one of the kRun*
    // codes of program_starter.h. LibreOffice is run this way.
    std::function<int(const std::vector<std::string>& argv, std::chrono::milliseconds limit)> run;

    void Sleep(std::chrono::milliseconds duration) const;
    FileTime Now() const;
    int Start(const std::vector<std::string>& argv) const;
    int Run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) const;
};
