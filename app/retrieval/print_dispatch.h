#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/retrieval/auto_reply.h"
#include "libs/print/print_system.h"

class FaxListEntry;
class MultipartMessage;
class Print;
class TrayMenu;


// What printing a message came to.
struct PrintOutcome {
    // Pieces that could not be printed, each saying which and why (an
    // attachment that could not be written out, no private folder for
    // attachments). The record is then not marked printed.
    std::vector<std::string> problems;
};

// Prints a whole message on the printer of the settings: one Print for every
// decoded text or file of its body parts, each with its part number. Texts are
// turned from their declared charset into UTF-8 first. The first piece of
// part 0 printed while the record's Replied flag is clear sends the print
// receipt, unless the message is automatic or list mail. Marks the record
// printed at the end; nothing happens at all when no printer is named. The
// decoded files live in a folder of this call's own, removed once every
// piece has been handed on. The pieces wait and start programs through
// system.
PrintOutcome PrintMessage(void* owner, FaxListEntry* entry, MultipartMessage& message, TrayMenu& tray,
                          const PrintSystem& system = {});

// Drives one piece: the cover sheet (and the receipt, once per record) for
// part 0, then the attachment or the text pages. Sets the record's Replied
// flag, taking it in one step so that two prints of one message send one
// receipt. Gives the result of the attachment or text print (0 when the
// cover sheet held the whole text). origin is what the message's header
// says of its sender; without one the record's (perhaps cut) From serves.
uint32_t PrintOnePiece(Print& piece, FaxListEntry* entry, TrayMenu& tray, const MessageOrigin* origin = nullptr);
