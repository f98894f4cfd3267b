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
    // Why the message is not printed, each naming the message and the
    // cause: no printer, a piece the print server did not take, an
    // attachment that could not be written out. The record is then not
    // marked printed, no receipt goes out, and a later print does it whole.
    std::vector<std::string> problems;
    // What became of each piece, one line each, as the receipt lists them:
    // "Cover sheet and text: 3 pages", "report.pdf: printed",
    // "archive.zip: not printed (no program prints this kind of file)".
    std::vector<std::string> pieces;
};

// Prints a whole message on the printer of the settings: one Print for every
// decoded text or file of its body parts, each with its part number. Texts
// are turned from their declared charset into UTF-8 first; a forwarded
// message prints as its headers and text, its attachments as pieces of its
// own. Files that no strategy prints are not printed but listed on the cover
// sheet ("Not printed: ..."); files that decode to nothing print nothing.
// Every message gets a cover sheet. The pieces are printed in order until
// one fails; only when the print server took every job is the record marked
// printed and, the first time, the print receipt sent (unless the message
// is automatic or list mail) with the cover sheet text and the lines of
// PrintOutcome::pieces. The decoded files live in a folder of this call's
// own, removed once every piece has been handed on. The pieces wait and
// start programs through system.
PrintOutcome PrintMessage(void* owner, FaxListEntry* entry, MultipartMessage& message, TrayMenu& tray,
                          const PrintSystem& system = {});

// Drives one piece: the cover sheet for part 0, then the attachment or the
// text pages. Gives the result of the attachment or text print (0 when the
// cover sheet held the whole text). The receipt is PrintMessage's, once all
// pieces are printed.
uint32_t PrintOnePiece(Print& piece);

// A byte count as the cover sheet and the receipt show it: "812 bytes",
// "12 KB", "3.4 MB".
std::string SizeText(std::uint64_t bytes);
