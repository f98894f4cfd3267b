#pragma once
#include "app/retrieval/auto_reply.h"

class Print;
class TrayMenu;

// Mails the cover sheet of the piece back to its message's sender as the
// print receipt, marked Auto-Submitted, unless the sender is the account
// itself, the subject begins with "[by Vellumo] re:" (a receipt coming back)
// or the origin says that no automatic mail may answer the message. Without
// an origin the record's (perhaps cut) From serves and no header is known.
// Shows "Replying..." on the tray while it goes and the idle icon once it
// went; a receipt that was not sent leaves the error icon and its reason.
void SendPrintReceipt(TrayMenu& tray, Print& piece, const MessageOrigin* origin = nullptr);
