#pragma once
#include <string_view>

#include "libs/internet/cstring.h"

// Transfer decodings of RFC 2045, bytes in and bytes out. Both are tolerant:
// what cannot be decoded is skipped or kept and the rest still comes out.
// The result is 1 when the input was clean, 0 when something was skipped
// (dest holds the decoded bytes either way).

// Line breaks and blanks are ignored, other characters outside the alphabet
// are skipped, "=" ends a group (so joined blocks still decode), and a
// last group without padding still gives its bytes.
int cteDecodeBase64(std::string_view src, CString& dest);
CString cteDecodeBase64(std::string_view src);

// "=XX" (either letter case) gives the byte, "=" at a line end joins the
// lines, blanks at a line end are dropped; a "=" that starts nothing valid
// is kept as it stands. Line breaks are kept as they are in the input.
int cteDecodeQuotedPrintable(std::string_view src, CString& dest);
CString cteDecodeQuotedPrintable(std::string_view src);

// Base64 in lines of 76 characters, each ended by CRLF.
CString cteEncodeBase64(std::string_view src);
