#pragma once
#include <cstddef>
#include <memory>
#include <string_view>

#include "libs/internet/basic_message.h"
#include "libs/internet/cstring.h"

// One body part as a plain value: its content fields and its body. A part
// filled from a parsed message does not copy its body: it points into the
// message's text and keeps that text alive (copies of the part share it), so
// it stays valid after the message is gone.
class MultipartBodyPart {
public:
    MultipartBodyPart() = default;

    int Type() const { return CMime::TypeCode(type_.c_str()); }
    const CString& TypeStr() const { return type_; }
    int Subtype() const { return CMime::SubtypeCode(subtype_.c_str()); }
    const CString& SubtypeStr() const { return subtype_; }
    // The code of the Content-Transfer-Encoding field as written
    // (CMime::kCteNull when missing, kCteUnknown for x-uuencode and others).
    int ContentTransferEncoding() const { return cte_; }
    const CString& ContentTransferEncodingStr() const { return cte_text_; }
    // The "name" parameter of Content-Type and the "filename" parameter of
    // Content-Disposition, decoded (RFC 2231 and RFC 2047) to UTF-8; "" when
    // missing. These are names as the sender wrote them, paths included.
    const CString& TypeNameParam() const { return name_; }
    const CString& ContentDispositionFileName() const { return filename_; }
    const CString& ContentDisposition() const { return disposition_; }  // "attachment", "inline" or ""
    const CString& ContentDescription() const { return description_; }
    const CString& Charset() const { return charset_; }
    // The msg-id of the Content-ID field without angle brackets and
    // surrounding blanks ("" when missing): what a cid: URL names.
    const CString& ContentId() const { return content_id_; }
    // The part's body still encoded: the bytes between its header block and
    // the line break before the next boundary. Body gives a copy; BodyView
    // the bytes where they lie, valid while this part lives unchanged.
    CString Body() const { return CString(BodyView()); }
    std::string_view BodyView() const {
        return text_ ? std::string_view(*text_).substr(offset_, length_) : std::string_view(body_);
    }

    void SetTypeStr(CString text) { type_ = std::move(text); }
    void SetSubtypeStr(CString text) { subtype_ = std::move(text); }
    void SetContentTransferEncoding(int cte) {
        cte_ = cte;
        cte_text_ = CMime::CteText(cte);
    }
    void SetContentTransferEncodingStr(CString text) {
        cte_ = CMime::CteCode(text.c_str());
        cte_text_ = std::move(text);
    }
    void SetTypeNameParam(CString text) { name_ = std::move(text); }
    void SetContentDispositionFileName(CString text) { filename_ = std::move(text); }
    void SetContentDisposition(CString text) { disposition_ = std::move(text); }
    void SetContentDescription(CString text) { description_ = std::move(text); }
    void SetCharset(CString text) { charset_ = std::move(text); }
    void SetContentId(CString text) { content_id_ = std::move(text); }
    void SetBody(CString bytes) {
        body_ = std::move(bytes);
        text_.reset();
    }
    // The body as length bytes at offset in a text held elsewhere (cut to
    // the text's end), shared rather than copied.
    void SetBodyIn(std::shared_ptr<const CString> text, std::size_t offset, std::size_t length) {
        body_.clear();
        text_ = std::move(text);
        if (!text_) text_ = std::make_shared<const CString>();
        offset_ = offset < text_->size() ? offset : text_->size();
        length_ = length < text_->size() - offset_ ? length : text_->size() - offset_;
    }

private:
    CString type_ = "text";
    CString subtype_ = "plain";
    int cte_ = CMime::kCteNull;
    CString cte_text_;
    CString name_;
    CString filename_;
    CString disposition_;
    CString description_;
    CString charset_;
    CString content_id_;
    CString body_;                          // the body when it is the part's own
    std::shared_ptr<const CString> text_;   // else the text it lies in
    std::size_t offset_ = 0;
    std::size_t length_ = 0;
};

// A message seen as a list of body parts: the leaves of its MIME tree in
// order. Inside a multipart/alternative only the text/plain choice counts
// (the first choice when there is none). A message that is not multipart
// has no parts; its body is BasicMessage::Body.
class MultipartMessage : public BasicMessage {
public:
    MultipartMessage() = default;
    explicit MultipartMessage(CMessage* message) : BasicMessage(message) {}
    explicit MultipartMessage(std::unique_ptr<CMessage> message) : BasicMessage(std::move(message)) {}

    int NumberOfParts() const;
    // Fills part with part number index (from 0); 1 when there is such a
    // part, else 0 and part is reset.
    int BodyPart(int index, MultipartBodyPart& part) const;
    // With on, the parts count the choice of an alternative that is a
    // multipart/related (the HTML with its pictures) in place of the plain
    // text, so that printing shows the pictures where the sender put them.
    // Off (the default) again for every other use.
    void SetPicturesOfAlternatives(bool on) const;
};
