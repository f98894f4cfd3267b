#pragma once
#include <string_view>

#include "libs/internet/cstring.h"

// Converts text in the given charset (a MIME charset name such as
// "iso-8859-1") to UTF-8. Bytes that do not belong to the charset become
// U+FFFD. An empty or unknown charset: the text is kept when it is valid
// UTF-8, else read as windows-1252. NUL bytes are kept.
CString CharsetToUtf8(std::string_view bytes, std::string_view charset);
