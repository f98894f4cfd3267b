#include "libs/internet/message.h"

#include "libs/internet/gmime_support.h"
#include "libs/internet/message_shape.h"
#include "libs/internet/mime_init.h"

using namespace internet_detail;

// ---- CMsgId ----

CMsgId::CMsgId(CString local_part, CString domain)
    : local_part_(std::move(local_part)), domain_(std::move(domain)) {}

CString CMsgId::AsString() const { return local_part_ + "@" + domain_; }

std::optional<CMsgId> CMsgId::Parse(std::string_view text) {
    // Leave out comments, then take what is inside the first angle brackets.
    CString plain;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (depth > 0) {
            if (c == '\\') ++i;
            else if (c == '(') ++depth;
            else if (c == ')') --depth;
        } else if (c == '(') {
            depth = 1;
        } else {
            plain += c;
        }
    }
    std::string_view id = plain;
    std::size_t open = id.find('<');
    if (open != std::string_view::npos) {
        std::size_t close = id.find('>', open);
        id = id.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    }
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!id.empty() && blank(id.front())) id.remove_prefix(1);
    while (!id.empty() && blank(id.back())) id.remove_suffix(1);
    if (id.empty()) return std::nullopt;
    std::size_t at = id.rfind('@');
    if (at == std::string_view::npos) return CMsgId(CString(id), CString());
    return CMsgId(CString(id.substr(0, at)), CString(id.substr(at + 1)));
}

// ---- CHeaders ----

std::optional<CMsgId> CHeaders::MessageId() const {
    if (!HasField("Message-ID")) return std::nullopt;
    return CMsgId::Parse(FieldBody("Message-ID"));
}

bool CHeaders::HasField(std::string_view name) const {
    return HasHeader(owner_.Internal().Object(), CString(name).c_str());
}

CString CHeaders::FieldBody(std::string_view name) const {
    return HeaderText(owner_.Internal().Object(), CString(name).c_str());
}

int CHeaders::NumFields() const {
    return g_mime_header_list_get_count(g_mime_object_get_header_list(owner_.Internal().Object()));
}

CString CHeaders::AsString() const {
    CMessage::Impl& impl = owner_.Internal();
    if (impl.from_text && !impl.headers_changed) return impl.Text().substr(0, impl.header_end);
    GChars text(g_mime_header_list_to_string(g_mime_object_get_header_list(impl.Object()), WireFormat(false)));
    return text ? CString(text.get()) : CString();
}

// ---- CMessage::Impl ----

CMessage::Impl::~Impl() {
    if (message) g_object_unref(message);
}

GMimeObject* CMessage::Impl::Object() {
    if (!message) {
        mimeInitialize();
        message = g_mime_message_new(FALSE);
    }
    return GMIME_OBJECT(message);
}

void CMessage::Impl::SetBody(GMimeObject* part) {
    g_mime_message_set_mime_part(GMIME_MESSAGE(Object()), part);
    body_changed = true;
    leaves_valid = false;
    rich_valid = false;
}

namespace {

bool IsTextPlain(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    return type && g_mime_content_type_is_type(type, "text", "plain");
}

// Whether a text/plain leaf lies anywhere in the object (a related or mixed
// choice of an alternative that carries the plain text beside its pictures).
bool HoldsTextPlain(GMimeObject* object, int depth) {
    constexpr int kMaxDepth = 64;
    if (!GMIME_IS_MULTIPART(object))
        return IsTextPlain(object);
    if (depth >= kMaxDepth)
        return false;
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count; ++i)
        if (HoldsTextPlain(g_mime_multipart_get_part(multipart, i), depth + 1))
            return true;
    return false;
}

// The leaves in order. Of an alternative only the choice that holds the
// plain text (the first choice when none does) counts; a nested multipart
// whose boundary never came is a leaf of its own, so its text is not lost.
bool IsRelated(GMimeObject* object) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    return GMIME_IS_MULTIPART(object) && type && g_mime_content_type_is_type(type, "multipart", "related");
}

void CollectLeaves(GMimeObject* object, std::vector<GMimeObject*>& leaves, int depth, bool rich) {
    constexpr int kMaxDepth = 64;
    if (!GMIME_IS_MULTIPART(object)) {
        leaves.push_back(object);
        return;
    }
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    int count = g_mime_multipart_get_count(multipart);
    if (count == 0 || depth >= kMaxDepth) {
        if (depth > 0) leaves.push_back(object);
        return;
    }
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (type && g_mime_content_type_is_type(type, "multipart", "alternative")) {
        GMimeObject* chosen = nullptr;
        // The richer view takes the choice that shows the text with its
        // pictures (Apple Mail's HTML and inline images).
        for (int i = count - 1; rich && i >= 0 && !chosen; --i) {
            GMimeObject* child = g_mime_multipart_get_part(multipart, i);
            if (IsRelated(child))
                chosen = child;
        }
        for (int i = 0; i < count && !chosen; ++i) {
            GMimeObject* child = g_mime_multipart_get_part(multipart, i);
            if (IsTextPlain(child))
                chosen = child;
        }
        for (int i = 0; i < count && !chosen; ++i) {
            GMimeObject* child = g_mime_multipart_get_part(multipart, i);
            if (HoldsTextPlain(child, depth + 1))
                chosen = child;
        }
        if (!chosen)
            chosen = g_mime_multipart_get_part(multipart, 0);
        CollectLeaves(chosen, leaves, depth + 1, rich);
        return;
    }
    for (int i = 0; i < count; ++i) CollectLeaves(g_mime_multipart_get_part(multipart, i), leaves, depth + 1, rich);
}

