/*
 * Reads and writes the header fields of one owned message on top of GMime, and hands out its body.
 * Plain fields such as From are read through the message's Headers(), while type, charset, file
 * name and transfer encoding come from the top MIME part. The setters change the GMime object and
 * then raise headers_changed in the Impl, which records that the object has moved away from any
 * text it was parsed from. Body looks at the matching body_changed flag to choose between stored
 * text and a fresh rendering. The constructors ensure that message_ is not null, so the other
 * methods use it unchecked.
 */
#include "libs/internet/basic_message.h"

#include <unistd.h>

#include <ctime>

#include "libs/internet/gmime_support.h"
#include "libs/internet/mime_init.h"

using namespace internet_detail;

namespace {

GMimeObject* TopPart(CMessage& message) {
    return g_mime_message_get_mime_part(GMIME_MESSAGE(message.Internal().Object()));
}

// A content field of the message itself: GMime keeps those with the top part.
CString ContentField(CMessage& message, const char* name) {
    // The top part is asked first; the message's own headers serve when there is no part or the
    // part lacks the field.
    GMimeObject* top = TopPart(message);
    if (top && HasHeader(top, name)) return HeaderText(top, name);
    return HeaderText(message.Internal().Object(), name);
}

bool HasContentField(CMessage& message, const char* name) {
    GMimeObject* top = TopPart(message);
    return (top && HasHeader(top, name)) || HasHeader(message.Internal().Object(), name);
}

// The buffer starts zeroed and gethostname is given one byte less than its size, so a name cut to
// fit still ends in NUL. A failed call or an empty name gives a fixed name, so that a Message-ID
// can still be formed.
CString HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost.localdomain";
    return name;
}

}  // namespace

BasicMessage::BasicMessage() : message_(std::make_unique<CMessage>()) {
    // GMime has to be initialised before its objects are used, so this comes before the call to
    // Object().
    mimeInitialize();
    message_->Internal().Object();
}

BasicMessage::BasicMessage(CMessage* message) : BasicMessage(std::unique_ptr<CMessage>(message)) {}

// A null pointer is replaced here because the methods dereference message_ without a check.
BasicMessage::BasicMessage(std::unique_ptr<CMessage> message) : message_(std::move(message)) {
    if (!message_) message_ = std::make_unique<CMessage>();
}

BasicMessage::~BasicMessage() = default;

// Fields already present are kept, so a second call does not replace the first Message-ID or Date.
// The headers count as changed afterwards even if nothing had to be added.
void BasicMessage::SetAutomaticFields() {
    CMessage::Impl& impl = message_->Internal();
    GMimeObject* object = impl.Object();
    if (!HasHeader(object, "MIME-Version")) g_mime_object_set_header(object, "MIME-Version", "1.0", nullptr);
    if (!HasHeader(object, "Message-ID")) {
        // The generated string is held by id for this block only. If none could be made, the
        // message stays without a Message-ID.
        GChars id(g_mime_utils_generate_message_id(HostName().c_str()));
        if (id) g_mime_message_set_message_id(GMIME_MESSAGE(object), id.get());
    }
    if (!HasHeader(object, "Date")) SetDate(static_cast<std::int64_t>(std::time(nullptr)));
    impl.headers_changed = true;
}

CString BasicMessage::AsString() const { return message_->AsString(); }

CString BasicMessage::DateStr() const { return message_->Headers().FieldBody("Date"); }

// A time GLib cannot represent leaves both the old Date field and the change flag as they were.
// The date object is reference counted, and the reference taken here is given back once the field
// is set.
void BasicMessage::SetDate(std::int64_t seconds_since_1970) {
    CMessage::Impl& impl = message_->Internal();
    GDateTime* date = g_date_time_new_from_unix_local(seconds_since_1970);
    if (!date) return;  // out of the calendar's range
    g_mime_message_set_date(GMIME_MESSAGE(impl.Object()), date);
    g_date_time_unref(date);
    impl.headers_changed = true;
}

CString BasicMessage::From() const { return message_->Headers().FieldBody("From"); }
CString BasicMessage::To() const { return message_->Headers().FieldBody("To"); }
CString BasicMessage::Cc() const { return message_->Headers().FieldBody("Cc"); }
CString BasicMessage::Bcc() const { return message_->Headers().FieldBody("Bcc"); }
CString BasicMessage::Subject() const { return message_->Headers().FieldBody("Subject"); }

