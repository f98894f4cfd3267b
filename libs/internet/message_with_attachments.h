#pragma once
#include <memory>
#include <vector>

#include "libs/internet/multipart_message.h"

// A message to send: a text and any number of attached files. Without
// attachments it is a plain text message; with them it is multipart/mixed
// with the text first (when there is one), then the files in base64.
class MessageWithAttachments : public MultipartMessage {
public:
    MessageWithAttachments();
    ~MessageWithAttachments() override;

    // The text in UTF-8. It goes as 7bit when it is ASCII in lines of at
    // most 998 bytes, else as quoted-printable; its line breaks go as CRLF.
    void SetText(const CString& text);
    const CString& Text() const { return text_; }

    // Attaches the file under its base name, in base64. 1 when attached; 0
    // when the file cannot be read (nothing is attached then).
    int AttachBinaryFile(const CString& path, int type = CMime::kTypeApplication,
                         int subtype = CMime::kSubtypeOctetStream);
    // The same for bytes held in memory.
    int AttachBinaryData(const CString& name, const CString& bytes, int type = CMime::kTypeApplication,
                         int subtype = CMime::kSubtypeOctetStream);
    // Attaches a whole message (RFC 5322 text) as message/rfc822 under the
    // name, so that mail programs show it as a message. Its parts are
    // re-encoded where they need it to travel as 7-bit text. 1 when
    // attached; 0 for an empty text.
    int AttachMessage(const CString& name, const CString& text);
    int NumberOfAttachments() const { return static_cast<int>(attachments_.size()); }
    void ClearAttachments();

private:
    void Rebuild();

    struct PartRef;
    CString text_;
    std::vector<std::shared_ptr<PartRef>> attachments_;
};
