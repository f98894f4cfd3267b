#pragma once
#include <cstdint>

#include "app/retrieval/auto_reply.h"

class FaxListEntry;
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
    // With what the message's own header says of its sender: the reply then
    // goes to its whole From, and none goes to automatic or list mail.
    CommandResponder(FaxListEntry& entry, MessageOrigin origin) : entry_(&entry), origin_(std::move(origin)) {}
    ~CommandResponder() = default;
    CommandResponder(const CommandResponder&) = delete;
    CommandResponder& operator=(const CommandResponder&) = delete;

    // 1 when the message was a command: its reply was tried, sent or not,
    // or it may not be answered (automatic or list mail, RFC 3834), or there
    // is nobody to answer (no usable sender; a program request without a
    // request address: no exchange at all), or no SMTP server is set (said
    // once a check as a note). A command is never printed. 0 when it was not
    // a command or the machine could not go online. Shows "Responding..." on
    // the tray for every message and the idle icon afterwards, or, for a
    // reply that was not sent, the error icon with the reason for the user.
    // The reply is marked Auto-Submitted.
    int32_t Respond(TrayMenu& tray);

    // The command code of the record's subject (upper-cased, blanks removed),
    // or kNoCommand.
    int32_t ParseCommand() const;

private:
    FaxListEntry* entry_;
    MessageOrigin origin_;
};
