#pragma once
#include <string>

class BasicMessage;

// What automatic mail about a message (a print receipt, a command reply)
// needs to know of it beyond its list record, which keeps only a cut From.
struct MessageOrigin {
    std::string from;        // the whole From text
    // Why no automatic mail may answer it (RFC 3834): it is automatic or
    // list mail itself, or it came back from a mail system. Empty when an
    // answer may go.
    std::string noReplyReason;
};

MessageOrigin OriginOf(const BasicMessage& message);

// The field that marks mail made by this program without a person.
inline constexpr const char* kAutoSubmittedField = "Auto-Submitted";
inline constexpr const char* kAutoSubmittedValue = "auto-replied";
