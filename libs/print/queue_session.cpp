/*
 * Keeps a connection to one print queue with the attributes last read from it, and uses them to
 * say why the queue cannot print or to send it a file. Open must come first: it connects and lets
 * Read fill the attributes. Submit asks NotReady before it sends anything, and NotReady reads the
 * queue again only when the stored attributes show a problem. Both answer with a sentence for the
 * user, where an empty text means that all went well.
 */
#include "libs/print/queue_session.h"

#include "libs/print/job_submit.h"

namespace print_internal {
namespace {

constexpr std::size_t kWordsLimit = 200;

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

}  // namespace

bool QueueSession::Open(const std::string& name) {
    name_ = name;
    failure_.clear();
    if (name.empty()) {
        failure_ = "no printer is named";
        return false;
    }
    http_ = print_ipp::Connect();
    if (!http_) {
        failure_ = Unreachable();
        return false;
    }
    return Read();
}

// Replaces the stored attributes only when a reply came; on failure they keep their former values
// and failure_ holds the reason.
bool QueueSession::Read() {
    print_ipp::Ipp reply = print_ipp::GetPrinterAttributes(
        http_.get(), name_,
        {"printer-name", "printer-state", "printer-state-reasons", "printer-state-message",
         "printer-is-accepting-jobs", "media-default", "orientation-requested-default", "print-quality-default"});
    if (!reply) {
        ipp_status_t status = cupsLastError();
        if (status == IPP_STATUS_ERROR_NOT_FOUND)
            failure_ = "there is no printer " + Quoted(name_) + " on the print server";
        else if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || !print_ipp::Connect())
            failure_ = Unreachable();
        else
            failure_ = "the print server gives no details of the printer " + Quoted(name_) + ": " +
                       print_ipp::LastError(kWordsLimit);
        return false;
    }
    // From here on the server's own form of the name is used, in messages and for the job; the
    // given name stays when the reply has none.
    name_ = print_ipp::AttrText(reply.get(), "printer-name", name_);
    state_ = print_ipp::AttrInt(reply.get(), "printer-state", 0);
    ipp_attribute_t* accepting = ippFindAttribute(reply.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    // A reply without this attribute counts as accepting, so only an explicit false stops a job.
    accepting_ = !accepting || ippGetBoolean(accepting, 0);
    // Read may run more than once on a session, so the old reasons must go first or they would
    // pile up.
    reasons_.clear();
    for (const std::string& reason : print_ipp::AttrTexts(reply.get(), "printer-state-reasons")) {
        if (reason == "none")
            continue;
        reasons_ += reasons_.empty() ? "" : ", ";
        reasons_ += reason;
    }
    message_ = print_ipp::AttrText(reply.get(), "printer-state-message");
    media_ = print_ipp::AttrText(reply.get(), "media-default");
    orientation_ = print_ipp::AttrInt(reply.get(), "orientation-requested-default", 0);
    quality_ = print_ipp::AttrInt(reply.get(), "print-quality-default", 0);
    return true;
}

std::string QueueSession::Unreachable() const {
    return "the print server cannot be reached for the printer " + Quoted(name_);
}

std::string QueueSession::NotReady() {
    // Looks at the members when called, so it can judge the state both before and after a new
    // Read. Stopped, with the reason media-jam and the message Open tray, it ends in: is stopped
    // (media-jam: "Open tray").
    auto problem = [&]() -> std::string {
        std::string words;
        if (!reasons_.empty())
            words = reasons_;
        if (!message_.empty())
            words += (words.empty() ? "" : ": ") + Quoted(message_);
        std::string detail = words.empty() ? std::string() : " (" + words + ")";
        // Stopped is tested first and so wins over not accepting. Reasons alone are no problem: an
        // idle, accepting queue with toner-low gives an empty text.
        if (state_ == IPP_PSTATE_STOPPED)
            return "the printer " + Quoted(name_) + " is stopped" + detail;
        if (!accepting_)
            return "the printer " + Quoted(name_) + " does not accept jobs" +
                   (message_.empty() ? std::string() : " (" + Quoted(message_) + ")");
        return std::string();
    };
    if (!http_)
        return failure_.empty() ? Unreachable() : failure_;
    // A yes rests on the attributes from the last Read, without asking the server; a queue stopped
    // since then shows only when the job is sent.
    std::string said = problem();
    if (said.empty())
        return said;
    // Only a no is asked again: the queue may have been mended since.
    if (!Read())
        return failure_;
    return problem();
}

std::string QueueSession::Submit(const std::string& path, const std::string& title, const char* format) {
    std::string notReady = NotReady();
    if (!notReady.empty())
        return notReady;
    std::string error;
    // Only Refused and Broken go on to the server check below; a file that cannot be opened is a
    // local matter and is reported at once.
    switch (SubmitFile(http_.get(), name_, path, title, format, &error)) {
    case SubmitResult::Printed:
        return std::string();
    case SubmitResult::CannotOpenFile:
        return "the file to print cannot be read";
    case SubmitResult::Refused:
    case SubmitResult::Broken:
        break;
    }
    // A server that went away since the queue was read says nothing useful.
    if (!print_ipp::Connect())
        return Unreachable();
    return "the printer " + Quoted(name_) + " did not take the job" + (error.empty() ? "" : ": " + error);
}

}  // namespace print_internal
