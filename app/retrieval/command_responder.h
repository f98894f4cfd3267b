#pragma once
#include <cstdint>

class FaxListEntry;
class Print;
class TrayMenu;

// Command codes, in the order their words are looked for in a subject.
enum RemoteCommand : int32_t {
    kNoCommand = -1,
    kCommandSendProgram = 0,             // "VELLUMO:SENDPROGRAM"
    kCommandSendDriver = 1,              // "VELLUMO:SENDDRIVER"
    kCommandSendStatus = 2,              // "VELLUMO:SENDSTATUS"
    kCommandSendSupportedPrograms = 3,   // "VELLUMO:SENDSUPPORTEDPROGRAMS"
};

// Answers a message whose subject holds a command word instead of printing
// it: a report about the printing station goes back to the sender, or, for
// the program request, a mail to the installation's ProgramRequestAddress
// that names the requester. Made for one message; holds only its record.
class CommandResponder {
public:
    explicit CommandResponder(FaxListEntry* entry) : entry_(entry) {}
    explicit CommandResponder(FaxListEntry& entry) : entry_(&entry) {}
    ~CommandResponder() = default;
    CommandResponder(const CommandResponder&) = delete;
    CommandResponder& operator=(const CommandResponder&) = delete;

    // 1 when the message was a command and the reply's SMTP exchange was
    // made (whatever the server answered); 0 when it was not a command or the
    // machine could not go online. Shows "Responding..." on the tray for every
    // message and the idle icon afterwards.
    int32_t Respond(TrayMenu& tray);

    // The command code of the record's subject (upper-cased, blanks removed),
    // or kNoCommand.
    int32_t ParseCommand() const;

private:
    FaxListEntry* entry_;
};

// Mails the cover sheet of the piece back to its message's sender as the
// print receipt, unless the sender is the account itself or the subject
// begins with "[by Vellumo] re:" (a receipt coming back). senderFrom is the
// message's whole From text when the caller has it; otherwise the record's
// From serves.
void SendPrintReceipt(TrayMenu& tray, Print& piece, const char* senderFrom = nullptr);
