// A message as the check cycle takes it in: parsed, its leaves walked and
// counted, every part decoded into files, its header fields read; and its
// body as printing reads it. The transfer decoders fed in small pieces must
// agree with their one-call forms on every body.
#include <memory>
#include <string>

#include "app/core/dates.h"
#include "app/core/fax_list_entry.h"
#include "app/retrieval/body_decoding.h"
#include "app/retrieval/header_precheck.h"
#include "app/retrieval/ledger.h"
#include "app/retrieval/message_key.h"
#include "app/retrieval/temp_folder.h"
#include "libs/internet/decode.h"
#include "libs/internet/message.h"
#include "libs/internet/mime_init.h"
#include "libs/internet/multipart_message.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// One folder for the whole run, emptied after each input.
const std::string& DecodeFolder() {
    static DecodeScope* scope = [] {
        fuzz::Home();
        return new DecodeScope(fuzz::Folder("decode"));
    }();
    return scope->Path();
}

// The piece-by-piece decoders give what the one-call ones give, wherever
// the body is cut; here in pieces of 1 to 7 bytes.
template <class Decoder>
void CheckPieces(std::string_view body, int (*whole)(std::string_view, CString&)) {
    CString expected;
    const int clean = whole(body, expected);
    Decoder decoder;
    CString got;
    std::size_t step = body.size() % 7 + 1;
    for (std::size_t at = 0; at < body.size(); at += step, step = step % 7 + 1)
        decoder.Feed(body.substr(at, step), got);
    FUZZ_CHECK(decoder.Finish(got) == clean);
    FUZZ_CHECK(got == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& folder = DecodeFolder();
    FUZZ_CHECK(!folder.empty());
    mimeInitialize();

    std::unique_ptr<CMessage> parsed(CMessage::NewMessage(CString(fuzz::Bytes(data, size))));
    parsed->Parse();
    // The ledger key as the pre-check makes it: read off the block without
    // a parse, it must be the parsed one, or known mail would come again.
    const std::string_view headerBlock = HeaderBlockOf(fuzz::Bytes(data, size));
    const std::string key = MessageKey(headerBlock);
    if (const std::optional<std::string> quick = QuickMessageKey(headerBlock))
        FUZZ_CHECK(*quick == key);

    MultipartMessage message(std::move(parsed));
    FaxListEntry entry;
    entry.SetFrom(std::string_view(message.From()));
    entry.SetSubject(std::string_view(message.Subject()));
    SYSTEMTIME sent{};
    ParseMailDate(message.DateStr().c_str(), sent);
    entry.SetDateSent(sent);

    const int parts = message.NumberOfParts();
    FUZZ_CHECK(parts >= 0);
    std::size_t files = 0;
    for (int i = 0; i < parts; ++i) {
        MultipartBodyPart part;
        FUZZ_CHECK(message.BodyPart(i, part) == 1);
        const DecodedPart decoded = DecodeBodyPart(part, folder);
        // Names from mail never reach outside the folder.
        for (const std::string& path : decoded.files)
            FUZZ_CHECK(path.size() > folder.size() + 1 && path.compare(0, folder.size() + 1, folder + "/") == 0 &&
                       path.find('/', folder.size() + 1) == std::string::npos);
        FUZZ_CHECK(decoded.unwritten.empty());
        files += decoded.files.size();
        (void)DecodePartText(part);
        CheckPieces<Base64Decoder>(part.BodyView(), cteDecodeBase64);
        CheckPieces<QuotedPrintableDecoder>(part.BodyView(), cteDecodeQuotedPrintable);
        (void)part.ContentId();
    }
    MultipartBodyPart none;
    FUZZ_CHECK(message.BodyPart(parts, none) == 0);
    entry.SetAttachmentCount(static_cast<uint32_t>(files));
    if (parts == 0) {
        (void)DecodeSingleBody(message);
        const CString body = message.Body();
        CheckPieces<Base64Decoder>(body, cteDecodeBase64);
        CheckPieces<QuotedPrintableDecoder>(body, cteDecodeQuotedPrintable);
        CString back;
        FUZZ_CHECK(cteDecodeBase64(cteEncodeBase64(body), back) == 1 && back == body);
    }

    fuzz::EmptyFolder(folder);
    return 0;
}
