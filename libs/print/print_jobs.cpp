// PrintUtil: printer state, the jobs of a queue, finding and cancelling jobs.
#include <cstdio>

#include <algorithm>
#include <chrono>

#include "libs/print/ipp_session.h"
#include "libs/print/print_clock.h"
#include "libs/print/print_util.h"
#include "libs/print/printer_state.h"
#include "platform/text/text.h"

namespace {

// Error texts from the print system are cut to the first limit, and a printer's own message about
// a job to the second.
constexpr std::size_t kErrorLimit = 60;
constexpr std::size_t kTextLimit = 259;
constexpr const char* kInvalidHandle = "The handle is invalid.";
// With the pause below, FindJobID spends about 30 x 2 s, one minute, sleeping before it gives up.
constexpr int kFindPasses = 30;
constexpr std::chrono::milliseconds kFindPoll(2000);

// ReadJob matches these same names. An attribute added here has no effect until ReadJob handles
// it, and one removed here leaves its field at the default.
constexpr const char* kJobAttributes[] = {
    "job-id", "job-name", "job-originating-user-name", "document-format", "job-printer-state-message",
    "job-state", "job-state-reasons", "job-priority", "job-k-octets", "job-media-sheets-completed",
    "time-at-creation"};

// Reads the run of job attributes at attr into a job record and leaves attr
// after it. The state and reasons go into the status word; created is -1
// when time-at-creation is missing.
struct JobRead {
    PrintJobInfo info;
    // Signed, so that a missing time can be told from a real time of 0.
    int64_t created = -1;
};

// Attributes may come in any order, and one that is missing or of an unexpected type leaves its
// field alone. Sizes arrive in units of 1024 bytes, so a job-k-octets of 3 is stored as 3072.
JobRead ReadJob(ipp_t* reply, ipp_attribute_t*& attr, const std::string& printer) {
    JobRead job;
    job.info.PrinterName = printer;
    int state = 0;
    std::vector<std::string> reasons;
    for (; attr && ippGetGroupTag(attr) == IPP_TAG_JOB && ippGetName(attr); attr = ippNextAttribute(reply)) {
        std::string_view n(ippGetName(attr));
        ipp_tag_t tag = ippGetValueTag(attr);
        // A server may answer with a tag such as no-value instead of a number. Testing the tag
        // keeps such an answer from being read as one.
        bool number = tag == IPP_TAG_INTEGER || tag == IPP_TAG_ENUM;
        // This is null for values that are not strings, which is why the text branches test it.
        const char* text = ippGetString(attr, 0, nullptr);
        if (n == "job-id" && number)
            job.info.JobId = static_cast<uint32_t>(ippGetInteger(attr, 0));
        else if (n == "job-name" && text)
            job.info.Document = text;
        else if (n == "job-originating-user-name" && text)
            job.info.UserName = text;
        else if (n == "document-format" && text)
            job.info.Datatype = text;
        else if (n == "job-printer-state-message" && text)
            job.info.Status = CutText(text, kTextLimit);
        else if (n == "job-state" && number)
            state = ippGetInteger(attr, 0);
        else if (n == "job-state-reasons") {
            // This attribute can hold several values, and the status word is built from all of
            // them.
            for (int i = 0; i < ippGetCount(attr); ++i) {
                if (const char* r = ippGetString(attr, i, nullptr))
                    reasons.emplace_back(r);
            }
        } else if (n == "job-priority" && number)
            job.info.Priority = static_cast<uint32_t>(ippGetInteger(attr, 0));
        else if (n == "job-k-octets" && number)
            job.info.Size = static_cast<uint32_t>(ippGetInteger(attr, 0)) * 1024u;
        else if (n == "job-media-sheets-completed" && number)
            job.info.PagesPrinted = static_cast<uint32_t>(ippGetInteger(attr, 0));
        else if (n == "time-at-creation" && number)
            job.created = ippGetInteger(attr, 0);
    }
    // The word is worked out after the loop because it needs both the state and the reasons,
    // whichever came first.
    job.info.StatusWord = print_internal::JobStatusWord(state, reasons);
    if (job.created >= 0)
        job.info.Submitted = print_clock::FromUnixSeconds(job.created);
    return job;
}

// The jobs of a queue in the server's order; false when the request failed.
bool ListJobs(http_t* http, const std::string& printer, const char* which, std::vector<JobRead>& jobs) {
    // The list is emptied first, so a failed request never leaves jobs of an earlier call in it.
    jobs.clear();
    std::string uri = print_ipp::PrinterUri(printer);
    if (uri.empty())
        return false;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    // The callers pass "not-completed" for the waiting and running jobs, or "all" to include
    // finished ones.
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(kJobAttributes)), nullptr, kJobAttributes);
    print_ipp::Ipp reply = print_ipp::DoRequest(http, request);
    if (!reply)
        return false;
    ipp_attribute_t* attr = ippFirstAttribute(reply.get());
    // The loop skips to the first named job attribute and lets ReadJob consume that job's run.
    // ReadJob stops at the separator or the end, so each pass moves attr forward and two
    // neighbouring jobs are not merged.
    while (attr) {
        // Job groups are separated by nameless attributes.
        if (ippGetGroupTag(attr) != IPP_TAG_JOB || !ippGetName(attr)) {
            attr = ippNextAttribute(reply.get());
            continue;
        }
        JobRead job = ReadJob(reply.get(), attr, printer);
        // A run without a usable job-id is dropped. Id 0 must not get into the list, since the job
        // searches return 0 for "not found".
        if (job.info.JobId != 0)
            jobs.push_back(std::move(job));
    }
    return true;
}

