#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/sending/send_request.h"

class MessageWithAttachments;

// What a compose window holds: its five address lines and the text.
struct ComposeFields {
    std::string to;
    std::string cc;
    std::string bcc;
    std::string subject;
    std::string attach;  // file paths separated by ";"
    std::string text;
    bool operator==(const ComposeFields&) const = default;
};

enum class ComposeFocus { kTo, kText };

struct ComposeStart {
    ComposeFields fields;
    ComposeFocus focus = ComposeFocus::kTo;
};

// How a window opens for a request: a reply with its sender in To and
// "RE: " before the subject, a forward with "FW: " before it and the stored
// file in Attach (even when the subject already begins so, or is empty).
// With a subject the focus is in the text, else in To.
ComposeStart StartFields(const SendRequest& request);

// The Attach field once a browsed file is added: the old text, ";" when it
// was not empty, the path.
std::string WithAttachment(const std::string& attach, const std::string& path);

// The file name a forwarded message goes under: its subject without what a
// file name cannot hold, cut to a sensible length, with ".eml"
// ("message.eml" without a subject).
std::string ForwardName(const std::string& subject);

// Fills the message anew from the fields, so that nothing of an earlier
// attempt stays in it: the automatic fields and the date now, To, Cc, Bcc,
// Subject (an empty field is left out), every ";"-separated path of Attach
// (blanks around it removed, empty pieces skipped), the text, and from as
// From when it is not empty. The request's stored message file is attached
// as a message named after the request's subject; other files as
// application/octet-stream under their names. A path that names no readable
// file is attached not at all and listed in missing. 1 when the message may
// be sent: a recipient field holds text and no path was missing; else 0.
int FillMessage(const ComposeFields& fields, const SendRequest& request, const std::string& from, std::int64_t now,
                MessageWithAttachments& message, std::vector<std::string>& missing);

// The window's texts.
inline constexpr const char* kComposeTitle = "New Message";
inline constexpr const char* kInvalidAttachmentTitle = "Invalid Attachment";
inline constexpr const char* kCancelTitle = "Cancel Message";
inline constexpr const char* kCancelText = "Cancelling will lose any changes you have made.\n\nCancel anyway?";
// The box over a window shown again after its message could not be sent.
inline constexpr const char* kNotSentTitle = "Message Not Sent";
// The box for a path of Attach that names no file.
std::string InvalidAttachmentText(const std::string& path);
