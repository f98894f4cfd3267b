/*
 * Decides whether a message may be answered automatically, and gives its whole From text along
 * with the reason against an answer. OriginOf passes the headers and From to NoReplyReason, which
 * tries the signs in a fixed order and stops at the first hit, so only one reason is reported. The
 * trimming helpers return views into their argument, which has to outlive them.
 */
#include "app/retrieval/auto_reply.h"

#include <string_view>

#include "libs/internet/address.h"
#include "libs/internet/basic_message.h"
#include "libs/internet/message.h"
#include "platform/text/text.h"

namespace {

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The leading token of a field such as "auto-replied; owner-email=..." or
// "bulk (comment)".
std::string_view Keyword(std::string_view text) {
    text = Trimmed(text);
    const std::size_t end = text.find_first_of(" \t;(");
    return end == std::string_view::npos ? text : text.substr(0, end);
}

// Mail systems answer as these; answering them back starts a loop.
bool IsMailSystem(std::string_view address) {
    const std::size_t at = address.rfind('@');
    // The last @ splits the address, as a quoted local part may hold one too. Without any @ the
    // whole text is compared, so a bare "MAILER-DAEMON" matches.
    const std::string_view local = at == std::string_view::npos ? address : address.substr(0, at);
    return EqualsNoCase(local, "mailer-daemon") || EqualsNoCase(local, "postmaster");
}

// A Return-Path or Sender field that is there but names no one ("<>"), or
// names a mail system.
std::string PathProblem(const CHeaders& headers, const char* name) {
    if (!headers.HasField(name))
        return {};
    const CString text = headers.FieldBody(name);
    const std::string address = BareAddress(text);
    if (address.empty())
        return std::string(name) + " is empty";
    if (IsMailSystem(address))
        return std::string(name) + " is a mail system";
    return {};
}

std::string NoReplyReason(const CHeaders& headers, const CString& from) {
    if (headers.HasField(kAutoSubmittedField)) {
        // Held in a variable because Keyword returns a view into it. Only "no" passes; a field
        // that is present but empty counts against an answer.
        const CString value = headers.FieldBody(kAutoSubmittedField);
        if (!EqualsNoCase(Keyword(value), "no"))
            return "Auto-Submitted is " + std::string(Keyword(value).empty() ? "empty" : Keyword(value));
    }
    const CString precedence = headers.FieldBody("Precedence");
    // The whole keyword has to match: "Bulk (x)" does, "bulky" does not.
    for (const char* kind : {"bulk", "junk", "list"})
        if (EqualsNoCase(Keyword(precedence), kind))
            return "Precedence is " + std::string(kind);
    if (headers.HasField("List-Id"))
        return "List-Id is set";
    for (const char* name : {"Return-Path", "Sender"}) {
        std::string problem = PathProblem(headers, name);
        if (!problem.empty())
            return problem;
    }
    // Unlike above, an empty address gives no reason here.
    if (IsMailSystem(BareAddress(from)))
        return "From is a mail system";
    return {};
}

}  // namespace

MessageOrigin OriginOf(const BasicMessage& message) {
    MessageOrigin origin;
    const CString from = message.From();
    origin.from = from;
    origin.noReplyReason = NoReplyReason(message.Message().Headers(), from);
    return origin;
}
