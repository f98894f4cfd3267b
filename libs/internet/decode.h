#pragma once
#include <string>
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

// The same decodings over a body that comes in pieces, so a large body never
// needs its decoded bytes whole in memory. Feed each piece in turn, then
// Finish once: the bytes appended to dest, and Finish's result, are those of
// the one-call decoders above for the whole body, wherever it was cut.
class Base64Decoder {
public:
    void Feed(std::string_view src, CString& dest);
    int Finish(CString& dest);

private:
    unsigned group_ = 0;  // sextets of the group not yet complete
    int count_ = 0;
    bool clean_ = true;
};

class QuotedPrintableDecoder {
public:
    void Feed(std::string_view src, CString& dest);
    int Finish(CString& dest);

private:
    // What the characters read so far leave open: a "=" may start an escape
    // or a soft line break, blanks may end their line.
    enum class State { kText, kBlanks, kBlanksCr, kEquals, kEqualsHex, kEqualsBlanks, kEqualsCr, kEqualsBlanksCr };
    void Step(char c, CString& dest);
    void Settle(CString& dest);

    State state_ = State::kText;
    char hex_ = 0;         // first digit after "=" (kEqualsHex)
    std::string blanks_;   // the blanks held back (kBlanks..., kEqualsBlanks...)
    bool clean_ = true;
};

// Base64 in lines of 76 characters, each ended by CRLF.
CString cteEncodeBase64(std::string_view src);
