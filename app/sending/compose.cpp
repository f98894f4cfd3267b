/*
 * Turns a request into the first contents of a compose window, and the window's fields back into a
 * message ready for delivery. StartFields prepares the fields before the user types; FillMessage
 * reads them at each attempt to send and tells through its result and the missing list whether
 * that attempt may go on. The functions keep no state between calls.
 */
#include "app/sending/compose.h"

#include <string_view>

#include "app/core/file_util.h"
#include "libs/internet/message_with_attachments.h"
#include "platform/text/text.h"

namespace {

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Long enough for any subject a person reads, short enough for every file
// system's name limit with room for ".eml".
constexpr std::size_t kForwardNameLimit = 120;

}  // namespace

ComposeStart StartFields(const SendRequest& request) {
    ComposeStart start;
    if (!request.To.empty())
        start.fields.to = request.To;
    if (!request.Subject.empty()) {
        start.fields.subject = "RE: " + request.Subject;
        start.focus = ComposeFocus::kText;
    }
    // The forward comes last so that it overrides the reply's subject. It starts again from
    // request.Subject, so "Lunch" becomes "FW: Lunch" and not "FW: RE: Lunch".
    if (!request.Attachment.empty()) {
        start.fields.subject = "FW: " + request.Subject;
        start.fields.attach = request.Attachment;
        start.focus = ComposeFocus::kText;
    }
    return start;
}

std::string WithAttachment(const std::string& attach, const std::string& path) {
    return attach.empty() ? path : attach + ";" + path;
}

std::string ForwardName(const std::string& subject) {
    std::string name;
    for (char c : TrimBlanks(subject)) {
        // Plain char may be signed, and then a byte of a UTF-8 letter would be negative and count
        // as below 0x20.
        const unsigned char u = static_cast<unsigned char>(c);
        const bool unfit = u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                           c == '"' || c == '<' || c == '>' || c == '|';
        name += unfit ? '_' : c;
    }
    name = CutText(name, kForwardNameLimit);
    // Runs after the replacement and the cut, so that the name cannot begin with a dot or space:
    // "..a/b" gives "a_b.eml", and dots alone fall back to "message.eml".
    while (!name.empty() && (name.front() == '.' || name.front() == ' '))
        name.erase(0, 1);
    return (name.empty() ? std::string("message") : name) + ".eml";
}

int FillMessage(const ComposeFields& fields, const SendRequest& request, const std::string& from, std::int64_t now,
                MessageWithAttachments& message, std::vector<std::string>& missing) {
    missing.clear();
    message.SetAutomaticFields();
    message.SetDate(now);
    int result = 0;
    if (!fields.to.empty() || !fields.cc.empty() || !fields.bcc.empty())
        result = 1;
    message.SetTo(fields.to);
    message.SetCc(fields.cc);
    message.SetBcc(fields.bcc);
    message.SetSubject(fields.subject);

    message.ClearAttachments();
    std::string_view rest = fields.attach;
    for (;;) {
        const std::size_t semicolon = rest.find(';');
        // Without a further semicolon the position is npos, and substr takes all that is left.
        // "a.txt; ;b.txt" gives "a.txt", an empty piece and "b.txt".
        const std::string path(TrimBlanks(rest.substr(0, semicolon)));
        if (!path.empty()) {
            int attached = 0;
            if (!request.Attachment.empty() && path == request.Attachment) {
                const std::string stored = FileUtil::ReadWholeFile(path);
                attached = stored.empty() ? 0 : message.AttachMessage(ForwardName(request.Subject), stored);
            } else {
                attached = message.AttachBinaryFile(path);
            }
            // The loop goes on after a missing path so that the caller can name them all; a single
            // one turns the result to 0.
            if (attached == 0) {
                missing.push_back(path);
                result = 0;
            }
        }
        if (semicolon == std::string_view::npos)
            break;
        rest.remove_prefix(semicolon + 1);
    }
    message.SetText(fields.text);
    message.SetFrom(from);
    return result;
}

std::string InvalidAttachmentText(const std::string& path) {
    return "Unable to find the file:\n\n" + path +
           "\n\nPlease enter a valid attachment filename and path. You can include several attachments at one time "
           "by using semicolons to separate the filenames.";
}
