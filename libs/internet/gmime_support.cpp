/*
 * Keeps the shared GMime option sets and moves headers and whole objects between GMime and
 * CString. ToString writes an object to a memory stream and lets ReadStream collect the bytes.
 * SetHeader changes the tree alone: for a message made from text, CMessage::AsString goes on
 * returning that text until headers_changed or body_changed is set.
 */
#include "libs/internet/gmime_support.h"

#include <mutex>

#include "libs/internet/address.h"
#include "libs/internet/mime_init.h"

namespace internet_detail {

// The static initializer runs once even when threads race; callers borrow the options and must not
// free them.
GMimeParserOptions* ParserOptions() {
    static GMimeParserOptions* options = [] {
        mimeInitialize();
        GMimeParserOptions* o = g_mime_parser_options_new();
        static const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(o, fallback);
        g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        return o;
    }();
    return options;
}

// hidden is cloned only after plain has its newline format, so both write CRLF. The result is
// borrowed.
GMimeFormatOptions* WireFormat(bool hide_bcc) {
    static GMimeFormatOptions* plain = nullptr;
    static GMimeFormatOptions* hidden = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        mimeInitialize();
        plain = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(plain, GMIME_NEWLINE_FORMAT_DOS);
        hidden = g_mime_format_options_clone(plain);
        g_mime_format_options_add_hidden_header(hidden, "Bcc");
    });
    return hide_bcc ? hidden : plain;
}

CString ReadStream(GMimeStream* stream) {
    CString out;
    if (!stream) return out;
    // Writing leaves the position at the end, so without the rewind ToString would get nothing
    // back.
    g_mime_stream_reset(stream);
    // The length only sizes the buffer; the loop reads until 0 or an error, and after an error the
    // bytes read so far are returned.
    gint64 length = g_mime_stream_length(stream);
    if (length > 0) out.reserve(static_cast<std::size_t>(length));
    char buffer[65536];
    for (;;) {
        ssize_t n = g_mime_stream_read(stream, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

CString ToString(GMimeObject* object, GMimeFormatOptions* format) {
    if (!object) return CString();
    GPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, format, stream.get());
    return ReadStream(stream.get());
}

bool HasHeader(GMimeObject* object, const char* name) {
    if (!object) return false;
    return g_mime_header_list_contains(g_mime_object_get_header_list(object), name);
}

CString HeaderText(GMimeObject* object, const char* name) {
    if (!object) return CString();
    const char* value = g_mime_object_get_header(object, name);
    return value ? CString(value) : CString();
}

namespace {

bool IsAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// One address as it goes on the wire: a non-ASCII display name is encoded,
// the rest stays as the user wrote it.
CString EncodeAddress(std::string_view piece) {
    piece = Trim(piece);
    if (IsAscii(piece)) return CString(piece);
    // The last "<" counts, since a quoted name may hold one itself: "Café" <id> splits into Café
    // and <id>. Without a bracket pair the piece stays unchanged.
    std::size_t open = piece.rfind('<');
    if (open == std::string_view::npos || piece.find('>', open) == std::string_view::npos)
        return CString(piece);
    std::string_view name = Trim(piece.substr(0, open));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    CString name_text(name);
    GChars encoded(g_mime_utils_header_encode_phrase(WireFormat(false), name_text.c_str(), "utf-8"));
    CString out = encoded ? CString(encoded.get()) : name_text;
    out += ' ';
    out += piece.substr(open);
    return out;
}

}  // namespace

void SetHeader(GMimeObject* object, const char* name, std::string_view value, bool address_field) {
    if (!object) return;
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    CString clean(value);
    // A line break kept here could begin a header of its own, and a NUL would cut the text at
    // c_str().
    for (char& c : clean)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    if (Trim(clean).empty()) {
        // Each call removes one field, so the loop clears repeated ones too.
        while (g_mime_header_list_remove(list, name)) {
        }
        return;
    }
    if (!address_field) {
        g_mime_header_list_set(list, name, clean.c_str(), "utf-8");
        return;
    }
    // GMime would rebuild the list from its own reading, which drops what
    // it cannot parse; the raw value keeps every address as written.
    CString raw = " ";
    // Counts the name, the colon and the blank, so "To" starts at 4.
    std::size_t line = std::string_view(name).size() + 2;
    bool first = true;
    for (const CString& piece : SplitAddresses(clean)) {
        CString encoded = EncodeAddress(piece);
        if (!first) {
            raw += ',';
            // After "To" and a first address of 40 characters line is 44: a second of 30 gives 76
            // and stays, one of 31 gives 77 and is folded. Addresses are never split, so a long
            // one may pass 76.
            if (line + encoded.size() + 2 > 76) {
                raw += "\n ";
                line = 1;
            } else {
                raw += ' ';
                line += 2;
            }
        }
        raw += encoded;
        line += encoded.size();
        first = false;
    }
    if (first) raw += std::string(Trim(clean));  // nothing looked like an address
    raw += '\n';
    // Setting an empty value first makes sure a field exists to take the raw value, which carries
    // its own leading blank and final newline.
    g_mime_header_list_set(list, name, "", nullptr);
    GMimeHeader* header = g_mime_header_list_get_header(list, name);
    if (header) g_mime_header_set_raw_value(header, raw.c_str());
}

}  // namespace internet_detail
