#pragma once
// Internal to the mail library: the GMime side of the message classes.
// Public headers never include this file.
#include <gmime/gmime.h>

#include <memory>
#include <string_view>
#include <vector>

#include "libs/internet/cstring.h"
#include "libs/internet/message.h"

namespace internet_detail {

struct GObjectUnref {
    void operator()(void* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GChars = std::unique_ptr<char, GFreeDeleter>;

// Options shared by every parse: loose RFC 2047/2231 reading, 8-bit texts as
// UTF-8 or else windows-1252. Made once, only read afterwards.
GMimeParserOptions* ParserOptions();
// How messages go on the wire: CRLF line ends; Bcc hidden when asked.
GMimeFormatOptions* WireFormat(bool hide_bcc);

CString ReadStream(GMimeStream* stream);
CString ToString(GMimeObject* object, GMimeFormatOptions* format);

// The decoded text of a header field, or "" when it is missing.
CString HeaderText(GMimeObject* object, const char* name);
bool HasHeader(GMimeObject* object, const char* name);

// Sets a header from UTF-8 text (CR and LF become blanks; "" removes it).
// Address fields keep each address as written and encode only the names.
void SetHeader(GMimeObject* object, const char* name, std::string_view value, bool address_field);

}  // namespace internet_detail

struct CMessage::Impl {
    // The text as given; body parts that point into it share it, so it
    // stays while any of them lives, whatever becomes of the message.
    std::shared_ptr<const CString> text = std::make_shared<const CString>();
    GMimeMessage* message = nullptr;  // owned reference, never null after Parse
    std::size_t header_end = 0;       // end of the header block in text
    std::size_t body_start = 0;       // start of the body in text
    bool from_text = false;           // tree and text agree
    bool headers_changed = false;
    bool body_changed = false;        // tree built here, not parsed
    std::vector<GMimeObject*> leaves; // borrowed from the tree
    bool leaves_valid = false;
    // The leaves with the richer choice of an alternative that has pictures
    // (see MultipartMessage::SetPicturesOfAlternatives), and whether they
    // are the ones in use.
    std::vector<GMimeObject*> rich_leaves;
    bool rich_valid = false;
    bool rich = false;
    bool over_limits = false;         // only the top header fields were read

    ~Impl();
    const CString& Text() const { return *text; }
    GMimeObject* Object();  // the message, made empty when there is none
    void SetBody(GMimeObject* part);  // takes a reference of its own
    const std::vector<GMimeObject*>& Leaves();
    bool RawBodies() const { return from_text && !body_changed; }
};
