#include "app/retrieval/body_decoding.h"

#include "libs/internet/basic_message.h"
#include "libs/internet/decode.h"
#include "libs/internet/mime_codes.h"
#include "libs/internet/multipart_message.h"
#include "platform/text/text.h"

// The codes decoding relies on are the mail library's own.
static_assert(kCteNone == CMime::kCteNull && kCteUnrecognised == CMime::kCteUnknown &&
              kCte7bit == CMime::kCte7bit && kCte8bit == CMime::kCte8bit && kCteBinary == CMime::kCteBinary &&
              kCteQuotedPrintable == CMime::kCteQuotedPrintable && kCteBase64 == CMime::kCteBase64);
static_assert(kSubtypeHtml == CMime::kSubtypeHtml && kSubtypeJpeg == CMime::kSubtypeJpeg &&
              kSubtypeGif == CMime::kSubtypeGif && kSubtypeMpeg == CMime::kSubtypeMpeg);

namespace {

// Decodes the body a piece at a time into one buffer used over and over, so
// memory stays the size of a piece however large the body.
template <class Decoder>
bool DecodeInPieces(std::string_view body, const DecodedBytesSink& sink) {
    Decoder decoder;
    CString bytes;
    for (std::size_t at = 0; at < body.size(); at += kDecodePieceBytes) {
        bytes.clear();
        decoder.Feed(body.substr(at, kDecodePieceBytes), bytes);
        if (!bytes.empty() && !sink(bytes))
            return false;
    }
    bytes.clear();
    decoder.Finish(bytes);
    return bytes.empty() || sink(bytes);
}

}  // namespace

TransferDecoders MailTransferDecoders() {
    TransferDecoders decoders;
    decoders.base64 = [](const std::string& body) { return cteDecodeBase64(body); };
    decoders.quotedPrintable = [](const std::string& body) { return cteDecodeQuotedPrintable(body); };
    return decoders;
}

StreamingDecoders MailStreamingDecoders() {
    return {DecodeInPieces<Base64Decoder>, DecodeInPieces<QuotedPrintableDecoder>};
}

DecodedPart DecodeBodyPart(const MultipartBodyPart& part, const std::string& folder) {
    BodyPartView view;
    view.transferEncoding = part.ContentTransferEncoding();
    view.subtype = part.Subtype();
    view.typeName = part.TypeNameParam();
    view.dispositionFileName = part.ContentDispositionFileName();
    view.charset = part.Charset();
    view.mimeType = AsciiLowered(part.TypeStr() + "/" + part.SubtypeStr());
    // The body is read where it lies in the message: a large attachment is
    // most of its message, and a copy would cost as much again.
    return DecodeBodyPart(view, part.BodyView(), MailStreamingDecoders(), folder);
}

namespace {

// A message or a part whose body becomes text whatever its encoding.
template <class Source>
DecodedPart DecodeAsText(const Source& source, std::string body) {
    BodyPartView view;
    view.transferEncoding = source.ContentTransferEncoding();
    view.body = std::move(body);
    view.subtype = source.Subtype();
    view.charset = source.Charset();
    return DecodeSingleBody(view, MailTransferDecoders());
}

}  // namespace

DecodedPart DecodeSingleBody(const BasicMessage& message) { return DecodeAsText(message, message.Body()); }

DecodedPart DecodePartText(const MultipartBodyPart& part) {
    return DecodeAsText(part, std::string(part.BodyView()));
}
