/*
 * Recognises a command word in a message's subject and answers it with one automatic mail. Respond
 * drives the work: it goes online, takes the code from ParseCommand, lets that code choose
 * recipient, subject and text, and passes the finished mail to SendMail. The return value is
 * settled from the code before the mail is built, so a failed send still counts as a command. An
 * empty recipient list is the signal that nobody can be answered.
 */
#include "app/retrieval/command_responder.h"

#include <ctime>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/dialup_binding.h"
#include "app/core/fax_list_entry.h"
#include "app/retrieval/mail_send.h"
#include "app/retrieval/print_receipt.h"
#include "app/retrieval/reports.h"
#include "app/settings/settings.h"
#include "app/tray/status_report.h"
#include "app/tray/tray_menu.h"
#include "libs/internet/message_with_attachments.h"
#include "libs/internet/mime_init.h"
#include "libs/print/print.h"
#include "platform/text/text.h"

namespace {

// Looked for in this order: the first found gives the code.
constexpr std::string_view kCommandWords[] = {
    "VELLUMO:SENDPROGRAM",
    "VELLUMO:SENDDRIVER",
    "VELLUMO:SENDSTATUS",
    "VELLUMO:SENDSUPPORTEDPROGRAMS",
};

}  // namespace

// Compares by substring after normalising, so "Re: Vellumo: Send Status" becomes
// "RE:VELLUMO:SENDSTATUS" and gives code 2. No command word contains another, so the search order
// matters only for a subject that holds two of them.
int32_t CommandResponder::ParseCommand() const {
    if (!entry_)
        return kNoCommand;
    std::string subject;
    for (const char* p = entry_->GetSubject(); *p; ++p) {
        char c = *p;
        if (c == ' ' || c == '\t')
            continue;
        // Upper-cases ASCII letters by hand, which keeps the match independent of the locale;
        // other bytes pass unchanged.
        subject += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // The table index is returned as the code, so kCommandWords must stay in the order of the
    // RemoteCommand values.
    for (int32_t code = 0; code < static_cast<int32_t>(std::size(kCommandWords)); ++code) {
        if (subject.find(kCommandWords[code]) != std::string::npos)
            return code;
    }
    return kNoCommand;
}

int32_t CommandResponder::Respond(TrayMenu& tray) {
    Settings settings;
    DialupBinding binding(&settings);
    // Being offline ends here with 0 before the tray is touched; the caller cannot tell this from
    // a message that is no command.
    if (!GoOnlineFor(settings, binding))
        return 0;
    tray.SetTrayIcon(kTrayChange, icon_id::kForward, "Responding...");

    const int32_t code = ParseCommand();
    // A command is never printed, also when it is not answered: automatic
    // or list mail (RFC 3834), no one to answer, no server to answer through.
    const int32_t result = code == kNoCommand ? 0 : 1;
    // A code other than kNoCommand also proves that entry_ is not null, which the dereferences
    // below rely on.
    if (code != kNoCommand && origin_.noReplyReason.empty()) {
        mimeInitialize();
        MessageWithAttachments reply;
        StartAutomaticMail(reply, settings.GetRealEmailAddress());
        std::vector<std::string> recipients;
        std::string text;
        if (code == kCommandSendProgram) {
            // A request on the sender's behalf: it goes to the party that
            // handles program requests, and names the requester.
            const std::string& requestAddress = settings.GetProgramRequestAddress();
            if (!requestAddress.empty())
                reply.SetTo(HeaderLine(requestAddress));
            // The requester is taken from the header's From when the origin has one, otherwise
            // from the list record. The text stays empty for this command, so the subject carries
            // the request.
            reply.SetSubject("Vellumo to: " +
                             HeaderLine(origin_.from.empty() ? std::string(entry_->GetFrom()) : origin_.from));
            // The To header shows the configured setting, while the envelope gets the address that
            // ReplyAddress yields from it. If that is empty, recipients stays empty and nothing is
            // sent.
            std::string to = ReplyAddress(requestAddress);
            if (!to.empty())
                recipients.push_back(to);
        } else {
            std::string to = SenderAddress(*entry_, origin_.from);
            if (!to.empty()) {
                reply.SetTo(to);
                recipients.push_back(to);
            }
            if (code == kCommandSendDriver) {
                reply.SetSubject("Vellumo: Requested printer driver");
                text = DriverReport(settings);
            } else if (code == kCommandSendStatus) {
                reply.SetSubject("Vellumo: Requested printer status");
                text = StatusReport(settings);
            } else {
                reply.SetSubject("Vellumo: Requested supported program list");
                text = FileTypeReport(settings);
            }
        }
        // Nobody to answer ends here without a word; no server to answer
        // through is said once a check.
        if (!recipients.empty() && settings.GetSMTPServer().empty()) {
            tray.ReportNote(kNoSmtpServerNote);
        } else if (!recipients.empty()) {
            reply.SetText(text);
            std::string problem;
            bool unsupported = false;
            SendMail(settings, settings.GetRealEmailAddress(), recipients, reply.AsString(), &problem, &unsupported);
            // Tested before the problem text because this case uses that text too: it becomes a
            // note, and the tray still returns to idle.
            if (unsupported) {
                tray.ReportNote("No reply to the command mail \"" + HeaderLine(entry_->GetSubject()) + "\": " +
                                problem);
            } else if (!problem.empty()) {
                tray.ReportProblem(StatusTipText(kStatusSmtp), "The reply to the command mail \"" +
                                                                   HeaderLine(entry_->GetSubject()) +
                                                                   "\" was not sent. " + problem);
                // Leaves before the idle icon is set below, which would otherwise replace the
                // error just reported.
                return result;
            }
        }
    }

    tray.SetTrayIcon(kTrayChange, tray.IdleIcon(), nullptr);
    return result;
}
