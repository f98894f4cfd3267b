/*
 * Checks a file-backed record of handled messages, where a number is stored under a key for each
 * message and only 1 counts as seen. A Ledger answers from memory once it has read its file, keeps
 * changes pending, and writes them at Flush or when it goes out of scope. Many tests therefore
 * close one Ledger in an inner block and open a second on the same path, so that the answer must
 * have passed through the file. Other tests cover key escaping, keys derived from headers, and
 * damaged files.
 */
#include "app/retrieval/ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/settings/settings.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

class LedgerTest : public ::testing::Test {
protected:
    std::string Path() const { return (home_.Data() / "messages" / "MessageID.ini").string(); }
    std::string FileText() const { return ReadFileBytes(Path()); }
    void WriteFile(const std::string& bytes) const { WriteFileBytes(Path(), bytes); }
    void StoreFolder() const {
        Settings settings;
        settings.SetFaxList((home_.Data() / "messages").c_str());
        settings.Save();
    }

    TempHome home_;
};

TEST_F(LedgerTest, WritesTheProfileFormat) {
    {
        Ledger ledger(Path());
        ledger.Record("abc", "xyz", 1);
        EXPECT_EQ(ledger.Flush(), 1);
    }
    EXPECT_EQ(FileText(), "[MessageID.ini]\r\nabc@xyz=1\r\n");
    EXPECT_EQ(Ledger(Path()).IsSeen("abc", "xyz"), 1);
    EXPECT_EQ(Ledger(Path()).IsSeen("abc", "xyzz"), 0);
}

TEST_F(LedgerTest, OperationsOnTheStoredFolder) {
    StoreFolder();
    EXPECT_EQ(Ledger().Path(), Path());
    EXPECT_EQ(ledger::IsSeen("abc", "xyz"), 0);
    EXPECT_EQ(ledger::Record("abc", "xyz", 1), 1);
    EXPECT_EQ(ledger::IsSeen("abc", "xyz"), 1);
    ledger::Reset();
    EXPECT_FALSE(fs::exists(Path()));
    EXPECT_EQ(ledger::IsSeen("abc", "xyz"), 0);
    ledger::Reset();  // a missing file is no error
}

TEST_F(LedgerTest, NoFolderNoFile) {
    // Without a message folder there is no ledger: nothing lands in "/".
    EXPECT_EQ(Ledger::PathFor(""), "");
    EXPECT_EQ(Ledger::PathFor("/srv/mail/"), "/srv/mail/MessageID.ini");
    EXPECT_EQ(ledger::Record("abc", "xyz", 1), 0);
    EXPECT_EQ(ledger::IsSeen("abc", "xyz"), 0);
    // An empty path leaves the ledger inert: the mark is not kept even in memory, and Flush still
    // reports 1. The free Record above returns 0 when there is no folder, so its caller does learn
    // that nothing was stored.
    Ledger none("");
    none.Record("abc", "xyz", 1);
    EXPECT_EQ(none.IsSeen("abc", "xyz"), 0);
    EXPECT_EQ(none.Flush(), 1);
}

TEST_F(LedgerTest, KeysAndSectionWithoutCase) {
    WriteFile("[messageid.INI]\r\nABC@Example.ORG=1\r\n");
    Ledger ledger(Path());
    EXPECT_EQ(ledger.IsSeen("abc", "example.org"), 1);
    ledger.Record("Abc", "EXAMPLE.org", 0);
    EXPECT_EQ(ledger.IsSeen("abc", "example.org"), 0);
    EXPECT_EQ(ledger.Flush(), 1);
    // One key, spelt as it was first written.
    EXPECT_EQ(FileText(), "[MessageID.ini]\r\nABC@Example.ORG=0\r\n");
}

