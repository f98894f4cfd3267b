// A message as the check cycle takes it in: parsed, its leaves walked and
// counted, every part decoded into files, its header fields read; and its
// body as printing reads it.
#include <memory>
#include <string>

#include "app/core/dates.h"
#include "app/core/fax_list_entry.h"
#include "app/retrieval/body_decoding.h"
#include "app/retrieval/header_precheck.h"
#include "app/retrieval/ledger.h"
#include "app/retrieval/temp_folder.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& folder = DecodeFolder();
    FUZZ_CHECK(!folder.empty());
    mimeInitialize();

    std::unique_ptr<CMessage> parsed(CMessage::NewMessage(CString(fuzz::Bytes(data, size))));
    parsed->Parse();
    // The ledger key as the pre-check makes it.
    if (std::optional<CMsgId> id = parsed->Headers().MessageId())
        (void)Ledger::Key(id->LocalPart(), id->Domain());
    else
        (void)Ledger::KeyForHeaders(HeaderBlockOf(fuzz::Bytes(data, size)));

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
        (void)part.ContentId();
    }
    MultipartBodyPart none;
    FUZZ_CHECK(message.BodyPart(parts, none) == 0);
    entry.SetAttachmentCount(static_cast<uint32_t>(files));
    if (parts == 0)
        (void)DecodeSingleBody(message);

    fuzz::EmptyFolder(folder);
    return 0;
}