namespace {
// The common path of the field setters. The address flag is true for From, To, Cc and Bcc and
// false for Subject and SetField, so an address list passed to SetField is treated as unstructured
// text.
void Set(CMessage& message, const char* name, const CString& text, bool address) {
    CMessage::Impl& impl = message.Internal();
    SetHeader(impl.Object(), name, text, address);
    impl.headers_changed = true;
}
}  // namespace

void BasicMessage::SetFrom(const CString& text) { Set(*message_, "From", text, true); }
void BasicMessage::SetTo(const CString& text) { Set(*message_, "To", text, true); }
void BasicMessage::SetCc(const CString& text) { Set(*message_, "Cc", text, true); }
void BasicMessage::SetBcc(const CString& text) { Set(*message_, "Bcc", text, true); }
void BasicMessage::SetSubject(const CString& text) { Set(*message_, "Subject", text, false); }
void BasicMessage::SetField(const char* name, const CString& text) { Set(*message_, name, text, false); }

int BasicMessage::Type() const {
    CString type = TypeStr();
    return CMime::TypeCode(type.c_str());
}

// Each step may come back null: no top part, no content type, no media type. All three end in
// "text", which together with "plain" from SubtypeStr makes the default text/plain.
CString BasicMessage::TypeStr() const {
    GMimeObject* top = TopPart(*message_);
    GMimeContentType* type = top ? g_mime_object_get_content_type(top) : nullptr;
    const char* text = type ? g_mime_content_type_get_media_type(type) : nullptr;
    return text ? CString(text) : CString("text");
}

int BasicMessage::Subtype() const {
    CString subtype = SubtypeStr();
    return CMime::SubtypeCode(subtype.c_str());
}

CString BasicMessage::SubtypeStr() const {
    GMimeObject* top = TopPart(*message_);
    GMimeContentType* type = top ? g_mime_object_get_content_type(top) : nullptr;
    const char* text = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
    return text ? CString(text) : CString("plain");
}

// The parameter text belongs to the GMime object, so it is copied into a CString before it is
// returned.
CString BasicMessage::Charset() const {
    GMimeObject* top = TopPart(*message_);
    GMimeContentType* type = top ? g_mime_object_get_content_type(top) : nullptr;
    const char* text = type ? g_mime_content_type_get_parameter(type, "charset") : nullptr;
    return text ? CString(text) : CString();
}

CString BasicMessage::TypeNameParam() const {
    GMimeObject* top = TopPart(*message_);
    GMimeContentType* type = top ? g_mime_object_get_content_type(top) : nullptr;
    const char* text = type ? g_mime_content_type_get_parameter(type, "name") : nullptr;
    return text ? CString(text) : CString();
}

CString BasicMessage::ContentDispositionFileName() const {
    GMimeObject* top = TopPart(*message_);
    // A part without a Content-Disposition has no disposition object, hence the second null check
    // before the parameter is read.
    GMimeContentDisposition* disposition = top ? g_mime_object_get_content_disposition(top) : nullptr;
    const char* text = disposition ? g_mime_content_disposition_get_parameter(disposition, "filename") : nullptr;
    return text ? CString(text) : CString();
}

int BasicMessage::ContentTransferEncoding() const {
    // Presence is tested first so that a missing field gives kCteNull, while a field with an odd
    // or empty value goes to CteCode.
    if (!HasContentField(*message_, "Content-Transfer-Encoding")) return CMime::kCteNull;
    CString text = ContentTransferEncodingStr();
    return CMime::CteCode(text.c_str());
}

CString BasicMessage::ContentTransferEncodingStr() const {
    return ContentField(*message_, "Content-Transfer-Encoding");
}

// Text that was parsed is cut at body_start even if headers have changed since, because header
// edits do not move the body within the stored text. Otherwise the message is rendered and cut
// after the first empty line: in "Subject: a\r\n\r\nHi" the match is at 10, and skipping its 4
// characters leaves "Hi". Without an empty line the result is "".
CString BasicMessage::Body() const {
    CMessage::Impl& impl = message_->Internal();
    if (impl.from_text && !impl.body_changed) return impl.Text().substr(impl.body_start);
    CString whole = message_->AsString();
    std::size_t blank = whole.find("\r\n\r\n");
    return blank == CString::npos ? CString() : whole.substr(blank + 4);
}
