#pragma once
#include <functional>
#include <string>
#include <string_view>

class CPopClient;
class FaxListEntry;
class Ledger;

// Asked about a message that intake has filled from its headers: 1 to take
// it, 0 not to. PrintFilter::ShouldPrint when none is given.
using PreCheckFilter = std::function<int(const FaxListEntry&)>;

// Decides from its headers alone whether message number `message` of the
// open session is retrieved: 1 retrieve, 0 not. Sends "TOP n 0"; a reply
// other than '+' answers 0 and leaves the ledger alone. Only the header
// block is parsed, whatever else the server sends. A message the ledger
// knows as chosen answers 0 without asking the filters; otherwise the
// filters' answer is recorded in the ledger's memory and returned.
//
// The cycle that holds the ledger flushes it once a chosen message's text is
// stored; when retrieving or storing fails it records 0 under the key first,
// so that the message is looked at again in the next cycle. key, when given,
// receives the message's ledger key (see Ledger::Key, KeyForHeaders); it is
// left empty when TOP failed.
// sender and subject, when given, receive the message's From (as the list
// keeps it) and Subject of a message the ledger did not know, for naming it
// should it not be fetched; a known message leaves them as they were.
struct PreCheckNames {
    std::string sender;
    std::string subject;
};
int HeaderPreCheck(CPopClient& client, int message, Ledger& ledger, std::string* key = nullptr,
                   const PreCheckFilter& filter = {}, PreCheckNames* names = nullptr);

// The header block of a message text: everything up to and including the
// line end before the first empty line (the whole text when there is none).
std::string_view HeaderBlockOf(std::string_view text);
