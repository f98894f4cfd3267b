#pragma once
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// The built program, run as a child with this process's environment (so a
// TempHome's folders reach it).
std::string ProgramPath();

struct ProgramResult {
    int exitCode = -1;  // -1 when it could not run or was killed
    std::string out;
    std::string err;
};

// Runs the program with the arguments, input on its standard input, and
// waits for its end.
ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& input = std::string());
// The same for any program, found on PATH when argv[0] has no "/".
ProgramResult RunCommand(const std::vector<std::string>& argv, const std::string& input = std::string());

// What is left of the programs a test started from folder: children of this
// process named name (zombies included), or processes running from it; one
// "PID NAME STATE" each.
std::vector<std::string> LeftoverProcesses(const std::string& folder, const std::string& name);

// A program left running, for the modes that run until a signal.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads its stderr until a line holding text has come; false when the
    // stream ended first or limit passed (a bound for a broken program, not
    // a timing).
    bool WaitForErrText(const std::string& text, std::chrono::milliseconds limit);
    void Signal(int signal);
    // Waits for its end and collects what it wrote.
    ProgramResult Wait();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outText_;
    std::string errText_;
};