TEST_F(LedgerTest, DeclinedThenAccepted) {
    {
        Ledger cycle(Path());
        EXPECT_EQ(cycle.IsSeen("m1", "example.org"), 0);
        cycle.Record("m1", "example.org", 0);
    }  // the cycle's end writes what is pending
    {
        Ledger cycle(Path());
        // A stored 0 differs from no entry, for which ValueOf gives -1, but IsSeen answers 0 for
        // both. That is why a declined message comes up again and can still be accepted in this
        // cycle.
        EXPECT_EQ(cycle.ValueOf("m1@example.org"), "0");
        EXPECT_EQ(cycle.IsSeen("m1", "example.org"), 0);
        cycle.Record("m1", "example.org", 1);
    }
    EXPECT_EQ(Ledger(Path()).IsSeen("m1", "example.org"), 1);
    EXPECT_EQ(FileText(), "[MessageID.ini]\r\nm1@example.org=1\r\n");
}

TEST_F(LedgerTest, UnchangedLedgerIsNotRewritten) {
    WriteFile("[MessageID.ini]\r\na@b=1\r\nc@d=0\r\n");
    const auto before = fs::last_write_time(Path());
    // Moving the time back an hour makes a rewrite visible even where the file system keeps coarse
    // timestamps; a rewrite right after WriteFile might otherwise carry the same time.
    fs::last_write_time(Path(), before - std::chrono::hours(1));
    {
        Ledger ledger(Path());
        // Both values equal what the file holds, so nothing becomes pending and the destructor has
        // no reason to write.
        ledger.Record("a", "b", 1);
        ledger.Record("c", "d", 0);
        EXPECT_EQ(ledger.IsSeen("a", "b"), 1);
    }
    EXPECT_EQ(fs::last_write_time(Path()), before - std::chrono::hours(1));
}

TEST_F(LedgerTest, ResetDeletesAndForgets) {
    Ledger ledger(Path());
    ledger.Record("a", "b", 1);
    ASSERT_EQ(ledger.Flush(), 1);
    ledger.Reset();
    EXPECT_FALSE(fs::exists(Path()));
    EXPECT_EQ(ledger.IsSeen("a", "b"), 0);
    EXPECT_EQ(ledger.Flush(), 1);
    EXPECT_FALSE(fs::exists(Path()));  // nothing pending comes back
}

TEST_F(LedgerTest, UnwritableKeepsTheChangePending) {
    // A plain file stands where the ledger's folder would have to be, so Flush fails. The mark
    // must survive that in memory, because the later Flush, once the blocker is gone, writes it
    // without another Record.
    WriteFileBytes(home_.Data() / "blocker", "a file, not a folder");
    Ledger ledger((home_.Data() / "blocker" / "MessageID.ini").string());
    ledger.Record("a", "b", 1);
    EXPECT_EQ(ledger.Flush(), 0);
    EXPECT_EQ(ledger.IsSeen("a", "b"), 1);
    fs::remove(home_.Data() / "blocker");
    EXPECT_EQ(ledger.Flush(), 1);
    EXPECT_EQ(Ledger((home_.Data() / "blocker" / "MessageID.ini").string()).IsSeen("a", "b"), 1);
}

struct ValueCase {
    const char* value;
    int seen;
};

TEST_F(LedgerTest, ValuesReadAsDecimalIntegers) {
    // Blanks and a plus sign may lead, and reading stops at the first character that is no digit,
    // so 1.5 and 1abc give 1. Only exactly 1 counts, hence 0 for 11. 4294967297 is 2^32 + 1 and
    // would turn into 1 if cut to 32 bits, so an overflowing value must not wrap.
    const ValueCase cases[] = {
        {"1", 1},   {"  1", 1}, {"+1", 1}, {"01", 1},  {"1abc", 1}, {"1.5", 1},  {"\t+1 ", 1},
        {"0", 0},   {"-1", 0},  {"", 0},   {"11", 0},  {"x1", 0},   {"+-1", 0},  {"- 1", 0},
        {"99999999999999999999999", 0}, {"4294967297", 0},
    };
    for (const ValueCase& c : cases) {
        WriteFile("[MessageID.ini]\r\nk@d="s + c.value + "\r\n");
        EXPECT_EQ(Ledger(Path()).IsSeen("k", "d"), c.seen) << "value \"" << c.value << "\"";
    }
    EXPECT_EQ(Ledger(Path()).ValueOf("missing@d"), "-1");
}

