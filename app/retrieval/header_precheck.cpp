#include "app/retrieval/header_precheck.h"

#include <memory>

#include "app/core/fax_list_entry.h"
#include "app/retrieval/intake.h"
#include "app/retrieval/ledger.h"
#include "app/retrieval/message_key.h"
#include "app/retrieval/print_filter.h"
#include "libs/internet/message.h"
#include "libs/internet/multipart_message.h"
#include "libs/internet/pop_client.h"

std::string_view HeaderBlockOf(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            return text;
        std::size_t length = end - pos;
        if (length > 0 && text[end - 1] == '\r')
            --length;
        if (length == 0)
            return text.substr(0, pos);
        pos = end + 1;
    }
    return text;
}

int HeaderPreCheck(CPopClient& client, int message, Ledger& ledger, std::string* key, const PreCheckFilter& filter,
                   PreCheckNames* names) {
    if (key)
        key->clear();
    if (client.Top(message, 0) != '+')
        return 0;

    // Servers that ignore the line count send the whole message; intake must
    // not decode (and write out) its attachments here.
    const std::string_view headers = HeaderBlockOf(client.MultiLineResponse());
    // Most of a mailbox is known already: its plain header blocks are not
    // parsed just to be passed over.
    std::unique_ptr<CMessage> parsed;
    const std::optional<std::string> quickKey = QuickMessageKey(headers);
    const std::string messageKey = quickKey ? *quickKey : MessageKey(headers, &parsed);

    // A message seen before is not taken: its record is not needed, and a
    // mailbox of thousands is mostly such messages.
    if (ledger.IsSeenKey(messageKey)) {
        if (key)
            *key = messageKey;
        return 0;
    }

    if (!parsed)
        parsed = ParseHeaderBlock(headers);
    FaxListEntry entry;
    const std::unique_ptr<MultipartMessage> multipart = Intake(entry, std::move(parsed), "dummy path");
    if (names) {
        names->sender = entry.GetFrom();
        names->subject = entry.GetSubject();
    }
    const int answer = (filter ? filter(entry) : PrintFilter().ShouldPrint(entry)) ? 1 : 0;
    ledger.RecordKey(messageKey, answer);
    if (key)
        *key = messageKey;
    return answer;
}
