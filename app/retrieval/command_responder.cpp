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
#include "app/retrieval/reports.h"
#include "app/settings/settings.h"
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

constexpr std::string_view kReceiptPrefix = "[by Vellumo] re:";

// The stored From holds at most this many bytes, so it may have been cut.
constexpr std::size_t kStoredFromLimit = FaxListEntry::kFromSize - 1;

bool GoOnline(const Settings& settings, DialupBinding& binding) {
    return binding.GoOnline(settings.GetDIALUPDirectConnection(), settings.GetDIALUPPhonebookEntry().c_str(),
                            settings.GetDIALUPUserName().c_str(), settings.GetDIALUPPassword().c_str()) != 0;
}

// A new automatic mail with its date and, when the account has one, its
// From; marked as made without a person, so that other responders leave it
// unanswered.
void StartMail(MessageWithAttachments& mail, const std::string& from) {
    mail.SetAutomaticFields();
    mail.SetDate(static_cast<std::int64_t>(std::time(nullptr)));
    mail.SetField(kAutoSubmittedField, kAutoSubmittedValue);
    if (!from.empty())
        mail.SetFrom(HeaderLine(from));
}

std::string SenderAddress(const FaxListEntry& entry, const std::string& wholeFrom) {
    if (!wholeFrom.empty())
        return ReplyAddress(wholeFrom);
    return ReplyAddress(entry.GetFrom(), kStoredFromLimit);
}

}  // namespace

int32_t CommandResponder::ParseCommand() const {
    if (!entry_)
        return kNoCommand;
    std::string subject;
    for (const char* p = entry_->GetSubject(); *p; ++p) {
        char c = *p;
        if (c == ' ' || c == '\t')
            continue;
        subject += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    for (int32_t code = 0; code < static_cast<int32_t>(std::size(kCommandWords)); ++code) {
        if (subject.find(kCommandWords[code]) != std::string::npos)
            return code;
    }
    return kNoCommand;
}

int32_t CommandResponder::Respond(TrayMenu& tray) {
    Settings settings;
    DialupBinding binding(&settings);
    if (!GoOnline(settings, binding))
        return 0;
    tray.SetTrayIcon(kTrayChange, icon_id::kForward, "Responding...");

    int32_t result = 0;
    const int32_t code = ParseCommand();
    if (code != kNoCommand && origin_.noReplyReason.empty()) {
        mimeInitialize();
        MessageWithAttachments reply;
        StartMail(reply, settings.GetRealEmailAddress());
        std::vector<std::string> recipients;
        std::string text;
        if (code == kCommandSendProgram) {
            // A request on the sender's behalf: it goes to the party that
            // handles program requests, and names the requester.
            const std::string& requestAddress = settings.GetProgramRequestAddress();
            if (!requestAddress.empty())
                reply.SetTo(HeaderLine(requestAddress));
            reply.SetSubject("Vellumo to: " +
                             HeaderLine(origin_.from.empty() ? std::string(entry_->GetFrom()) : origin_.from));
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
        reply.SetText(text);
        SendMail(settings, settings.GetRealEmailAddress(), recipients, reply.AsString());
        result = 1;
    }

    tray.SetTrayIcon(kTrayChange, tray.IdleIcon(), nullptr);
    return result;
}

void SendPrintReceipt(TrayMenu& tray, Print& piece, const MessageOrigin* origin) {
    FaxListEntry* entry = piece.GetFle();
    if (!entry || (origin && !origin->noReplyReason.empty()))
        return;
    Settings settings;
    const std::string sender = SenderAddress(*entry, origin ? origin->from : std::string());
    // No receipt to nobody, to the account itself, or for a receipt that
    // came back: either would answer mail with mail forever.
    if (sender.empty() || SameMailbox(sender, settings.GetRealEmailAddress()) ||
        FindNoCase(entry->GetSubject(), kReceiptPrefix).value_or(1) == 0)
        return;
    DialupBinding binding(&settings);
    if (!GoOnline(settings, binding))
        return;
    tray.SetTrayIcon(kTrayChange, icon_id::kReply, "Replying...");

    mimeInitialize();
    MessageWithAttachments receipt;
    StartMail(receipt, std::string());
    receipt.SetTo(sender);
    if (!settings.GetRealEmailAddress().empty())
        receipt.SetFrom(HeaderLine(settings.GetRealEmailAddress() + " (by Vellumo)"));
    receipt.SetSubject("[by Vellumo] re: " + HeaderLine(entry->GetSubject()));
    const char* cover = piece.GetCoverSheet();
    receipt.SetText(cover ? cover : "");
    SendMail(settings, settings.GetRealEmailAddress(), {sender}, receipt.AsString());

    tray.SetTrayIcon(kTrayChange, tray.IdleIcon(), nullptr);
}
