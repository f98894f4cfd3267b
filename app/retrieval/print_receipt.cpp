#include "app/retrieval/print_receipt.h"

#include <string>
#include <string_view>

#include "app/core/dialup_binding.h"
#include "app/core/fax_list_entry.h"
#include "app/retrieval/mail_send.h"
#include "app/settings/settings.h"
#include "app/tray/status_report.h"
#include "app/tray/tray_menu.h"
#include "libs/internet/message_with_attachments.h"
#include "libs/internet/mime_init.h"
#include "libs/print/print.h"
#include "platform/text/text.h"

namespace {

constexpr std::string_view kReceiptPrefix = "[by Vellumo] re:";

}  // namespace

std::string ReceiptRecipient(const FaxListEntry& entry, const std::string& account, const MessageOrigin* origin) {
    if (origin && !origin->noReplyReason.empty())
        return std::string();
    const std::string sender = SenderAddress(entry, origin ? origin->from : std::string());
    // No receipt to nobody, to the account itself, or for a receipt that
    // came back: either would answer mail with mail forever.
    if (sender.empty() || SameMailbox(sender, account) ||
        FindNoCase(entry.GetSubject(), kReceiptPrefix).value_or(1) == 0)
        return std::string();
    return sender;
}

void SendPrintReceipt(TrayMenu& tray, FaxListEntry& entry, const std::string& text, const MessageOrigin* origin) {
    Settings settings;
    const std::string sender = ReceiptRecipient(entry, settings.GetRealEmailAddress(), origin);
    if (sender.empty())
        return;
    if (settings.GetSMTPServer().empty()) {
        tray.ReportNote(kNoSmtpServerNote);
        return;
    }
    DialupBinding binding(&settings);
    if (!GoOnlineFor(settings, binding))
        return;
    tray.SetTrayIcon(kTrayChange, icon_id::kReply, "Replying...");

    mimeInitialize();
    MessageWithAttachments receipt;
    StartAutomaticMail(receipt, std::string());
    receipt.SetTo(sender);
    if (!settings.GetRealEmailAddress().empty())
        receipt.SetFrom(HeaderLine(settings.GetRealEmailAddress() + " (by Vellumo)"));
    receipt.SetSubject("[by Vellumo] re: " + HeaderLine(entry.GetSubject()));
    receipt.SetText(text);
    std::string problem;
    bool unsupported = false;
    SendMail(settings, settings.GetRealEmailAddress(), {sender}, receipt.AsString(), &problem, &unsupported);
    if (unsupported) {
        tray.ReportNote("No print receipt to " + sender + ": " + problem);
        tray.SetTrayIcon(kTrayChange, tray.IdleIcon(), nullptr);
        return;
    }
    if (!problem.empty()) {
        // The error stays showing: the idle icon would call it done.
        tray.ReportProblem(StatusTipText(kStatusSmtp), "The print receipt to " + sender + " was not sent. " + problem);
        return;
    }
    tray.SetTrayIcon(kTrayChange, tray.IdleIcon(), nullptr);
}

void SendPrintReceipt(TrayMenu& tray, Print& piece, const MessageOrigin* origin) {
    FaxListEntry* entry = piece.GetFle();
    if (!entry)
        return;
    const char* cover = piece.GetCoverSheet();
    SendPrintReceipt(tray, *entry, cover ? cover : "", origin);
}
