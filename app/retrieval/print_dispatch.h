#pragma once
#include <cstdint>
#include <string>

class FaxListEntry;
class MultipartMessage;
class Print;
class Settings;
class TrayMenu;

// The printer to print on, also kept in the record's CurrentPrinter: the
// user's default printer when UseDefaultPrinter is on (empty when there is
// none), else the Printer setting.
std::string GetPrinterName(Settings& settings);

// Prints a whole message on the printer of the settings: one Print for every
// decoded text or file of its body parts, each with its part number. Texts are
// turned from their declared charset into UTF-8 first. The first piece of
// part 0 printed while the record's Replied flag is clear sends the print
// receipt. Marks the record printed at the end; nothing happens at all when
// no printer is named. A part that should have become files but found no
// private temporary folder is not printed, and the record is then left
// unprinted so that a later Print can do it whole.
void PrintMessage(void* owner, FaxListEntry* entry, MultipartMessage& message, TrayMenu& tray);

// Drives one piece: the cover sheet (and the receipt, once per record) for
// part 0, then the attachment or the text pages. Sets the record's Replied
// flag. Gives the result of the attachment or text print (0 when the cover
// sheet held the whole text). senderFrom is the message's whole From text
// when the caller has it; otherwise the record's (perhaps cut) From serves.
uint32_t PrintOnePiece(Print& piece, FaxListEntry* entry, TrayMenu& tray, const char* senderFrom = nullptr);
