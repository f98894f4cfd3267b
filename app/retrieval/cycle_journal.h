#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/core/list_record.h"

// The check cycle's journal, "<message folder>/MessageList.journal": one
// record appended (and flushed to disk) at each step that must survive a
// kill, so that a stored message is never out of the list and never seen
// without being stored. The list file itself is rewritten only once a
// cycle; the journal is replayed at the start of the next cycle and emptied
// once the list and the ledger hold everything it says.
//
// A record: "VJ1" + a version byte, the stage, a flags byte, two zero bytes,
// the key's length (32-bit little-endian), the 516-byte list record, the
// ledger key, and the first 8 bytes of the SHA-256 of all that. A record
// that was cut by a kill, or damaged, ends the reading.
class CycleJournal {
public:
    static constexpr const char* kFileName = "MessageList.journal";

    enum Stage : uint8_t {
        // The text is on disk (or about to be renamed into place), the
        // entry is filled; nothing has been printed or answered.
        kStored = 1,
        // Printed or answered as far as it goes; flags final.
        kDone = 2,
    };

    struct Record {
        Stage stage = kStored;
        bool deleteWanted = false;  // the deletion rule asks for DELE
        std::string key;            // the ledger key of the message
        unsigned char entry[list_record::kSize] = {};
    };

    explicit CycleJournal(std::string folder);
    ~CycleJournal();
    CycleJournal(const CycleJournal&) = delete;
    CycleJournal& operator=(const CycleJournal&) = delete;

    const std::string& Path() const { return path_; }

    // The good records in order. Cuts the file after the last good record
    // so that appends follow it. false, with error set, when the file exists
    // but cannot be read.
    bool Read(std::vector<Record>& records, std::string& error);
    // Appends one record and flushes it to disk. false, with error set
    // (naming the file and the reason), when it is not durable.
    bool Append(const Record& record, std::string& error);
    // Empties the journal (removes the file). false, with error set, when
    // it could not.
    bool Clear(std::string& error);

    static std::string Encode(const Record& record);

private:
    bool Open(std::string& error);

    std::string path_;
    int fd_ = -1;
};