// The printer's status word; false when it could not be read.
bool ReadPrinterStatus(http_t* http, const std::string& printer, uint32_t& word) {
    print_ipp::Ipp reply =
        print_ipp::GetPrinterAttributes(http, printer, {"printer-state", "printer-state-reasons"});
    if (!reply)
        return false;
    // A reply without printer-state is read as state 0 and still counts as a success.
    word = print_internal::PrinterStatusWord(print_ipp::AttrInt(reply.get(), "printer-state", 0),
                                             print_ipp::AttrTexts(reply.get(), "printer-state-reasons"));
    return true;
}

}  // namespace

// A null handle, a failed connection and a failed query all give 0 with an empty text, so the
// caller cannot tell them apart.
uint32_t PrintUtil::GetPrinterState(PrinterHandle printer, std::string& text) {
    text.clear();
    if (!printer)
        return 0;
    print_ipp::Http http = print_ipp::Connect();
    uint32_t word = 0;
    if (!http || !ReadPrinterStatus(http.get(), printer->name, word))
        return 0;
    return print_internal::PrinterStateFromWord(word, text);
}

// The check goes from cheap to costly: first the printer's state, then its raw status word, then
// the jobs in its queue. A queue that cannot be read is reported as no error.
int32_t PrintUtil::IsPrinterError(PrinterHandle printer) {
    std::string text;
    if (GetPrinterState(printer, text) == 5)
        return 1;
    std::vector<PrintJobInfo> jobs;
    uint32_t count = 0;
    uint32_t status = 0;
    if (!GetJobs(printer, jobs, count, status))
        return 0;
    constexpr uint32_t kPrinterErrors = 0x6418DA;
    // One shared bit is enough; the other bits of the word do not matter.
    if (status & kPrinterErrors)
        return 1;
    constexpr uint32_t kJobErrors = 0x262;
    for (const PrintJobInfo& job : jobs) {
        // A job counts only when it is printing and has an error bit as well. A waiting job with
        // an error bit does not make the printer faulty.
        if ((job.StatusWord & JobStatus::kPrinting) && (job.StatusWord & kJobErrors))
            return 1;
    }
    return 0;
}

// The results are filled in only after both the status and the job list were read, so on a return
// of 0 the list is empty and both numbers are 0.
int32_t PrintUtil::GetJobs(PrinterHandle printer, std::vector<PrintJobInfo>& jobs, uint32_t& count,
                           uint32_t& status) {
    jobs.clear();
    count = 0;
    status = 0;
    if (!printer)
        return 0;
    print_ipp::Http http = print_ipp::Connect();
    uint32_t word = 0;
    if (!http || !ReadPrinterStatus(http.get(), printer->name, word))
        return 0;
    std::vector<JobRead> read;
    if (!ListJobs(http.get(), printer->name, "not-completed", read))
        return 0;
    for (std::size_t i = 0; i < read.size(); ++i) {
        // Positions start at 1 and follow the server's order. Finished jobs were not asked for, so
        // they take no place.
        read[i].info.Position = static_cast<uint32_t>(i + 1);
        jobs.push_back(std::move(read[i].info));
    }
    count = static_cast<uint32_t>(jobs.size());
    status = word;
    return 1;
}

// The result is 1 for a null handle or a failed request, with the error in text. Otherwise it is 0
// with the printer's own message, or the state derived from the status word.
uint32_t PrintUtil::GetJobState(PrinterHandle printer, const char*, uint32_t jobId, std::string& text) {
    text.clear();
    if (!printer) {
        text = kInvalidHandle;
        return 1;
    }
    print_ipp::Http http = print_ipp::Connect();
    std::string uri = print_ipp::PrinterUri(printer->name);
    print_ipp::Ipp reply;
    // Without a connection or a printer address no request is made, and the empty reply leads to
    // the same error branch as a failed request.
    if (http && !uri.empty()) {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", static_cast<int>(jobId));
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        reply = print_ipp::DoRequest(http.get(), request);
    }
    if (!reply) {
        text = print_ipp::LastError(kErrorLimit);
        return 1;
    }
    // The printer's own message wins over the derived state: when there is one, job-state and its
    // reasons are not looked at.
    std::string own = print_ipp::AttrText(reply.get(), "job-printer-state-message");
    if (!own.empty()) {
        text = CutText(own, kTextLimit);
        return 0;
    }
    uint32_t word = print_internal::JobStatusWord(print_ipp::AttrInt(reply.get(), "job-state", 0),
                                                  print_ipp::AttrTexts(reply.get(), "job-state-reasons"));
    return print_internal::JobStateFromWord(word, text);
}

