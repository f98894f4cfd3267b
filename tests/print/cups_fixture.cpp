#include "tests/print/cups_fixture.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>


// POSIX leaves this declaration to the program. Spawned tools receive it, so they inherit the
// variables changed with setenv here.
extern char** environ;

namespace {

// A function-local static exists from its first use, whichever initializer or test asks first. An
// empty path means the private settings are not set up.
std::filesystem::path& SettingsRoot() {
    static std::filesystem::path root;
    return root;
}

// libcups reads its configuration folder once per thread, so the private
// settings are set up once for the whole test process, before any request.
class PrinterSettingsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { UsePrivatePrinterSettings(); }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        if (!SettingsRoot().empty())
            std::filesystem::remove_all(SettingsRoot(), ec);
    }
};

// The initializer registers the environment before main runs, early enough for googletest to call
// SetUp ahead of the first test. Googletest takes ownership, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new PrinterSettingsEnvironment);

// Opens a blocking connection, giving up after 5000 ms. The result is null on failure; otherwise
// the caller must close it.
http_t* ConnectForTest() {
    return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
}

std::string QueueUri(const std::string& name) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.c_str());
    return uri;
}

// Sends one administrative operation on a queue and reports whether the server accepted it. A
// failed connection, a missing reply and an IPP error status all give false.
bool AdminRequest(ipp_op_t op, const std::string& queue, const std::function<void(ipp_t*)>& fill) {
    http_t* http = ConnectForTest();
    if (!http)
        return false;
    ipp_t* request = ippNewRequest(op);
    std::string uri = QueueUri(queue);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // Called after the common operation attributes, so that a callback can add more to that group
    // or go on to the printer group, which has to follow it.
    if (fill)
        fill(request);
    // cupsDoRequest frees the request, so only the reply is deleted below. Successful IPP statuses
    // end at the constant compared here.
    ipp_t* reply = cupsDoRequest(http, request, "/admin/");
    bool ok = reply && ippGetStatusCode(reply) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    ippDelete(reply);
    httpClose(http);
    return ok;
}

const std::filesystem::path kServices = std::filesystem::path(VELLUMO_SOURCE_DIR) / "scripts" / "services";

std::string ReadAll(const std::filesystem::path& path) {
    return ReadFileBytes(path);
}

}  // namespace

std::filesystem::path CupsStateDir() {
    const char* dir = std::getenv("VELLUMO_TEST_CUPS_DIR");
    return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// Only the exact value "1" counts; "true" or "yes" gives false.
bool ServicesRequired() {
    const char* required = std::getenv("VELLUMO_REQUIRE_SERVICES");
    return required && std::string(required) == "1";
}

// Repeated calls do nothing once a folder exists. Call it before other threads start, since setenv
// changes state shared by the process.
void UsePrivatePrinterSettings() {
    if (!SettingsRoot().empty())
        return;
    std::string pattern = (std::filesystem::temp_directory_path() / "vellumo-print-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so afterwards the string holds the real folder
    // name. The root is stored only on success, which lets a later call try again.
    if (!mkdtemp(pattern.data()))
        return;
    SettingsRoot() = pattern;
    std::filesystem::create_directories(SettingsRoot() / "home" / ".cups");
    std::filesystem::create_directories(SettingsRoot() / "serverroot");
    // A user's lpoptions is under HOME; root's is in the configuration folder.
    setenv("HOME", (SettingsRoot() / "home").c_str(), 1);
    setenv("CUPS_SERVERROOT", (SettingsRoot() / "serverroot").c_str(), 1);
    // libcups takes a default printer from these two variables ahead of lpoptions, so a
    // developer's own setting would leak into the tests.
    unsetenv("LPDEST");
    unsetenv("PRINTER");
}

// Forgets saved printer options between tests but keeps the folders. Both places are cleared
// because the user running the tests decides which one is used, and a file that does not exist is
// no error.
void ClearPrivatePrinterSettings() {
    std::error_code ec;
    std::filesystem::remove(SettingsRoot() / "home" / ".cups" / "lpoptions", ec);
    std::filesystem::remove(SettingsRoot() / "serverroot" / "lpoptions", ec);
}

// Shared by the fake and every PrintSystem it hands out; the mutex guards all the other fields.
struct FakePrintSystem::State {
    std::mutex mutex;
    std::vector<std::chrono::milliseconds> sleeps;
    std::function<void(std::chrono::milliseconds)> sleepHook;
    std::vector<std::vector<std::string>> started;
    std::function<void(const std::vector<std::string>&)> startHook;
    int startResult = 0;
    std::vector<Run> runs;
    std::function<void(const std::vector<std::string>&)> runHook;
    int runResult = 0;
};

FakePrintSystem::FakePrintSystem() : state_(std::make_shared<State>()) {}

// Each function holds its own shared_ptr to the state, so the returned system keeps working after
// the fake is destroyed. No time passes and no program is started: calls are recorded and the
// preset results returned.
PrintSystem FakePrintSystem::System() const {
    std::shared_ptr<State> state = state_;
    PrintSystem system;
    // The hooks run unlocked: they may ask the print server.
    system.sleep = [state](std::chrono::milliseconds d) {
        // Copied under the lock and called after its release. The mutex is not recursive, so a
        // hook that calls Sleeps() or OnSleep() would otherwise deadlock.
        std::function<void(std::chrono::milliseconds)> hook;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            hook = state->sleepHook;
        }
        if (hook)
            hook(d);
        // Recorded after the hook, so during the first sleep's hook Sleeps() is still empty.
        std::lock_guard<std::mutex> lock(state->mutex);
        state->sleeps.push_back(d);
    };
    system.start = [state](const std::vector<std::string>& argv) {
        std::function<void(const std::vector<std::string>&)> hook;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            hook = state->startHook;
        }
        if (hook)
            hook(argv);
        std::lock_guard<std::mutex> lock(state->mutex);
        state->started.push_back(argv);
        // Read after the hook has run, so a hook can call StartsGive() to choose the result of the
        // very call it is handling.
        return state->startResult;
    };
    system.run = [state](const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
        std::function<void(const std::vector<std::string>&)> hook;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            hook = state->runHook;
        }
        if (hook)
            hook(argv);
        std::lock_guard<std::mutex> lock(state->mutex);
        // The limit is only noted for the test to check; nothing here enforces it.
        state->runs.push_back(Run{argv, limit});
        return state->runResult;
    };
    return system;
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// recording.
std::vector<std::chrono::milliseconds> FakePrintSystem::Sleeps() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->sleeps;
}

