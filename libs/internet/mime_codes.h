#pragma once

// The numeric codes the mail library gives for transfer encodings, media
// types and subtypes. The program stores and compares these numbers, so
// their values never change.
namespace CMime {

enum Cte : int {
    kCteNull = 0,             // no Content-Transfer-Encoding header
    kCteUnknown = 1,          // a value not listed here (x-uuencode ...)
    kCte7bit = 2,
    kCte8bit = 3,
    kCteBinary = 4,
    kCteQuotedPrintable = 5,
    kCteBase64 = 6,
};

enum Type : int {
    kTypeNull = 0,
    kTypeUnknown,
    kTypeText,
    kTypeMultipart,
    kTypeMessage,
    kTypeApplication,
    kTypeImage,
    kTypeAudio,
    kTypeVideo,
    kTypeModel,
};

enum Subtype : int {
    kSubtypeNull = 0,
    kSubtypeUnknown,
    kSubtypePlain,
    kSubtypeRichtext,
    kSubtypeEnriched,
    kSubtypeHtml,
    kSubtypeMixed,
    kSubtypeAlternative,
    kSubtypeDigest,
    kSubtypeParallel,
    kSubtypeRfc822,
    kSubtypePartial,
    kSubtypeExternalBody,
    kSubtypePostscript,
    kSubtypeOctetStream,
    kSubtypeJpeg,
    kSubtypeGif,
    kSubtypeBasic,
    kSubtypeMpeg,
    kSubtypeSigned,
    kSubtypeEncrypted,
    kSubtypeRfc822Headers,
    kSubtypeReport,
    kSubtypeDeliveryStatus,
    kSubtypeRelated,
    kSubtypeAppledouble,
    kSubtypeApplefile,
};

// Codes for header texts (letter case ignored, blanks around ignored).
int CteCode(const char* text);       // nullptr → kCteNull
int TypeCode(const char* text);      // nullptr or "" → kTypeNull
int SubtypeCode(const char* text);   // nullptr or "" → kSubtypeNull
// Texts for codes; "" for Null and Unknown.
const char* CteText(int cte);
const char* TypeText(int type);
const char* SubtypeText(int subtype);

}  // namespace CMime
