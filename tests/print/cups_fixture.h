#pragma once
// Tests against the private print server of scripts/services/cupsd.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/print/print_system.h"
#include "tests/support/temp_home.h"

// Where the test command's cupsd keeps its state; empty when it runs none.
std::filesystem::path CupsStateDir();

// Skips the test when no print server was started, unless the test command
// demands the services (VELLUMO_REQUIRE_SERVICES=1): then it fails.
#define REQUIRE_CUPS()                                                                 \
    do {                                                                               \
        if (CupsStateDir().empty()) {                                                  \
            if (ServicesRequired())                                                    \
                FAIL() << "VELLUMO_TEST_CUPS_DIR is not set";                          \
            GTEST_SKIP() << "no private cupsd (VELLUMO_TEST_CUPS_DIR unset)";          \
        }                                                                              \
    } while (0)

bool ServicesRequired();

// The per-user printer settings (lpoptions) live in a folder of this test
// process, so no test changes the user's real default printer. Also unsets
// LPDEST and PRINTER, which would name a default of their own.
void UsePrivatePrinterSettings();
// Removes the per-user default again.
void ClearPrivatePrinterSettings();

// Stands in for the waits and the outside programs of the printing library:
// the system it gives records every wait, start and run instead of doing
// it. Copies of that system record into this object's lists.
class FakePrintSystem {
public:
    FakePrintSystem();
    // What the library is handed; its clock is the real one.
    PrintSystem System() const;

    std::vector<std::chrono::milliseconds> Sleeps() const;
    // Called on each wait, before it is recorded.
    void OnSleep(std::function<void(std::chrono::milliseconds)> hook);

    std::vector<std::vector<std::string>> Started() const;
    void OnStart(std::function<void(const std::vector<std::string>&)> hook);
    // What each start gives from now on: 0 started, else an errno value.
    void StartsGive(int result);

    struct Run {
        std::vector<std::string> argv;
        std::chrono::milliseconds limit;
    };
    std::vector<Run> Runs() const;
    // What each run gives from now on: an exit status or a kRun* code.
    void RunsGive(int result);
    // Called on each run, before it is recorded (a stand-in LibreOffice
    // writes its PDF here).
    void OnRun(std::function<void(const std::vector<std::string>&)> hook);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A queue of this test alone on the server, removed at the end. Raw, unless
// a driver is named (ppd-name, as "lpinfo -m" lists them). Named stem and a
// unique ending, or stem itself when exactName.
class PrivateQueue {
public:
    explicit PrivateQueue(const std::string& stem, const std::string& deviceUri = "file:/dev/null",
                          const std::string& ppdName = std::string(), bool exactName = false);
    ~PrivateQueue();
    const std::string& Name() const { return name_; }
    bool Pause(const std::string& reason);
    bool Resume();
    // Makes the queue refuse jobs, with a reason, and take them again.
    bool Reject(const std::string& reason);
    bool Accept();

private:
    std::string name_;
};

// A print server of one test alone (scripts/services/cupsd in a temporary
// folder), for a test that changes what every other test shares: the
// server's default, or its queues. Stopped and removed at the end.
class OwnPrintServer {
public:
    OwnPrintServer();
    ~OwnPrintServer();
    OwnPrintServer(const OwnPrintServer&) = delete;
    OwnPrintServer& operator=(const OwnPrintServer&) = delete;
    bool Started() const { return started_; }
    std::string Socket() const { return (dir_ / "cups.sock").string(); }
    // Stops it before the end (its socket goes away).
    void Stop();

private:
    std::filesystem::path dir_;
    bool started_ = false;
};

// Sets or clears an environment variable for the life of the object.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    const char* name_;
    std::string saved_;
    bool had_ = false;
};

// The device URI of the capture listener: a queue on it saves its jobs
// among the captured ones.
std::string CaptureDeviceUri();

// A unique word for this test process, to find its own output among others.
std::string UniqueToken(const std::string& stem);

// The captured jobs that arrive after the watch was made. Other test
// processes print to the same capture, so a test finds its own job by its
// content.
class CaptureWatch {
public:
    CaptureWatch();
    // Waits (bounded: this is an outside service) for a new captured job whose
    // bytes satisfy match; nothing when none came in time.
    std::optional<std::string> WaitFor(const std::function<bool(const std::string& bytes)>& match,
                                       std::chrono::milliseconds limit = std::chrono::seconds(20));
    // A new captured PDF whose text contains token; gives the text.
    std::optional<std::string> WaitForPdfText(const std::string& token);

private:
    std::vector<std::string> seen_;
};

// The text of a PDF (pdftotext); every page ends in a form feed.
std::string PdfText(const std::string& pdfBytes);

// A line of `pdfinfo` ("Title", "Pages" ...) without its label; empty when
// it has none.
std::string PdfInfo(const std::string& pdfBytes, const std::string& label);

// The pictures of a PDF, one row of `pdfimages -list` each (its two header
// lines left out).
std::vector<std::string> PdfImageList(const std::string& pdfBytes);

struct ServerJob {
    int id = 0;
    std::string name;
    int state = 0;
};
// Every job of a queue the server still knows, finished ones included.
std::vector<ServerJob> ServerJobs(const std::string& queue);

// Runs a program with an argv and gives its exit status (-1 when it could
// not run).
int RunProgram(const std::vector<std::string>& argv);