// Applies to calls that have not yet copied their hook; one in progress keeps the old one. An
// empty function removes the hook.
void FakePrintSystem::OnSleep(std::function<void(std::chrono::milliseconds)> hook) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->sleepHook = std::move(hook);
}

std::vector<std::vector<std::string>> FakePrintSystem::Started() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->started;
}

void FakePrintSystem::OnStart(std::function<void(const std::vector<std::string>&)> hook) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->startHook = std::move(hook);
}

void FakePrintSystem::StartsGive(int result) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->startResult = result;
}

std::vector<FakePrintSystem::Run> FakePrintSystem::Runs() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->runs;
}

void FakePrintSystem::RunsGive(int result) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->runResult = result;
}

void FakePrintSystem::OnRun(std::function<void(const std::vector<std::string>&)> hook) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->runHook = std::move(hook);
}

// The process id separates parallel test processes and the counter separates calls within one: in
// process 4321, "q" gives "q4321x1", then "q4321x2". The "x" keeps process 12, call 3 apart from
// process 1, call 23.
std::string UniqueToken(const std::string& stem) {
    static std::atomic<int> counter{0};
    return stem + std::to_string(getpid()) + "x" + std::to_string(++counter);
}

PrivateQueue::PrivateQueue(const std::string& stem, const std::string& deviceUri, const std::string& ppdName,
                           bool exactName)
    : name_(exactName ? stem : UniqueToken(stem)) {
    // This operation also modifies a queue that already exists, so an exact name can take over an
    // existing one, and the destructor will then delete it.
    bool added = AdminRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, name_, [&](ipp_t* request) {
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, deviceUri.c_str());
        if (!ppdName.empty())
            ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "ppd-name", nullptr, ppdName.c_str());
        // CUPS creates new queues stopped and rejecting jobs; these two attributes make the queue
        // usable at once.
        ippAddBoolean(request, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
        ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    });
    // A constructor has no result to return, so a failure is reported as a non-fatal test failure
    // and the test goes on.
    EXPECT_TRUE(added) << "cannot add queue " << name_ << ": " << cupsLastErrorString();
}

PrivateQueue::~PrivateQueue() {
    AdminRequest(IPP_OP_CUPS_DELETE_PRINTER, name_, nullptr);
}

// Pausing stops printing while new jobs may still queue up; Reject() does the reverse, refusing
// new jobs while queued ones can still print.
bool PrivateQueue::Pause(const std::string& reason) {
    return AdminRequest(IPP_OP_PAUSE_PRINTER, name_, [&](ipp_t* request) {
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_TEXT, "printer-state-message", nullptr, reason.c_str());
    });
}

