#pragma once
#include <functional>
#include <string>

#include "app/retrieval/auto_reply.h"
#include "app/retrieval/serial_worker.h"

class FaxListEntry;
class Print;
class TrayMenu;

// Said (once a check) when receipts and replies have nowhere to go.
inline constexpr const char* kNoSmtpServerNote =
    "No SMTP server is set: print receipts and replies to command mail are not sent";

// Whether automatic mail about this record may go to its sender at all:
// not to nobody, not to the account itself, not for a receipt coming back,
// not when the origin says that no automatic mail may answer the message.
// The sender's mailbox, or "" when none may be mailed.
std::string ReceiptRecipient(const FaxListEntry& entry, const std::string& account, const MessageOrigin* origin);

// Mails text (the cover sheet text and what became of each piece) back to
// the record's sender as the print receipt, marked Auto-Submitted, when
// ReceiptRecipient names one. Without an SMTP server, or when the server
// cannot take the sender's non-ASCII address, nothing is sent and the tray
// is told in a note, not as a problem. Shows "Replying..." on the tray while
// it goes and the idle icon once it went; a receipt that was not sent
// leaves the error icon and its reason. Without an origin the record's
// (perhaps cut) From serves and no header is known.
void SendPrintReceipt(TrayMenu& tray, FaxListEntry& entry, const std::string& text,
                      const MessageOrigin* origin = nullptr);

// While one lives, the receipts that SendPrintReceipt makes on the thread
// that made it go out from a thread of its own, in order, over one SMTP
// connection, so that printing goes on meanwhile. Its end waits until all
// are sent (their failures reach the tray as ever).
class ReceiptSender {
public:
    ReceiptSender();
    ~ReceiptSender();
    ReceiptSender(const ReceiptSender&) = delete;
    ReceiptSender& operator=(const ReceiptSender&) = delete;

    void Add(std::function<void()> send);

private:
    SerialWorker worker_;
};

// The receipt of one piece: its cover sheet text.
void SendPrintReceipt(TrayMenu& tray, Print& piece, const MessageOrigin* origin = nullptr);
