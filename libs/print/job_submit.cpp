#include "libs/print/job_submit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "libs/print/ipp_session.h"
#include "platform/text/text.h"

namespace print_internal {
namespace {

constexpr std::size_t kChunk = 8192;
// The longest job name a server must take (IPP name(MAX)).
constexpr std::size_t kTitleLimit = 255;
constexpr std::size_t kErrorLimit = 200;

struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0)
            close(fd);
    }
};

void Cancel(const std::string& printer, int job) {
    // The first connection is in the middle of a request: use another one.
    print_ipp::Http http = print_ipp::Connect();
    if (http)
        cupsCancelJob2(http.get(), printer.c_str(), job, 0);
}

// Create-Job, asked straight: cupsCreateJob first looks the queue up and
// reads all of its attributes, two more requests a job that the queue's
// one Get-Printer-Attributes has made already. The job's id, 0 when refused.
int CreateJob(http_t* http, const std::string& printer, const std::string& name) {
    const std::string uri = print_ipp::PrinterUri(printer);
    if (uri.empty())
        return 0;
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
    const std::string resource = "/printers/" + printer;
    print_ipp::Ipp reply = print_ipp::DoRequest(http, request, resource.c_str());
    return reply ? print_ipp::AttrInt(reply.get(), "job-id", 0) : 0;
}

}  // namespace

SubmitResult SubmitFile(http_t* http, const std::string& printer, const std::string& path, const std::string& title,
                        const char* format, std::string* error) {
    auto note = [&] {
        if (error)
            *error = print_ipp::LastError(kErrorLimit);
    };
    FileCloser file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return SubmitResult::CannotOpenFile;
    posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (!http)
        return SubmitResult::Refused;

    std::string name = CutText(title, kTitleLimit);
    int job = CreateJob(http, printer, name);
    if (job <= 0) {
        note();
        return SubmitResult::Refused;
    }
    if (cupsStartDocument(http, printer.c_str(), job, name.c_str(), format, 1) != HTTP_STATUS_CONTINUE) {
        note();
        Cancel(printer, job);
        return SubmitResult::Refused;
    }

    bool broken = false;
    char buffer[kChunk];
    for (;;) {
        ssize_t got = read(file.fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            broken = true;
            break;
        }
        if (got == 0)
            break;
        if (cupsWriteRequestData(http, buffer, static_cast<std::size_t>(got)) != HTTP_STATUS_CONTINUE) {
            broken = true;
            break;
        }
    }
    if (broken) {
        note();
        // Half a document must not print as if it were the whole: cancel
        // before the document is closed and the job can start.
        Cancel(printer, job);
        cupsFinishDocument(http, printer.c_str());
        return SubmitResult::Broken;
    }
    if (cupsFinishDocument(http, printer.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        note();
        Cancel(printer, job);
        return SubmitResult::Refused;
    }
    return SubmitResult::Printed;
}

}  // namespace print_internal