TEST(LedgerKey, PlainIdsStayAsTheyAre) {
    EXPECT_EQ(Ledger::Key("abc", "xyz"), "abc@xyz");
    EXPECT_EQ(Ledger::Key("199904131423.AA01", "mail.example.org"), "199904131423.AA01@mail.example.org");
    // A percent sign is escaped only where it could be read as an escape. In 50%off the o is no
    // hex digit and the text stays, while %41 further down becomes %2541, or it would read back as
    // the letter A.
    EXPECT_EQ(Ledger::Key("50%off", "shop.example"), "50%off@shop.example");
    EXPECT_EQ(Ledger::Key("", ""), "@");
    EXPECT_EQ(Ledger::Key("a=b]", "x\r\n"), "a%3Db%5D@x%0D%0A");
    EXPECT_EQ(Ledger::Key("%41", "x"), "%2541@x");
}

struct HostileId {
    std::string local;
    std::string domain;
};

TEST_F(LedgerTest, HostileKeysComeBackFromTheFile) {
    // Some entries must not fall together: a@b with c and a with b@c would both give a@b@c if
    // merely joined, and a%41 would equal aA once unescaped.
    const std::vector<HostileId> ids = {
        {"a=b", "x"},        {"a%3Db", "x"},     {"a]b", "x"},         {"[a", "x"},
        {"a\r\nb", "x"},     {"a\r\n[Other]", "x"}, {"a%41", "x"},     {"aA", "x"},
        {"%", "x"},          {"a%", "%41"},      {" lead", "x"},       {"lead", "x"},
        {"trail", "x "},     {"trail", "x"},     {";semi", "x"},       {"semi", ";x"},
        {"caf\xC3\xA9", "ex\xC3\xA4mple.org"},   {"nul\0byte"s, "x"}, {"nul", "x"},
        {"a@b", "c"},        {"a", "b@c"},       {"", ""},             {"tab\tin", "x"},
        {"x=1", "y=0"},      {"del\x7F", "x"},  {"\xFF\xFE", "x"},
    };
    {
        Ledger ledger(Path());
        // Alternating 1 and 0 gives neighbouring look-alikes opposite marks, so two ids sharing a
        // key would also show as a wrong answer below.
        for (std::size_t i = 0; i < ids.size(); ++i)
            ledger.Record(ids[i].local, ids[i].domain, static_cast<int>(i % 2));
    }
    // Every key is one line: the section and one line per id.
    const std::string text = FileText();
    std::size_t lines = 0;
    for (std::size_t pos = 0; (pos = text.find("\r\n", pos)) != std::string::npos; pos += 2)
        ++lines;
    EXPECT_EQ(lines, ids.size() + 1);
    // Counting single feeds and returns against the pairs proves that no key brought a raw line
    // break along; the id holding [Other] would otherwise open a section of its own.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(lines));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), static_cast<long>(lines));

    Ledger again(Path());
    EXPECT_EQ(again.Size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(again.IsSeen(ids[i].local, ids[i].domain), static_cast<int>(i % 2))
            << "id " << i << ": " << Ledger::Key(ids[i].local, ids[i].domain);
}

TEST_F(LedgerTest, EarlierLedgersKeepWorking) {
    WriteFile("[MessageID.ini]\r\nabc@xyz=1\r\n50%off@shop.example=1\r\n");
    Ledger ledger(Path());
    EXPECT_EQ(ledger.IsSeen("abc", "xyz"), 1);
    EXPECT_EQ(ledger.IsSeen("50%off", "shop.example"), 1);
}

TEST(LedgerKey, MessagesWithoutIdGetDistinctKeys) {
    const std::regex shape("nomsgid-[0-9a-f]{64}@vellumo\\.invalid");
    std::set<std::string> keys;
    for (int i = 0; i < 1000; ++i) {
        const std::string headers = "From: alerts@example.org\r\nSubject: Disk report\r\nDate: Tue, 13 Apr 1999 14:" +
                                    std::to_string(i / 60) + ":" + std::to_string(i % 60) + " +0000\r\n";
        const std::string key = Ledger::KeyForHeaders(headers);
        ASSERT_TRUE(std::regex_match(key, shape)) << key;
        keys.insert(key);
        EXPECT_EQ(Ledger::KeyForHeaders(headers), key);
    }
    EXPECT_EQ(keys.size(), 1000u);
}

TEST(LedgerKey, MailboxStateFieldsDoNotChangeTheKey) {
    const std::string headers = "From: a@example.org\r\nSubject: s\r\n";
    const std::string key = Ledger::KeyForHeaders(headers);
    // Servers keeping mbox files add these once a message has been read.
    EXPECT_EQ(Ledger::KeyForHeaders(headers + "Status: RO\r\n"), key);
    // State fields are left out wherever they stand and in any case, here one before and one after
    // the others. If they counted, a message without an id would get a new key after its first
    // reading and be taken as new.
    EXPECT_EQ(Ledger::KeyForHeaders("X-UIDL: 77\r\n" + headers + "x-status: A\r\n"), key);
    EXPECT_NE(Ledger::KeyForHeaders(headers + "X-Other: 1\r\n"), key);
    EXPECT_NE(Ledger::KeyForHeaders("From: a@example.org\r\nSubject: t\r\n"), key);
    // A folded line belongs to its field.
    EXPECT_NE(Ledger::KeyForHeaders("From: a@example.org\r\nSubject: s\r\n more\r\n"), key);
}

TEST_F(LedgerTest, ThousandMessagesWithoutIdAreEachNew) {
    Ledger ledger(Path());
    for (int i = 0; i < 1000; ++i) {
        const std::string key = Ledger::KeyForHeaders("Subject: report " + std::to_string(i) + "\r\n");
        ASSERT_EQ(ledger.IsSeenKey(key), 0) << i;
        ledger.RecordKey(key, 1);
    }
    EXPECT_EQ(ledger.Size(), 1000u);
}

struct DamagedCase {
    const char* name;
    std::string text;
    int abcSeen;  // what the damaged file says about abc@xyz
};

TEST_F(LedgerTest, DamagedFilesAreReadAsFarAsTheyGo) {
    std::string noise;
    // A fixed seed gives the same noise in each run, and unsigned overflow is defined to wrap. The
    // noise may contain line ends and brackets, but the abc@xyz line stands before it and the
    // first of two equal keys wins.
    unsigned state = 12345;
    for (int i = 0; i < 70000; ++i) {
        state = state * 1103515245u + 12345u;
        noise += static_cast<char>(state >> 16);
    }
    // Literals with NUL bytes carry the s suffix; a plain literal would end at the first NUL. Keys
    // count only inside the ledger's own section, so the first row gives 0, while a section that
    // comes a second time is still read and gives 1.
    const std::vector<DamagedCase> cases = {
        {"no section", "abc@xyz=1\r\n", 0},
        {"garbage lines", "[MessageID.ini]\r\ngarbage\r\n=1\r\n===\r\n]\r\nabc@xyz=1\r\n", 1},
        {"zeroed start", "\0\0\0\0\0\0\0\0\r\n[MessageID.ini]\r\n\0\0\0=1\r\nabc@xyz=1\r\n"s, 1},
        {"all zero", std::string(4096, '\0'), 0},
        {"NUL in value", "[MessageID.ini]\r\nabc@xyz=1\0garbage\r\n"s, 1},
        {"very long line", "[MessageID.ini]\r\n" + std::string(1 << 20, 'x') + "=1\nabc@xyz=1", 1},
        {"LF ends", "[MessageID.ini]\nabc@xyz=1\n", 1},
        {"CR ends", "[MessageID.ini]\rabc@xyz=1\r", 1},
        {"other section", "[MessageID.ini]\r\n[Other]\r\nabc@xyz=1\r\n", 0},
        {"section twice", "[MessageID.ini]\r\na@b=1\r\n[Other]\r\nx=1\r\n[MessageID.ini]\r\nabc@xyz=1\r\n", 1},
        {"first of two keys", "[MessageID.ini]\r\nabc@xyz=0\r\nABC@XYZ=1\r\n", 0},
        {"comment", "[MessageID.ini]\r\n;abc@xyz=1\r\n", 0},
        {"blanks", "  [ MessageID.ini ]  \r\n  abc@xyz  =  1  \r\n", 1},
        {"cut in a line", "[MessageID.ini]\r\nabc@xyz=1\r\ndef@", 1},
        {"unclosed section", "[MessageID.ini\r\nabc@xyz=1\r\n", 1},
        {"noise", "[MessageID.ini]\r\nabc@xyz=1\r\n" + noise, 1},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.text);
        {
            Ledger ledger(Path());
            EXPECT_EQ(ledger.IsSeen("abc", "xyz"), c.abcSeen);
            // A new key makes the ledger differ from the file; without a change, Flush would leave
            // the damaged text as it is.
            ledger.Record("new", "key", 1);
            EXPECT_EQ(ledger.Flush(), 1);
        }
        // Rewritten clean, keeping what could be read.
        Ledger again(Path());
        EXPECT_EQ(again.IsSeen("new", "key"), 1);
        EXPECT_EQ(again.IsSeen("abc", "xyz"), c.abcSeen);
        const std::string text = FileText();
        EXPECT_EQ(text.rfind("[MessageID.ini]\r\n", 0), 0u);
        EXPECT_EQ(text.find('\0'), std::string::npos);
    }
}

