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

namespace {

// The exchange of one receipt, made where the mail goes out.
void Deliver(TrayMenu& tray, const Settings& settings, const std::string& sender, const std::string& mailText) {
    tray.SetTrayIcon(kTrayChange, icon_id::kReply, "Replying...");
    std::string problem;
    bool unsupported = false;
    SendMail(settings, settings.GetRealEmailAddress(), {sender}, mailText, &problem, &unsupported);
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

thread_local ReceiptSender* t_sender = nullptr;

}  // namespace

// A slow server holds the printing back only this far; one connection
// serves all the receipts sent there.
ReceiptSender::ReceiptSender() : worker_(16, [] { return std::make_shared<SmtpReuse>(); }) {
    if (!t_sender)
        t_sender = this;
}

ReceiptSender::~ReceiptSender() {
    // The worker, gone after this, sends what is left first.
    if (t_sender == this)
        t_sender = nullptr;
}

void ReceiptSender::Add(std::function<void()> send) { worker_.Add(std::move(send)); }

void SendPrintReceipt(TrayMenu& tray, FaxListEntry& entry, const std::string& text, const MessageOrigin* origin) {
    auto settings = std::make_shared<Settings>();
    const std::string sender = ReceiptRecipient(entry, settings->GetRealEmailAddress(), origin);
    if (sender.empty())
        return;
    if (settings->GetSMTPServer().empty()) {
        tray.ReportNote(kNoSmtpServerNote);
        return;
    }
    DialupBinding binding(settings.get());
    if (!GoOnlineFor(*settings, binding))
        return;

    mimeInitialize();
    MessageWithAttachments receipt;
    StartAutomaticMail(receipt, std::string());
    receipt.SetTo(sender);
    if (!settings->GetRealEmailAddress().empty())
        receipt.SetFrom(HeaderLine(settings->GetRealEmailAddress() + " (by Vellumo)"));
    receipt.SetSubject("[by Vellumo] re: " + HeaderLine(entry.GetSubject()));
    receipt.SetText(text);
    std::string mailText = receipt.AsString();
    if (!t_sender) {
        Deliver(tray, *settings, sender, mailText);
        return;
    }
    t_sender->Add([&tray, settings, sender, mailText = std::move(mailText)] { Deliver(tray, *settings, sender, mailText); });
}

void SendPrintReceipt(TrayMenu& tray, Print& piece, const MessageOrigin* origin) {
    FaxListEntry* entry = piece.GetFle();
    if (!entry)
        return;
    const char* cover = piece.GetCoverSheet();
    SendPrintReceipt(tray, *entry, cover ? cover : "", origin);
}
