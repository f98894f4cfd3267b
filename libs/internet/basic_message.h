#pragma once
#include <cstdint>
#include <memory>

#include "libs/internet/cstring.h"
#include "libs/internet/message.h"
#include "libs/internet/mime_codes.h"

// A message seen through its usual header fields and its body. Owns its
// CMessage. Header texts come decoded to UTF-8; "" when a field is missing.
class BasicMessage {
public:
    // An empty message to compose.
    BasicMessage();
    // Over a message (usually parsed); takes ownership. A null message is
    // taken as an empty one.
    explicit BasicMessage(CMessage* message);
    explicit BasicMessage(std::unique_ptr<CMessage> message);
    virtual ~BasicMessage();
    BasicMessage(const BasicMessage&) = delete;
    BasicMessage& operator=(const BasicMessage&) = delete;

    CMessage& Message() { return *message_; }
    const CMessage& Message() const { return *message_; }

    // Adds MIME-Version, Message-ID and Date where they are missing.
    virtual void SetAutomaticFields();

    // The whole message as RFC 5322 text with CRLF line ends, ready to be
    // sent: a parsed message that was not changed is given as it came;
    // otherwise the Bcc field is left out.
    CString AsString() const;

    CString DateStr() const;  // the Date field's text as written
    void SetDate(std::int64_t seconds_since_1970);  // in the local time zone
    CString From() const;
    void SetFrom(const CString& text);
    CString To() const;
    void SetTo(const CString& text);
    CString Cc() const;
    void SetCc(const CString& text);
    CString Bcc() const;
    void SetBcc(const CString& text);
    CString Subject() const;
    void SetSubject(const CString& text);
    // Setting "" removes the field. Non-ASCII texts are sent RFC 2047
    // encoded; line breaks in a text become blanks.

    // Any other unstructured field, set the same way.
    void SetField(const char* name, const CString& text);

    // Of the message's own Content-Type (text/plain when there is none).
    int Type() const;
    CString TypeStr() const;
    int Subtype() const;
    CString SubtypeStr() const;
    CString Charset() const;  // the charset parameter, "" when missing
    // The "name" parameter of Content-Type and the "filename" parameter of
    // Content-Disposition, decoded to UTF-8; "" when missing.
    CString TypeNameParam() const;
    CString ContentDispositionFileName() const;
    // The code of the Content-Transfer-Encoding field as written
    // (CMime::kCteNull when missing, kCteUnknown when not known).
    int ContentTransferEncoding() const;
    CString ContentTransferEncodingStr() const;

    // The body as it stands after the header block, still encoded. Text
    // that has no headers at all is all body.
    CString Body() const;

protected:
    std::unique_ptr<CMessage> message_;
};
