/*
 * Translates between MIME names as written in headers and the numeric codes, using three constant
 * tables. Text is cut to its first token in lower case by Token and searched by Lookup; the way
 * back is TextOf. The public functions at the end only pick the table and the codes for absent and
 * unlisted names.
 */
#include "libs/internet/mime_codes.h"

#include <cstring>
#include <string>

namespace CMime {
namespace {

struct Name {
    int code;
    const char* text;
};

// The names in these tables must be in lower case, because Lookup compares them exactly with a
// lowered token. The null and unknown codes have no row, so TextOf finds no text for them.
constexpr Name kCtes[] = {
    {kCte7bit, "7bit"},
    {kCte8bit, "8bit"},
    {kCteBinary, "binary"},
    {kCteQuotedPrintable, "quoted-printable"},
    {kCteBase64, "base64"},
};

constexpr Name kTypes[] = {
    {kTypeText, "text"},       {kTypeMultipart, "multipart"}, {kTypeMessage, "message"},
    {kTypeApplication, "application"}, {kTypeImage, "image"}, {kTypeAudio, "audio"},
    {kTypeVideo, "video"},     {kTypeModel, "model"},
};

constexpr Name kSubtypes[] = {
    {kSubtypePlain, "plain"},
    {kSubtypeRichtext, "richtext"},
    {kSubtypeEnriched, "enriched"},
    {kSubtypeHtml, "html"},
    {kSubtypeMixed, "mixed"},
    {kSubtypeAlternative, "alternative"},
    {kSubtypeDigest, "digest"},
    {kSubtypeParallel, "parallel"},
    {kSubtypeRfc822, "rfc822"},
    {kSubtypePartial, "partial"},
    {kSubtypeExternalBody, "external-body"},
    {kSubtypePostscript, "postscript"},
    {kSubtypeOctetStream, "octet-stream"},
    {kSubtypeJpeg, "jpeg"},
    {kSubtypeGif, "gif"},
    {kSubtypeBasic, "basic"},
    {kSubtypeMpeg, "mpeg"},
    {kSubtypeSigned, "signed"},
    {kSubtypeEncrypted, "encrypted"},
    {kSubtypeRfc822Headers, "rfc822-headers"},
    {kSubtypeReport, "report"},
    {kSubtypeDeliveryStatus, "delivery-status"},
    {kSubtypeRelated, "related"},
    {kSubtypeAppledouble, "appledouble"},
    {kSubtypeApplefile, "applefile"},
};

// The first token of a header value, in lower case: blanks before it, and
// anything from a blank, ";" or "(" on, are not part of it.
std::string Token(const char* text) {
    // For example " Base64 (note)" gives "base64", and "; x" gives an empty token.
    std::string out;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    for (; *p && !std::strchr(" \t\r\n;(", *p); ++p) {
        char c = *p;
        // Only A to Z are changed, whatever the locale.
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

template <std::size_t N>
int Lookup(const Name (&table)[N], const char* text, int null_code, int unknown_code) {
    if (!text) return null_code;
    std::string token = Token(text);
    // A value with nothing before its first ";" or "(" counts as absent, not as unknown.
    if (token.empty()) return null_code;
    for (const Name& n : table)
        if (token == n.text) return n.code;
    return unknown_code;
}

// The result points to a string literal, so it stays valid for the whole run and must not be
// freed. It is never null, which lets callers test its first character directly.
template <std::size_t N>
const char* TextOf(const Name (&table)[N], int code) {
    for (const Name& n : table)
        if (n.code == code) return n.text;
    return "";
}

}  // namespace

int CteCode(const char* text) { return Lookup(kCtes, text, kCteNull, kCteUnknown); }
int TypeCode(const char* text) { return Lookup(kTypes, text, kTypeNull, kTypeUnknown); }
int SubtypeCode(const char* text) { return Lookup(kSubtypes, text, kSubtypeNull, kSubtypeUnknown); }
const char* CteText(int cte) { return TextOf(kCtes, cte); }
const char* TypeText(int type) { return TextOf(kTypes, type); }
const char* SubtypeText(int subtype) { return TextOf(kSubtypes, subtype); }

}  // namespace CMime