bool PrivateQueue::Resume() {
    return AdminRequest(IPP_OP_RESUME_PRINTER, name_, nullptr);
}

bool PrivateQueue::Reject(const std::string& reason) {
    return AdminRequest(IPP_OP_CUPS_REJECT_JOBS, name_, [&](ipp_t* request) {
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_TEXT, "printer-state-message", nullptr, reason.c_str());
    });
}

bool PrivateQueue::Accept() {
    return AdminRequest(IPP_OP_CUPS_ACCEPT_JOBS, name_, nullptr);
}

std::string CaptureDeviceUri() {
    std::string port = ReadFileBytes(CupsStateDir() / "capture.port");
    // The port goes into the middle of a URI, so the trailing newline or spaces of the file must
    // go.
    while (!port.empty() && (port.back() == '\n' || port.back() == ' '))
        port.pop_back();
    // The backend would ask the listener over SNMP first, for seconds.
    return "socket://127.0.0.1:" + port + "/?snmp=false";
}

OwnPrintServer::OwnPrintServer() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vellumo-server-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return;
    // Stored before the start script runs, so the destructor stops the server and removes the
    // folder even when the script reports failure.
    dir_ = pattern;
    started_ = RunProgram({(kServices / "cupsd").string(), dir_.string()}) == 0;
}

void OwnPrintServer::Stop() {
    if (!dir_.empty())
        RunProgram({(kServices / "stop").string(), dir_.string()});
}

OwnPrintServer::~OwnPrintServer() {
    if (dir_.empty())
        return;
    // The server has to be told to stop before its folder is deleted. This runs the stop script
    // again if the test already called Stop().
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// A null value unsets the variable for the guard's lifetime. Guards on the same variable must be
// destroyed in reverse order, or an inner value comes back. The name pointer is kept, so its
// string must outlive the guard.
EnvGuard::EnvGuard(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer from getenv. The separate flag tells
    // an unset variable from an empty one.
    saved_ = old ? old : "";
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

EnvGuard::~EnvGuard() {
    if (had_)
        setenv(name_, saved_.c_str(), 1);
    else
        unsetenv(name_);
}

// Notes what is already in the folder. A file still arriving is noted under its dot name, so it
// counts as new once it has its final name.
CaptureWatch::CaptureWatch() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(CupsStateDir() / "captured", ec))
        seen_.push_back(entry.path().filename().string());
}

