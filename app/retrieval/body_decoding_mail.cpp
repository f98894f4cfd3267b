#include "app/retrieval/body_decoding.h"

#include "libs/internet/basic_message.h"
#include "libs/internet/decode.h"
#include "libs/internet/mime_codes.h"
#include "libs/internet/multipart_message.h"

// The codes decoding relies on are the mail library's own.
static_assert(kCteNone == CMime::kCteNull && kCteUnrecognised == CMime::kCteUnknown &&
              kCte7bit == CMime::kCte7bit && kCte8bit == CMime::kCte8bit && kCteBinary == CMime::kCteBinary &&
              kCteQuotedPrintable == CMime::kCteQuotedPrintable && kCteBase64 == CMime::kCteBase64);
static_assert(kSubtypeHtml == CMime::kSubtypeHtml && kSubtypeJpeg == CMime::kSubtypeJpeg &&
              kSubtypeGif == CMime::kSubtypeGif && kSubtypeMpeg == CMime::kSubtypeMpeg);

TransferDecoders MailTransferDecoders() {
    TransferDecoders decoders;
    decoders.base64 = [](const std::string& body) { return cteDecodeBase64(body); };
    decoders.quotedPrintable = [](const std::string& body) { return cteDecodeQuotedPrintable(body); };
    return decoders;
}

DecodedPart DecodeBodyPart(const MultipartBodyPart& part) {
    BodyPartView view;
    view.transferEncoding = part.ContentTransferEncoding();
    view.subtype = part.Subtype();
    view.typeName = part.TypeNameParam();
    view.dispositionFileName = part.ContentDispositionFileName();
    view.charset = part.Charset();
    // A base64 or quoted-printable body is only read by its decoder, which
    // can read it in the part: a copy of a large attachment would cost as
    // much memory again as the part itself.
    TransferDecoders decoders;
    if (view.transferEncoding == kCteBase64) {
        decoders.base64 = [&part](const std::string&) { return cteDecodeBase64(part.Body()); };
    } else if (view.transferEncoding == kCteQuotedPrintable) {
        decoders.quotedPrintable = [&part](const std::string&) { return cteDecodeQuotedPrintable(part.Body()); };
    } else {
        view.body = part.Body();
        decoders = MailTransferDecoders();
    }
    return DecodeBodyPart(view, decoders);
}

DecodedPart DecodeSingleBody(const BasicMessage& message) {
    BodyPartView view;
    view.transferEncoding = message.ContentTransferEncoding();
    view.body = message.Body();
    view.subtype = message.Subtype();
    view.charset = message.Charset();
    return DecodeSingleBody(view, MailTransferDecoders());
}
