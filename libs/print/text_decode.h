#pragma once
// The bytes of a text file as UTF-8, and whether bytes are text at all.
// Internal to the library.
#include <string>
#include <string_view>

namespace print_text {

// Valid UTF-8 (a byte order mark dropped).
bool IsValidUtf8(std::string_view bytes);

// The text as UTF-8: valid UTF-8 as it is; UTF-16 with a byte order mark;
// else in charset when one is given and known; else in the encoding
// libmagic sees (UTF-16 without a mark); else windows-1252, which reads
// ISO-8859-1 as well. ISO-8859-1 and US-ASCII given for bytes that are not
// ASCII are read as windows-1252, as mailers mean them. Bytes a charset
// cannot read become U+FFFD. Control characters stay as they are.
std::string DecodeToUtf8(std::string_view bytes, const std::string& charset);

// Whether bytes that libmagic could not name look like text in some 8-bit
// or multibyte charset: a UTF-16 byte order mark, or no NUL byte and hardly
// any control byte besides tab, line and page ends and escape.
bool LooksLikeText(std::string_view sample);

// The charset an HTML text names in its first kilobytes (<meta charset>
// or content="...; charset=..."), lower case; empty when none.
std::string HtmlDeclaredCharset(std::string_view html);

}  // namespace print_text
