// MessageID.ini as a cycle reads it, changed and written back: what was
// read and what was recorded must both be there when it is read again.
#include <string>
#include <vector>

#include "app/retrieval/ledger.h"
#include "platform/text/text.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string folder = fuzz::Folder("ledger");
    static const std::string path = Ledger::PathFor(folder);
    const std::string_view bytes = fuzz::Bytes(data, size);
    fuzz::WriteFile(path, bytes);

    // A message id made of the input's first bytes.
    const std::string_view id = bytes.substr(0, 64);
    // The split is at the last '@': "a@b@c" gives local "a@b" and domain "c". Without an '@' the
    // whole prefix is the local part and the domain is empty.
    const std::size_t at = id.rfind('@');
    const std::string_view local = at == std::string_view::npos ? id : id.substr(0, at);
    const std::string_view domain = at == std::string_view::npos ? std::string_view() : id.substr(at + 1);
    const std::string key = Ledger::Key(local, domain);
    const std::string headerKey = Ledger::KeyForHeaders(bytes);
    FUZZ_CHECK(!key.empty() && !headerKey.empty());

    std::size_t size1 = 0;
    std::vector<std::string> deletions;
    {
        // This block ends before the next one opens the same path, so the second ledger can only
        // know what Flush() put on disk.
        Ledger ledger(path);
        size1 = ledger.Size();
        (void)ledger.IsSeen(local, domain);
        (void)ledger.Failures(key);
        deletions = ledger.DeletionKeys();
        // The order matters when both keys name the same entry: the later Record() with 1 then
        // wins, as the IsSeen check after reloading expects.
        ledger.RecordKey(headerKey, 0);
        ledger.Record(local, domain, 1);
        ledger.NoteFailure(headerKey);
        ledger.MarkForDeletion(key);
        FUZZ_CHECK(ledger.Flush() == 1);
    }
    {
        Ledger ledger(path);
        FUZZ_CHECK(ledger.IsSeen(local, domain) == 1);
        FUZZ_CHECK(ledger.IsSeenKey(key) == 1);
        // Keys that differ only in case count as one entry, whose value is then 1 and not the "0"
        // checked here.
        if (AsciiLowered(key) != AsciiLowered(headerKey))
            FUZZ_CHECK(ledger.ValueOf(headerKey) == "0");
        FUZZ_CHECK(ledger.Failures(headerKey) >= 1);
        FUZZ_CHECK(ledger.IsMarkedForDeletion(key));
        // Two keys were recorded, so at most two entries are new, and none if the input already
        // held both. The failure note and the deletion mark must not add to the size.
        FUZZ_CHECK(ledger.Size() >= size1 && ledger.Size() <= size1 + 2);
        for (const std::string& old : deletions)
            FUZZ_CHECK(ledger.IsMarkedForDeletion(old));
    }
    fuzz::EmptyFolder(folder);
    return 0;
}
