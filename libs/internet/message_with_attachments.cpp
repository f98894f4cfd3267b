/*
 * Keeps a text and a list of finished GMime parts, and turns the two into the message body after
 * every change. Each successful attach call builds one part, stores it in attachments_ and calls
 * Rebuild, which makes a new text part and, when there are attachments, a new multipart/mixed
 * around the stored parts. The body is derived from text_ and attachments_, so code that changes
 * either must call Rebuild afterwards or the message keeps its former body.
 */
#include "libs/internet/message_with_attachments.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "libs/internet/gmime_support.h"

using namespace internet_detail;

// Defined here so that the header can hold the parts by shared_ptr without knowing any GMime type.
struct MessageWithAttachments::PartRef {
    GPtr<GMimeObject> part;
};

namespace {

// The caller owns the returned part. The bytes go in unencoded, which is what DEFAULT on the
// wrapper says; encoding is applied only when GMime writes the part out. The memory stream copies
// the buffer, so bytes may go away after the call.
GMimePart* NewPart(const char* type, const char* subtype, const CString& bytes, GMimeContentEncoding encoding) {
    GMimePart* part = g_mime_part_new_with_type(type, subtype);
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    GPtr<GMimeDataWrapper> content(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, content.get());
    g_mime_part_set_content_encoding(part, encoding);
    return part;
}

// 7bit needs ASCII without NUL or lone CR, in lines of at most 998 bytes.
bool Fits7bit(const CString& text) {
    std::size_t line = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            line = 0;
            continue;
        }
        if (c >= 0x80 || c == 0) return false;
        // A CR as the very last byte counts as lone too, as no LF can follow it.
        if (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
        // Line breaks are not counted: 998 letters and a CRLF pass, a 999th letter fails.
        if (c != '\r' && ++line > 998) return false;
    }
    return true;
}

GMimePart* TextPart(const CString& text) {
    bool plain = Fits7bit(text);
    GMimePart* part = NewPart("text", "plain", text, plain ? GMIME_CONTENT_ENCODING_7BIT : GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    // Asked separately from the encoding, since an ASCII text with a line of 1200 bytes goes as
    // quoted-printable and is still us-ascii.
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) ascii = false;
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", ascii ? "us-ascii" : "utf-8");
    return part;
}

void Encode8bitHeaders(GMimeHeaderList* list) {
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
        const char* raw = g_mime_header_get_raw_value(header);
        const char* value = g_mime_header_get_value(header);
        if (!raw || !value) continue;
        bool eight_bit = false;
        // The raw value decides: a field already written as encoded words is pure ASCII there and
        // stays untouched, though its decoded value may hold other letters.
        for (const char* c = raw; *c && !eight_bit; ++c) eight_bit = static_cast<unsigned char>(*c) >= 0x80;
        if (eight_bit) {
            const CString text(value);  // the header keeps its value; set_value replaces it
            g_mime_header_set_value(header, nullptr, text.c_str(), "utf-8");
        }
    }
}

// A file name parameter without line breaks; fallback when empty.
CString CleanName(const CString& name, const char* fallback) {
    // Each bad byte becomes one blank, so "a\r\nb" keeps its length of four. A NUL would otherwise
    // cut the name short at c_str(). A name of line breaks alone turns into blanks and does not
    // get the fallback.
    CString clean = name;
    for (char& c : clean)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return clean.empty() ? CString(fallback) : clean;
}

}  // namespace

// Gives a new message a body at once: an empty text/plain part.
MessageWithAttachments::MessageWithAttachments() { Rebuild(); }

MessageWithAttachments::~MessageWithAttachments() = default;

void MessageWithAttachments::SetText(const CString& text) {
    text_ = text;
    Rebuild();
}

int MessageWithAttachments::AttachBinaryFile(const CString& path, int type, int subtype) {
    std::error_code error;
    // The overload with an error code reports trouble by returning false instead of throwing, so a
    // missing path or a directory ends here with 0.
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) return 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    CString bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return 0;
    // Only the last path component becomes the name: "/home/docs/a.pdf" is attached as "a.pdf".
    return AttachBinaryData(std::filesystem::path(path).filename().string(), bytes, type, subtype);
}

int MessageWithAttachments::AttachBinaryData(const CString& name, const CString& bytes, int type, int subtype) {
    const char* type_text = CMime::TypeText(type);
    const char* subtype_text = CMime::SubtypeText(subtype);
    // Both names are replaced when either code has no text, as an image type with an unknown
    // subtype would otherwise give half a media type.
    if (!*type_text || !*subtype_text) {
        type_text = "application";
        subtype_text = "octet-stream";
    }
    GMimePart* part = NewPart(type_text, subtype_text, bytes, GMIME_CONTENT_ENCODING_BASE64);
    auto ref = std::make_shared<PartRef>();
    ref->part.reset(GMIME_OBJECT(part));
    g_mime_part_set_filename(part, CleanName(name, "attachment").c_str());
    attachments_.push_back(std::move(ref));
    Rebuild();
    return 1;
}

int MessageWithAttachments::AttachMessage(const CString& name, const CString& text) {
    if (text.empty()) return 0;
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(text.data(), text.size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GPtr<GMimeMessage> inner(g_mime_parser_construct_message(parser.get(), ParserOptions()));
    // A text that GMime cannot make a message of is still attached, as plain bytes in
    // application/octet-stream.
    if (!inner) return AttachBinaryData(name, text);
    // message/rfc822 may not be base64 itself (RFC 2046): its own parts
    // take the encoding instead, and its 8-bit header texts are encoded.
    g_mime_object_encode(GMIME_OBJECT(inner.get()), GMIME_ENCODING_CONSTRAINT_7BIT);
    Encode8bitHeaders(g_mime_object_get_header_list(GMIME_OBJECT(inner.get())));
    // The message part takes its own reference to inner, so the one held here can be dropped on
    // return.
    GMimeMessagePart* part = g_mime_message_part_new_with_message("rfc822", inner.get());
    auto ref = std::make_shared<PartRef>();
    ref->part.reset(GMIME_OBJECT(part));
    const CString clean = CleanName(name, "message.eml");
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "name", clean.c_str());
    g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_ATTACHMENT);
    g_mime_object_set_content_disposition_parameter(GMIME_OBJECT(part), "filename", clean.c_str());
    attachments_.push_back(std::move(ref));
    Rebuild();
    return 1;
}

void MessageWithAttachments::ClearAttachments() {
    attachments_.clear();
    Rebuild();
}

void MessageWithAttachments::Rebuild() {
    CMessage::Impl& impl = message_->Internal();
    GPtr<GMimePart> text(TextPart(text_));
    if (attachments_.empty()) {
        impl.SetBody(GMIME_OBJECT(text.get()));
        return;
    }
    GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    if (!text_.empty()) g_mime_multipart_add(mixed.get(), GMIME_OBJECT(text.get()));
    // The multipart takes its own reference to each part, so the same stored parts can go into a
    // new multipart at every rebuild, in the order they were attached.
    for (const auto& ref : attachments_) g_mime_multipart_add(mixed.get(), GMIME_OBJECT(ref->part.get()));
    impl.SetBody(GMIME_OBJECT(mixed.get()));
}
