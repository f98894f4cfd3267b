/*
 * Checks that journal records survive on disk and that damage costs only what follows the last
 * good record. Make builds a record around an encoded list entry, and PathOf decodes that entry
 * again to compare its path. The tests write through one CycleJournal and read back through a
 * fresh one on the same folder, so the records must come from the file and not from memory.
 */
#include "app/retrieval/cycle_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/core/fax_list_entry.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;

CycleJournal::Record Make(const std::string& path, CycleJournal::Stage stage, const std::string& key) {
    FaxListEntry entry;
    entry.SetFilePath(path.c_str());
    entry.SetSubject("Hello");
    CycleJournal::Record record;
    record.stage = stage;
    record.key = key;
    // Only finished records ask for deletion, so the flag differs between the two stages and a
    // mix-up shows.
    record.deleteWanted = stage == CycleJournal::kDone;
    list_record::Encode(entry, record.entry);
    return record;
}

std::string PathOf(const CycleJournal::Record& record) {
    FaxListEntry entry;
    list_record::Decode(record.entry, entry);
    // The path is copied into the returned string before the local entry is destroyed.
    return entry.GetFilePath();
}

TEST(CycleJournalTest, RecordsComeBackInOrder) {
    TempHome home;
    CycleJournal journal(home.Root().string());
    std::string error;
    ASSERT_TRUE(journal.Append(Make("/m/001.txt", CycleJournal::kStored, "a@x"), error)) << error;
    ASSERT_TRUE(journal.Append(Make("/m/001.txt", CycleJournal::kDone, "a@x"), error)) << error;
    // The mask keeps just the nine permission bits, which must be exactly 0600: nobody but the
    // owner may read the journal.
    EXPECT_EQ(fs::status(journal.Path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    std::vector<CycleJournal::Record> records;
    ASSERT_TRUE(CycleJournal(home.Root().string()).Read(records, error));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].stage, CycleJournal::kStored);
    EXPECT_EQ(records[1].stage, CycleJournal::kDone);
    EXPECT_TRUE(records[1].deleteWanted);
    EXPECT_EQ(records[1].key, "a@x");
    EXPECT_EQ(PathOf(records[1]), "/m/001.txt");

    ASSERT_TRUE(journal.Clear(error));
    EXPECT_FALSE(fs::exists(journal.Path()));
    // A missing file reads as success with no records; the vector still held two, so Read must
    // also empty it.
    ASSERT_TRUE(CycleJournal(home.Root().string()).Read(records, error));
    EXPECT_TRUE(records.empty());
}

// A record cut by a kill, or changed, ends the reading; the file is cut
// there so that the records appended next are read again.
TEST(CycleJournalTest, DamagedTailIsCutAndLaterRecordsCount) {
    struct Case {
        const char* name;
        std::function<void(std::string&)> spoil;
        std::size_t good;  // records read before the damage
    };
    // The first two spoil the second record itself, leaving one good. The third adds 700 bytes
    // after it, leaving two. The offsets need an encoded record of at least 300 bytes.
    const Case cases[] = {
        {"cut", [](std::string& bytes) { bytes.resize(bytes.size() - 100); }, 1},
        {"flipped", [](std::string& bytes) { bytes[bytes.size() - 300] ^= 1; }, 1},
        {"garbage after", [](std::string& bytes) { bytes += std::string(700, 'z'); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const std::string good = CycleJournal::Encode(Make("/m/001.txt", CycleJournal::kStored, "a@x"));
        std::string bad = CycleJournal::Encode(Make("/m/002.txt", CycleJournal::kStored, "b@x"));
        c.spoil(bad);
        WriteFileBytes(home.Root() / CycleJournal::kFileName, good + bad);

        CycleJournal journal(home.Root().string());
        std::vector<CycleJournal::Record> records;
        std::string error;
        // Damage is not an error: Read succeeds and returns the records before it.
        ASSERT_TRUE(journal.Read(records, error)) << error;
        ASSERT_EQ(records.size(), c.good);
        EXPECT_EQ(records[0].key, "a@x");
        ASSERT_TRUE(journal.Append(Make("/m/003.txt", CycleJournal::kStored, "c@x"), error)) << error;
        ASSERT_TRUE(CycleJournal(home.Root().string()).Read(records, error));
        // For "cut" that is 1 + 1 = 2, for "garbage after" 2 + 1 = 3. Had the damaged bytes stayed
        // in the file, reading would stop there and never reach "c@x".
        ASSERT_EQ(records.size(), c.good + 1);
        EXPECT_EQ(records.back().key, "c@x");
    }
}

}  // namespace
