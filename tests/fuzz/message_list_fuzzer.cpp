// MessageList.fl as the program loads it at start-up, saved again and
// loaded once more: the second load must give the records the first gave.
#include <cstring>
#include <string>
#include <vector>

#include "app/core/dates.h"
#include "app/core/fax_list_entry.h"
#include "app/core/list_record.h"
#include "app/core/message_list.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::vector<std::string> Records(const MessageList& list) {
    std::vector<std::string> records;
    for (FaxListEntry* e = list.Head(); e; e = list.Next(e)) {
        std::string record(MessageList::kRecordSize, '\0');
        list_record::Encode(*e, reinterpret_cast<unsigned char*>(record.data()));
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const std::string folder = fuzz::Folder("list");
    // Whole records, so that most inputs load; a short input shows the
    // refusal of a file that holds no whole record.
    const std::size_t kept = size < MessageList::kRecordSize ? size : size - size % MessageList::kRecordSize;
    fuzz::WriteFile(folder + "/" + MessageList::kFileName, fuzz::Bytes(data, kept));

    std::vector<std::string> first;
    {
        MessageList list([] { return folder; }, 350);
        // Paths in the records name files anywhere: nothing may be removed.
        list.SkipPruning();
        list.Load();
        std::size_t count = 0;
        for (FaxListEntry* e = list.Head(); e; e = list.Next(e), ++count) {
            FUZZ_CHECK(std::strlen(e->GetFrom()) < FaxListEntry::kFromSize);
            FUZZ_CHECK(std::strlen(e->GetSubject()) < FaxListEntry::kSubjectSize);
            FUZZ_CHECK(std::strlen(e->GetFilePath()) < FaxListEntry::kFilePathSize);
            (void)FormatDate(e->GetDateSent());
            (void)FormatTime(e->GetDateReceived());
        }
        FUZZ_CHECK(count == (kept % MessageList::kRecordSize == 0 ? kept / MessageList::kRecordSize : 0));
        first = Records(list);
        FUZZ_CHECK(list.Save() == 1);
    }
    {
        MessageList again([] { return folder; }, 350);
        again.SkipPruning();
        again.Load();
        FUZZ_CHECK(Records(again) == first);
    }
    fuzz::EmptyFolder(folder);
    return 0;
}