void FreeArrayShell(gpointer array) {
    // Only the GByteArray itself: its bytes belong to the message text.
    g_byte_array_free(static_cast<GByteArray*>(array), FALSE);
}

// A stream that reads the message text where it lies: a copy would double
// the memory a large message takes. GMime only reads it, and the parts that
// keep the stream are dropped before the text is (see Reset, ~Impl).
GMimeStream* StreamOverText(const CString& text) {
    if (text.size() > G_MAXUINT) return g_mime_stream_mem_new_with_buffer(text.data(), text.size());
    auto* bytes = reinterpret_cast<guint8*>(const_cast<char*>(text.data()));
    GByteArray* array = g_byte_array_new_take(bytes, text.size());
    GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(array);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
    g_object_set_data_full(G_OBJECT(stream), "vellumo-text-array", array, FreeArrayShell);
    return stream;
}

// Until Parse the message has no headers, and AsString gives the text.
void Reset(CMessage::Impl& impl, std::shared_ptr<const CString> text) {
    // The tree reads the old text in place, so it goes first.
    if (impl.message) g_object_unref(impl.message);
    impl.message = nullptr;
    impl.text = std::move(text);
    impl.leaves.clear();
    impl.leaves_valid = false;
    impl.rich_valid = false;
    impl.headers_changed = false;
    impl.body_changed = false;
    impl.header_end = 0;
    impl.body_start = 0;
    impl.from_text = true;
    impl.over_limits = false;
}

}  // namespace

const std::vector<GMimeObject*>& CMessage::Impl::Leaves() {
    std::vector<GMimeObject*>& wanted = rich ? rich_leaves : leaves;
    bool& valid = rich ? rich_valid : leaves_valid;
    if (!valid) {
        wanted.clear();
        GMimeObject* top = g_mime_message_get_mime_part(GMIME_MESSAGE(Object()));
        if (top && GMIME_IS_MULTIPART(top)) CollectLeaves(top, wanted, 0, rich);
        valid = true;
    }
    return wanted;
}

// ---- CMessage ----

CMessage* CMessage::NewMessage(const CString& text, CEntity*) { return new CMessage(text); }

CMessage* CMessage::NewMessage(CString&& text, CEntity*) { return new CMessage(std::move(text)); }

CMessage::CMessage(CString text) : impl_(std::make_unique<Impl>()), headers_(*this) {
    FromString(std::move(text));
}

CMessage::~CMessage() = default;

void CMessage::FromString(CString text) {
    Reset(*impl_, std::make_shared<const CString>(std::move(text)));
}

void CMessage::Parse() {
    mimeInitialize();
    Impl& impl = *impl_;
    Reset(impl, impl.text);
    const CString& text = impl.Text();
    const mail_limits::MessageShape shape = mail_limits::MeasureShape(text);
    if (shape.overLimits) {
        // The top fields alone, so that sender, subject and date still show;
        // the parser never sees the rest.
        const std::size_t end = std::min(shape.keptHeaderEnd, text.size());
        const CString head = text.substr(0, end) + "\r\n";
        GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(head.data(), head.size()));
        GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
        g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
        impl.message = g_mime_parser_construct_message(parser.get(), ParserOptions());
        impl.over_limits = true;
        impl.header_end = end;
        impl.body_start = end;
        if (text.compare(end, 2, "\r\n") == 0) impl.body_start += 2;
        else if (text.compare(end, 1, "\n") == 0) impl.body_start += 1;
        impl.Object();
        return;
    }
    GPtr<GMimeStream> stream(StreamOverText(text));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    impl.message = g_mime_parser_construct_message(parser.get(), ParserOptions());
    if (impl.message) {
        gint64 end = g_mime_parser_get_headers_end(parser.get());
        std::size_t header_end = end >= 0 && static_cast<std::size_t>(end) <= text.size() ? static_cast<std::size_t>(end) : text.size();
        std::size_t body_start = header_end;
        if (text.compare(body_start, 2, "\r\n") == 0) body_start += 2;
        else if (text.compare(body_start, 1, "\n") == 0) body_start += 1;
        impl.header_end = header_end;
        impl.body_start = body_start;
    }
    // Text that does not start with headers is all body.
    impl.Object();
}

bool CMessage::OverLimits() const { return impl_->over_limits; }

CString CMessage::AsString() const {
    Impl& impl = *impl_;
    if (impl.from_text && !impl.headers_changed && !impl.body_changed) return impl.Text();
    return ToString(impl.Object(), WireFormat(true));
}