int32_t PrintUtil::GetCurrentFileTime(FileTime& time) {
    time = system_.Now();
    return 1;
}

// Returns the lowest job id created at or after the given time, to the second, or 0 when there is
// none or the queue cannot be read.
uint32_t PrintUtil::FindJobIdOnPrinter(PrinterHandle printer, FileTime time) {
    if (!printer)
        return 0;
    print_ipp::Http http = print_ipp::Connect();
    std::vector<JobRead> jobs;
    // Finished jobs count too: a small job may be printed before anyone looks.
    if (!http || !ListJobs(http.get(), printer->name, "all", jobs))
        return 0;
    // The search stops at the first match, so the order decides which job is found when several
    // are new enough.
    std::sort(jobs.begin(), jobs.end(),
              [](const JobRead& a, const JobRead& b) { return a.info.JobId < b.info.JobId; });
    // The server keeps whole seconds: a job of the same second may be later.
    const FileTime second = 10000000ULL;
    for (const JobRead& job : jobs) {
        // Without a creation time there is nothing to compare, so the job is passed over and the
        // search goes on.
        if (job.created < 0) {
            std::fputs("SystemTimeToFileTime failed", stdout);
            std::fflush(stdout);
            continue;
        }
        // For a time of 5.4 s, a job stored as 5 s matches because 6 is greater than 5.4, while
        // one stored as 4 s does not. A job made up to a second too early can therefore match.
        if (job.info.Submitted + second > time)
            return job.info.JobId;
    }
    return 0;
}

// With a printer, only that queue is searched; with null, every queue that can be opened. The
// result is 0 when no job turned up in time.
uint32_t PrintUtil::FindJobID(PrinterHandle printer, FileTime time, const char*) {
    std::vector<PrinterHandle> printers;
    // Handles opened here are listed apart, because they must be closed at the end while the
    // caller's own handle must stay open.
    std::vector<PrinterHandle> opened;
    if (printer) {
        printers.push_back(printer);
    } else {
        std::string names;
        if (!GetPrinterNames(names)) {
            std::fputs("HelperPrintRenderer: EnumPrinters failed\n", stdout);
            std::fflush(stdout);
            return 0;
        }
        print_ipp::Http http = print_ipp::Connect();
        std::size_t start = 0;
        // Names are separated by line feeds. For "A\nB" the first pass takes "A"; the second finds
        // no line feed, takes "B" to the end and sets start past the end, which stops the loop.
        while (start < names.size()) {
            std::size_t end = names.find('\n', start);
            if (end == std::string::npos)
                end = names.size();
            std::string name = names.substr(start, end - start);
            start = end + 1;
            // A queue that cannot be opened is left out, and the search goes on with the others.
            if (PrinterHandle p = print_ipp::OpenPrinter(http.get(), name.c_str())) {
                printers.push_back(p);
                opened.push_back(p);
            }
        }
    }
    uint32_t id = 0;
    for (int pass = 0; pass < kFindPasses && id == 0 && !printers.empty(); ++pass) {
        // The wait comes before each look, the first included, so even a job already in the queue
        // is found only after two seconds.
        system_.Sleep(kFindPoll);
        // Printers are tried in list order, and the first one with a match ends both loops.
        for (PrinterHandle p : printers) {
            id = FindJobIdOnPrinter(p, time);
            if (id)
                break;
        }
    }
    for (PrinterHandle p : opened)
        ClosePrinter(p);
    return id;
}

int32_t PrintUtil::CancelJob(PrinterHandle printer, const char*, uint32_t jobId, std::string& error) {
    if (!printer) {
        error = kInvalidHandle;
        return 0;
    }
    print_ipp::Http http = print_ipp::Connect();
    // The last argument is the purge flag; 0 cancels the job without purging it. A missing
    // connection takes the same error path as a refused cancel.
    if (http && cupsCancelJob2(http.get(), printer->name.c_str(), static_cast<int>(jobId), 0) == IPP_STATUS_OK) {
        error.clear();
        return 1;
    }
    error = print_ipp::LastError(kErrorLimit);
    return 0;
}