TEST_F(LedgerTest, LargeLedgerIsReadOnce) {
    std::string text = "[MessageID.ini]\r\n";
    for (int i = 0; i < 10000; ++i)
        text += "msg" + std::to_string(i) + "@example.org=" + (i % 10 == 3 ? "0" : "1") + "\r\n";
    WriteFile(text);

    Ledger ledger(Path());
    EXPECT_EQ(ledger.IsSeen("msg0", "example.org"), 1);
    // Every later answer comes from memory: the file is gone meanwhile.
    fs::remove(Path());
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(ledger.IsSeen("msg" + std::to_string(i), "EXAMPLE.org"), i % 10 == 3 ? 0 : 1) << i;
    EXPECT_EQ(ledger.IsSeen("msg10000", "example.org"), 0);
    EXPECT_FALSE(fs::exists(Path()));

    ledger.Record("msg10000", "example.org", 1);
    ASSERT_EQ(ledger.Flush(), 1);
    // Equality with the old text plus one line shows that a rewrite keeps the order and the key
    // spelling from the file and puts new keys last.
    EXPECT_EQ(FileText(), text + "msg10000@example.org=1\r\n");
}

}  // namespace

namespace {

// Pending deletions and failure counts live in sections of their own, which
// earlier readers of the file pass over; the seen marks are untouched.
TEST_F(LedgerTest, DeletionsAndFailuresKeepToTheirSections) {
    {
        Ledger ledger(Path());
        ledger.RecordKey("a@x", 1);
        ledger.MarkForDeletion("a@x");
        ledger.NoteFailure("b@x");
        ledger.NoteFailure("B@X");
        ASSERT_EQ(ledger.Flush(), 1);
    }
    EXPECT_EQ(FileText(), "[MessageID.ini]\r\na@x=1\r\n[PendingDeletion]\r\na@x=1\r\n[FailedRetrieval]\r\nb@x=2\r\n");

    Ledger ledger(Path());
    EXPECT_TRUE(ledger.IsMarkedForDeletion("A@X"));
    EXPECT_EQ(ledger.Failures("b@x"), 2);
    // Size counts seen marks alone: a@x is one, and the failures noted for b@x add none and do not
    // make it seen.
    EXPECT_EQ(ledger.Size(), 1u);
    EXPECT_EQ(ledger.IsSeenKey("b@x"), 0);
    ledger.ClearDeletion("a@x");
    // The result is the number of keys dropped, 1, not the 2 failures noted under that key.
    EXPECT_EQ(ledger.ClearAllFailures(), 1u);
    ASSERT_EQ(ledger.Flush(), 1);
    // A section without entries loses its heading too.
    EXPECT_EQ(FileText(), "[MessageID.ini]\r\na@x=1\r\n");

    Ledger again(Path());
    again.MarkForDeletion("c@x");
    again.Reset();
    EXPECT_FALSE(again.IsMarkedForDeletion("c@x"));
    EXPECT_FALSE(fs::exists(Path()));
}

}  // namespace
