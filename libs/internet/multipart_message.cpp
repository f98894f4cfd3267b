#include "libs/internet/multipart_message.h"

#include "libs/internet/gmime_support.h"

using namespace internet_detail;

namespace {

CString Param(GMimeContentType* type, const char* name) {
    const char* value = type ? g_mime_content_type_get_parameter(type, name) : nullptr;
    return value ? CString(value) : CString();
}

// Where a parsed part's content lies in the message text: GMime reads it
// as a piece of the stream over that very text. Nothing when it does not.
bool ContentInText(GMimeObject* leaf, const CString& text, std::size_t& offset, std::size_t& length) {
    if (!GMIME_IS_PART(leaf)) return false;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(leaf));
    GMimeStream* stream = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (!stream || !GMIME_IS_STREAM_MEM(stream)) return false;
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    if (!bytes || reinterpret_cast<const char*>(bytes->data) != text.data() || bytes->len != text.size()) return false;
    // Reset puts a stream at the start of its piece of the bytes.
    if (g_mime_stream_reset(stream) != 0) return false;
    const gint64 start = g_mime_stream_tell(stream);
    const gint64 size = g_mime_stream_length(stream);
    if (start < 0 || size < 0 || start + size > static_cast<gint64>(bytes->len)) return false;
    offset = static_cast<std::size_t>(start);
    length = static_cast<std::size_t>(size);
    return true;
}

// The part's body still encoded, as a copy.
CString EncodedBody(GMimeObject* leaf, bool raw) {
    if (GMIME_IS_PART(leaf)) {
        GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(leaf));
        if (!content) return CString();
        // A parsed part keeps the very bytes of the message.
        if (raw) return ReadStream(g_mime_data_wrapper_get_stream(content));
        GPtr<GMimeStream> out(g_mime_stream_mem_new());
        g_mime_object_write_content_to_stream(leaf, WireFormat(false), out.get());
        return ReadStream(out.get());
    }
    if (GMIME_IS_MESSAGE_PART(leaf)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(leaf));
        return inner ? ToString(GMIME_OBJECT(inner), WireFormat(false)) : CString();
    }
    if (GMIME_IS_MULTIPART(leaf)) {
        // A multipart whose boundary never came: its text is all prologue.
        const char* prologue = g_mime_multipart_get_prologue(GMIME_MULTIPART(leaf));
        return prologue ? CString(prologue) : CString();
    }
    return CString();
}

void Fill(GMimeObject* leaf, const CMessage::Impl& impl, MultipartBodyPart& part) {
    part = MultipartBodyPart();
    GMimeContentType* type = g_mime_object_get_content_type(leaf);
    if (type) {
        const char* media = g_mime_content_type_get_media_type(type);
        const char* sub = g_mime_content_type_get_media_subtype(type);
        if (media) part.SetTypeStr(media);
        if (sub) part.SetSubtypeStr(sub);
    }
    if (HasHeader(leaf, "Content-Transfer-Encoding"))
        part.SetContentTransferEncodingStr(HeaderText(leaf, "Content-Transfer-Encoding"));
    part.SetTypeNameParam(Param(type, "name"));
    part.SetCharset(Param(type, "charset"));
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(leaf);
    if (disposition) {
        const char* kind = g_mime_content_disposition_get_disposition(disposition);
        const char* filename = g_mime_content_disposition_get_parameter(disposition, "filename");
        if (kind) part.SetContentDisposition(kind);
        if (filename) part.SetContentDispositionFileName(filename);
    }
    part.SetContentDescription(HeaderText(leaf, "Content-Description"));
    // GMime reads the field as a msg-id: without comments, blanks and
    // angle brackets.
    const char* contentId = g_mime_object_get_content_id(leaf);
    if (contentId) part.SetContentId(contentId);
    // A large attachment is most of its message: point into the text
    // rather than copy it. Bodies GMime made up itself are copied.
    std::size_t offset = 0;
    std::size_t length = 0;
    if (impl.RawBodies() && ContentInText(leaf, impl.Text(), offset, length))
        part.SetBodyIn(impl.text, offset, length);
    else
        part.SetBody(EncodedBody(leaf, impl.RawBodies()));
}

}  // namespace

void MultipartMessage::SetPicturesOfAlternatives(bool on) const { message_->Internal().rich = on; }

int MultipartMessage::NumberOfParts() const {
    return static_cast<int>(message_->Internal().Leaves().size());
}

int MultipartMessage::BodyPart(int index, MultipartBodyPart& part) const {
    CMessage::Impl& impl = message_->Internal();
    const std::vector<GMimeObject*>& leaves = impl.Leaves();
    if (index < 0 || static_cast<std::size_t>(index) >= leaves.size()) {
        part = MultipartBodyPart();
        return 0;
    }
    Fill(leaves[static_cast<std::size_t>(index)], impl, part);
    return 1;
}
