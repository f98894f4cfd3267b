#pragma once
#include <memory>
#include <optional>
#include <string_view>

#include "libs/internet/cstring.h"

class CMessage;

// An RFC 5322 msg-id: a local part and a domain joined by "@".
class CMsgId {
public:
    CMsgId() = default;
    CMsgId(CString local_part, CString domain);

    // Reads "<local@domain>" (blanks and comments around it allowed; the
    // angle brackets may be missing). Nothing when no id is there. An id
    // without "@" is all local part with an empty domain.
    static std::optional<CMsgId> Parse(std::string_view text);

    const CString& LocalPart() const { return local_part_; }
    const CString& Domain() const { return domain_; }
    CString AsString() const;  // local part "@" domain, no brackets

private:
    CString local_part_;
    CString domain_;
};

// The header fields of a message. A view into its message: valid while the
// message lives.
class CHeaders {
public:
    CHeaders(const CHeaders&) = delete;
    CHeaders& operator=(const CHeaders&) = delete;

    // The Message-ID field read as a msg-id; nothing when the field is
    // missing or holds no id.
    std::optional<CMsgId> MessageId() const;

    // Field names are matched without letter case; the first field counts.
    bool HasField(std::string_view name) const;
    // The field's text unfolded and decoded to UTF-8 (RFC 2047 words,
    // 8-bit texts read as UTF-8 or else windows-1252); "" when missing.
    CString FieldBody(std::string_view name) const;
    int NumFields() const;

    // The header block as it was received (up to, not including, the blank
    // line), or as it stands when the message was made here.
    CString AsString() const;

private:
    friend class CMessage;
    explicit CHeaders(const CMessage& owner) : owner_(owner) {}
    const CMessage& owner_;
};

// Something with headers: a message (the only kind this library makes).
class CEntity {
public:
    virtual ~CEntity() = default;
    virtual CHeaders& Headers() = 0;
    virtual const CHeaders& Headers() const = 0;
};

// One mail message as text and, once parsed, as a MIME tree.
class CMessage : public CEntity {
public:
    // A new message over the text (a whole message, or its headers alone);
    // parent is accepted for the callers' sake and not used. The caller
    // owns the result (usually handing it on to a BasicMessage).
    static CMessage* NewMessage(const CString& text = CString(), CEntity* parent = nullptr);
    // The same, taking the text over without a copy: a large message would
    // otherwise be held twice.
    static CMessage* NewMessage(CString&& text, CEntity* parent = nullptr);

    explicit CMessage(CString text = CString());
    ~CMessage() override;
    CMessage(const CMessage&) = delete;
    CMessage& operator=(const CMessage&) = delete;

    // Replaces the text; call Parse afterwards.
    void FromString(CString text);
    // Builds the tree from the text. Never fails: text without headers is
    // all body, broken MIME is read as far as it goes. A text with more
    // parts, header fields or nesting than mail_limits allows is not parsed
    // past its top header fields (the first kMaxHeaderFields of them): it
    // then has no parts, and OverLimits says so.
    void Parse();
    bool OverLimits() const;

    // The text as given, while nothing was changed; otherwise the message
    // as it stands now (CRLF line ends, Bcc left out).
    CString AsString() const;

    CHeaders& Headers() override { return headers_; }
    const CHeaders& Headers() const override { return headers_; }

    // The library's own view of the message; its type is not public.
    struct Impl;
    Impl& Internal() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
    CHeaders headers_;
};