// Returns the first new file that matches, in name order, or nothing once the limit has passed.
// The folder is scanned before the deadline is checked, so even a zero limit looks once.
std::optional<std::string> CaptureWatch::WaitFor(const std::function<bool(const std::string&)>& match,
                                                 std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::filesystem::path folder = CupsStateDir() / "captured";
    for (;;) {
        std::vector<std::string> fresh;
        // If the folder cannot be opened the loop sees no entries, and waiting continues until the
        // deadline.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            std::string name = entry.path().filename().string();
            // Files still being received start with a dot.
            if (name.empty() || name[0] == '.')
                continue;
            if (std::find(seen_.begin(), seen_.end(), name) == seen_.end())
                fresh.push_back(name);
        }
        std::sort(fresh.begin(), fresh.end());
        for (const std::string& name : fresh) {
            // Marked before matching, so a file is offered only once, even to later calls with
            // another condition. With new files a, b and c and a match on b, a and b are used up
            // while c is left for the next call.
            seen_.push_back(name);
            std::string bytes = ReadAll(folder / name);
            if (match(bytes))
                return bytes;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<std::string> CaptureWatch::WaitForPdfText(const std::string& token) {
    std::string text;
    auto found = WaitFor([&](const std::string& bytes) {
        // Input shorter than five bytes simply compares unequal. Captures that are not PDFs are
        // used up without running pdftotext.
        if (bytes.compare(0, 5, "%PDF-") != 0)
            return false;
        // Kept outside the lambda so the text of the matching file can be returned without
        // extracting it a second time.
        text = PdfText(bytes);
        return text.find(token) != std::string::npos;
    });
    if (!found)
        return std::nullopt;
    return text;
}

std::string PdfText(const std::string& pdfBytes) {
    TempHome scratch;
    std::filesystem::path in = scratch.Root() / "in.pdf";
    std::filesystem::path out = scratch.Root() / "out.txt";
    WriteFileBytes(in, pdfBytes);
    // UTF-8 is requested so tokens compare byte for byte. A missing tool or a failed conversion
    // gives an empty string.
    if (RunProgram({"pdftotext", "-enc", "UTF-8", in.string(), out.string()}) != 0)
        return std::string();
    return ReadFileBytes(out);
}

namespace {

// What a poppler tool prints about the PDF on its standard output.
std::string PdfToolOutput(const std::string& tool, const std::vector<std::string>& options,
                          const std::string& pdfBytes) {
    TempHome scratch;
    std::filesystem::path in = scratch.Root() / "in.pdf";
    std::filesystem::path out = scratch.Root() / "out.txt";
    WriteFileBytes(in, pdfBytes);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the child's standard output. Sending it to a file avoids having to drain a
    // pipe while the tool runs.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(in.string());
    std::vector<char*> args;
    // Pointers are taken only once argv is complete, because a growing vector may move its strings
    // and leave them dangling.
    for (std::string& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    // The output is complete only after the child has ended, so the wait must come before the file
    // is read.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return ReadFileBytes(out);
}

}  // namespace

// Returns the value of the first line that starts with the label and a colon, or an empty string
// if there is none.
std::string PdfInfo(const std::string& pdfBytes, const std::string& label) {
    const std::string info = PdfToolOutput("pdfinfo", {"-enc", "UTF-8"}, pdfBytes);
    const std::string key = "\n" + label + ":";
    // The added newline lets the first line match too, and shifts positions by one, so this index
    // is the label's first character in info. For "Title: A\nPages:  3\n" and "Pages", at is 9,
    // the search for the value begins at 15 and finds it at 17.
    std::size_t at = ("\n" + info).find(key);
    if (at == std::string::npos)
        return std::string();
    std::size_t start = info.find_first_not_of(' ', at + label.size() + 1);
    std::size_t end = info.find('\n', at);
    // For an empty value the first non-space is the newline itself, so start equals end and the
    // result is empty.
    if (start == std::string::npos || start > end)
        return std::string();
    return info.substr(start, end - start);
}

std::vector<std::string> PdfImageList(const std::string& pdfBytes) {
    std::vector<std::string> rows;
    std::string listing = PdfToolOutput("pdfimages", {"-list"}, pdfBytes);
    std::size_t start = 0;
    // Two header lines: the column names and a rule.
    for (int line = 0; start < listing.size(); ++line) {
        std::size_t end = listing.find('\n', start);
        // A last line without a newline still counts; start then moves past the size and ends the
        // loop.
        if (end == std::string::npos)
            end = listing.size();
        if (line >= 2 && end > start)
            rows.push_back(listing.substr(start, end - start));
        start = end + 1;
    }
    return rows;
}

// Lists the queue's jobs, finished ones included. The list is also empty when no connection can be
// made.
std::vector<ServerJob> ServerJobs(const std::string& queue) {
    std::vector<ServerJob> jobs;
    http_t* http = ConnectForTest();
    if (!http)
        return jobs;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    std::string uri = QueueUri(queue);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    // document-format makes the server load finished jobs, whose names it
    // otherwise leaves out.
    const char* wanted[] = {"job-id", "job-name", "job-state", "document-format"};
    // The count 4 must match the array above.
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, wanted);
    ipp_t* reply = cupsDoRequest(http, request, "/");
    // Without a reply the loop below has nothing to visit, so the test is marked failed and an
    // empty list returned.
    if (!reply)
        ADD_FAILURE() << "Get-Jobs failed: " << cupsLastErrorString();
    ServerJob job;
    for (ipp_attribute_t* a = ippFirstAttribute(reply); a; a = ippNextAttribute(reply)) {
        // An attribute without a name separates groups, so it closes the job collected so far. The
        // leading operation attributes set no id and add nothing. For jobs 7 and 8, the separator
        // between them stores 7.
        if (!ippGetName(a)) {
            if (job.id)
                jobs.push_back(job);
            job = ServerJob();
            continue;
        }
        std::string name = ippGetName(a);
        if (name == "job-id")
            job.id = ippGetInteger(a, 0);
        else if (name == "job-name")
            job.name = ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : "";
        else if (name == "job-state")
            job.state = ippGetInteger(a, 0);
    }
    // No separator follows the last job, so it is stored here.
    if (job.id)
        jobs.push_back(job);
    ippDelete(reply);
    httpClose(http);
    return jobs;
}

// Runs a program to its end, without a time limit, and returns its exit code. The result is -1 if
// it cannot be started or waited for, or if a signal ended it. The list needs at least the program
// name, which is looked up in PATH when it has no slash.
int RunProgram(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The spawn interface wants non-const pointers but does not change the strings, which argv
    // keeps alive throughout the call.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
