#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class BasicMessage;
class MultipartBodyPart;

// Transfer encoding codes as the mail library gives them.
inline constexpr int kCteNone = 0;
inline constexpr int kCteUnrecognised = 1;
inline constexpr int kCte7bit = 2;
inline constexpr int kCte8bit = 3;
inline constexpr int kCteBinary = 4;
inline constexpr int kCteQuotedPrintable = 5;
inline constexpr int kCteBase64 = 6;

// Media subtype codes of the mail library that choose a file extension.
inline constexpr int kSubtypeHtml = 5;
inline constexpr int kSubtypeJpeg = 15;
inline constexpr int kSubtypeGif = 16;
inline constexpr int kSubtypeMpeg = 18;

// What decoding needs to know about one body part (or a body without parts).
struct BodyPartView {
    int transferEncoding = kCteNone;
    std::string body;                 // as it stands in the message, still encoded
    int subtype = 0;
    std::string typeName;             // Content-Type "name" parameter
    std::string dispositionFileName;  // Content-Disposition "filename" parameter
    std::string charset;              // Content-Type "charset", when known
    // "type/subtype" of the part, lower case, when known: a nameless file
    // is named with its extension (never "txt" for what is no text).
    std::string mimeType;
};

// The mail library's base64 and quoted-printable decoders. A missing one
// leaves the body as it is.
struct TransferDecoders {
    std::function<std::string(const std::string&)> base64;
    std::function<std::string(const std::string&)> quotedPrintable;
};

// The same decoders over a body decoded piece by piece: a decoder gives the
// decoded bytes of the whole body to the sink in order, and gives up (false)
// as soon as the sink does. A missing one hands the body on as it is.
using DecodedBytesSink = std::function<bool(std::string_view)>;
using BodyStreamDecoder = std::function<bool(std::string_view body, const DecodedBytesSink& sink)>;
struct StreamingDecoders {
    BodyStreamDecoder base64;
    BodyStreamDecoder quotedPrintable;
};

// The outcome of decoding one body part.
struct DecodedPart {
    // The decoded bytes, kept as they are (any byte values), of a part that
    // stays text (no files). Empty for a part that became files: its bytes
    // are in the files only (a large attachment is never whole in memory).
    std::string text;
    std::vector<std::string> files;  // full paths of the decoded files, in order
    int count = 0;                   // number of files; 0 when the part is text only
    int unpacked = 0;                // 1 when the part was a TNEF container that was unpacked
    std::string charset;             // the part's declared charset, for showing the text
    // The part should have become files but no private temporary folder
    // could be had: nothing was written and the text is empty.
    bool noTempFolder = false;
    // Files that could not be written whole (a full disk), by name, with
    // the reason. Their paths stay in files, naming nothing.
    struct Unwritten {
        std::string name;
        std::string reason;
    };
    std::vector<Unwritten> unwritten;
};

// Decodes one body part into text or into files in folder (the folder of a
// DecodeScope); a "winmail.dat" container is unpacked into the files it
// carries and deleted. An empty folder means there is none: a part that
// should become files then gives noTempFolder.
DecodedPart DecodeBodyPart(const BodyPartView& part, const TransferDecoders& decoders, const std::string& folder);

// The same for a body that lies elsewhere (part.body is not read): a base64
// or quoted-printable body goes into its file piece by piece, so its decoded
// bytes are never whole in memory.
DecodedPart DecodeBodyPart(const BodyPartView& part, std::string_view body, const StreamingDecoders& decoders,
                           const std::string& folder);

// Decodes the body of a message without parts into text; no files.
DecodedPart DecodeSingleBody(const BodyPartView& message, const TransferDecoders& decoders);

// The same over the mail library's parts and messages, with its decoders.
// A part's body is read where it lies in its message and decoded piece by
// piece.
DecodedPart DecodeBodyPart(const MultipartBodyPart& part, const std::string& folder);
DecodedPart DecodeSingleBody(const BasicMessage& message);
// A part's transfer encoding undone into text, never into a file: for a part
// that is the message's text whatever its encoding (an HTML text).
DecodedPart DecodePartText(const MultipartBodyPart& part);

// The mail library's base64 and quoted-printable decoders, whole and piece
// by piece (pieces of kDecodePieceBytes of the body at a time).
TransferDecoders MailTransferDecoders();
StreamingDecoders MailStreamingDecoders();
inline constexpr std::size_t kDecodePieceBytes = 1024 * 1024;
