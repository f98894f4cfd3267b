// MessageList.fl: the byte layout, odd file sizes, and saves that fail.
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "app/core/message_list.h"
#include "tests/core/list_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(const std::string& s, std::size_t at, std::size_t n) { return s.substr(at, n); }
// The number as the file holds it, lowest byte first: LE(1999, 2) gives CF 07.
std::string LE(uint64_t v, int n) {
    std::string r(static_cast<std::size_t>(n), '\0');
    PutLE(r, 0, v, n);
    return r;
}

// Most values depend on i, so swapped records show up. The attachment count has four different
// bytes to expose a wrong byte order, and the printed flag 0x11223344 must come back whole rather
// than as 1. The same call later makes the expected entries.
void Fill(FaxListEntry* e, int i) {
    e->SetFrom(("Sender " + std::to_string(i) + " <s" + std::to_string(i) + "@example.org>").c_str());
    e->SetSubject(("Subject " + std::to_string(i)).c_str());
    e->SetFilePath(("/home/u/mail/00" + std::to_string(i) + ".txt").c_str());
    e->SetAttachmentCount(0x01020304u + static_cast<uint32_t>(i));
    // The third number is the day of the week, ahead of the day of the month: 2 and 13 here.
    SYSTEMTIME sent{1999, 4, 2, 13, 14, 23, 5, static_cast<uint16_t>(600 + i)};
    SYSTEMTIME received{2024, 12, 6, 31, 23, 59, 58, 999};
    e->SetDateSent(&sent);
    e->SetDateReceived(&received);
    e->SetArchived(i == 1 ? 1 : 0);
    e->SetPrinted(i == 2 ? 0x11223344 : 0);
    e->SetReplied(i);
}

using ListFileTest = ListTest;

TEST_F(ListFileTest, ThreeEntriesMakeA1548ByteFileWithFieldsAtTheirOffsets) {
    {
        auto list = NewList();
        for (int i = 0; i < 3; ++i)
            Fill(list->Add(), i);
        ASSERT_EQ(list->Save(), 1);
        // Without this the destructor would prune, and the bytes below should come from Save
        // alone.
        list->SkipPruning();
    }
    const std::string file = ReadFileBytes(ListPath());
    ASSERT_EQ(file.size(), 1548u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string r = file.substr(516 * static_cast<std::size_t>(i), 516);
        std::string from = "Sender " + std::to_string(i) + " <s" + std::to_string(i) + "@example.org>";
        // The rest of the field must be zeros up to its full width, not just one NUL.
        EXPECT_EQ(Bytes(r, 0, 100), from + std::string(100 - from.size(), '\0'));
        std::string subject = "Subject " + std::to_string(i);
        EXPECT_EQ(Bytes(r, 100, 100), subject + std::string(100 - subject.size(), '\0'));
        std::string path = "/home/u/mail/00" + std::to_string(i) + ".txt";
        EXPECT_EQ(Bytes(r, 200, 260), path + std::string(260 - path.size(), '\0'));
        EXPECT_EQ(Bytes(r, 460, 4), LE(0x01020304u + static_cast<uint32_t>(i), 4));
        EXPECT_EQ(Bytes(r, 464, 16), LE(1999, 2) + LE(4, 2) + LE(2, 2) + LE(13, 2) + LE(14, 2) + LE(23, 2) +
                                         LE(5, 2) + LE(600 + static_cast<unsigned>(i), 2));
        EXPECT_EQ(Bytes(r, 480, 16), LE(2024, 2) + LE(12, 2) + LE(6, 2) + LE(31, 2) + LE(23, 2) + LE(59, 2) +
                                         LE(58, 2) + LE(999, 2));
        EXPECT_EQ(Bytes(r, 496, 4), LE(i == 1 ? 1 : 0, 4));
        EXPECT_EQ(Bytes(r, 500, 4), LE(i == 2 ? 0x11223344 : 0, 4));
        EXPECT_EQ(Bytes(r, 504, 4), LE(static_cast<unsigned>(i), 4));
        EXPECT_EQ(Bytes(r, 508, 8), std::string(8, '\0'));
    }

    auto again = NewList();
    ASSERT_NE(again->Load(), nullptr);
    int i = 0;
    for (FaxListEntry* e = again->Head(); e; e = again->Next(e), ++i) {
        FaxListEntry expected;
        Fill(&expected, i);
        EXPECT_STREQ(e->GetFrom(), expected.GetFrom());
        EXPECT_STREQ(e->GetSubject(), expected.GetSubject());
        EXPECT_STREQ(e->GetFilePath(), expected.GetFilePath());
        EXPECT_EQ(e->GetAttachmentCount(), expected.GetAttachmentCount());
        EXPECT_EQ(std::memcmp(&e->GetDateSent(), &expected.GetDateSent(), sizeof(SYSTEMTIME)), 0);
        EXPECT_EQ(std::memcmp(&e->GetDateReceived(), &expected.GetDateReceived(), sizeof(SYSTEMTIME)), 0);
        EXPECT_EQ(e->GetArchived(), expected.GetArchived());
        EXPECT_EQ(e->GetPrinted(), expected.GetPrinted());
        EXPECT_EQ(e->GetReplied(), expected.GetReplied());
    }
    // The loop would also pass if it ended early, so the count proves that all three entries were
    // compared.
    EXPECT_EQ(i, 3);
    again->SkipPruning();
}

TEST_F(ListFileTest, FilesOfNoWholeRecordsLoadAsEmptyAndAreReplacedBySave) {
    // 517 is one record and a byte, 1033 two records and a byte: a size that is not a multiple of
    // 516 makes Load reject the whole file, not just the odd byte at the end.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{515}, std::size_t{517}, std::size_t{1033}}) {
        SCOPED_TRACE(size);
        WriteFileBytes(ListPath(), std::string(size, 'x'));
        auto list = NewList();
        EXPECT_EQ(list->Load(), nullptr);
        EXPECT_EQ(list->Tail(), nullptr);
        list->Add()->SetFrom("one");
        ASSERT_EQ(list->Save(), 1);
        const std::string file = ReadFileBytes(ListPath());
        // One record alone shows that Save replaced the old bytes instead of adding to them.
        ASSERT_EQ(file.size(), 516u);
        EXPECT_EQ(file.substr(0, 4), std::string("one\0", 4));
        list->SkipPruning();
    }
}

TEST_F(ListFileTest, MissingFileLoadsEmptyAndEmptyListRemovesTheFile) {
    auto list = NewList();
    EXPECT_EQ(list->Load(), nullptr);
    EXPECT_EQ(list->Save(), 1);
    EXPECT_FALSE(fs::exists(ListPath()));

    // The list in memory is still empty, and Save goes by that, not by what the file holds, so
    // this record is removed too.
    WriteFileBytes(ListPath(), MakeRecord({.from = "gone"}));
    EXPECT_EQ(list->Save(), 1);
    EXPECT_FALSE(fs::exists(ListPath()));
}

TEST_F(ListFileTest, ThreeHandMadeRecordsLoadInOrderAndSaveToTheSameSize) {
    // Bytes after each text's NUL and the reserved words hold junk: they are
    // ignored on reading and written as zeros.
    std::string file;
    for (int i = 0; i < 3; ++i) {
        // The filler 0x7F lands after each text's NUL, so a reader must stop at the NUL to get the
        // right names.
        std::string r = MakeRecord({.from = "f" + std::to_string(i), .subject = "s", .filePath = "/p", .printed = 1}, '\x7F');
        PutLE(r, 508, 0xDEADBEEF, 4);
        PutLE(r, 512, 0xCAFEBABE, 4);
        file += r;
    }
    WriteFileBytes(ListPath(), file);
    auto list = NewList();
    ASSERT_NE(list->Load(), nullptr);
    EXPECT_EQ(FromsForward(*list), (std::vector<std::string>{"f0", "f1", "f2"}));
    EXPECT_EQ(FromsBackward(*list), (std::vector<std::string>{"f0", "f1", "f2"}));
    ASSERT_EQ(list->Save(), 1);
    const std::string saved = ReadFileBytes(ListPath());
    ASSERT_EQ(saved.size(), 1548u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(saved.substr(516 * i + 508, 8), std::string(8, '\0'));
        // Each sender is two letters long, so bytes 2 to 99 of the record must be zeros; a raw
        // copy of the loaded field would still hold 0x7F there.
        EXPECT_EQ(saved.substr(516 * i + 2, 98), std::string(98, '\0'));
    }
    auto again = NewList();
    again->Load();
    EXPECT_EQ(FromsForward(*again), (std::vector<std::string>{"f0", "f1", "f2"}));
    EXPECT_EQ(again->Head()->GetPrinted(), 1);
    list->SkipPruning();
    again->SkipPruning();
}

TEST_F(ListFileTest, TextWithoutNulIsTakenUpToItsWidthLessOneWithoutSplittingUtf8) {
    // One byte of each width goes to the closing NUL, so 100 letters come back as 99 and 260 as
    // 259.
    std::string r1 = MakeRecord({.from = std::string(100, 'A'), .subject = std::string(100, 'B'),
                                 .filePath = std::string(260, 'C')});
    // 98 letters and a two-byte character fill the field with no NUL.
    std::string r2 = MakeRecord({.from = std::string(98, 'a') + "\xC3\xA9", .subject = "x"});
    WriteFileBytes(ListPath(), r1 + r2);
    auto list = NewList();
    list->Load();
    ASSERT_NE(list->Head(), nullptr);
    EXPECT_EQ(std::string(list->Head()->GetFrom()), std::string(99, 'A'));
    EXPECT_EQ(std::string(list->Head()->GetSubject()), std::string(99, 'B'));
    EXPECT_EQ(std::string(list->Head()->GetFilePath()), std::string(259, 'C'));
    // The first 99 bytes would end in C3, half of the two-byte character, so the cut moves back to
    // 98.
    EXPECT_EQ(std::string(list->Tail()->GetFrom()), std::string(98, 'a'));
    list->SkipPruning();
}

TEST_F(ListFileTest, SaveThatCannotWriteLeavesTheOldFileAsItWas) {
    std::string old;
    for (int i = 0; i < 3; ++i)
        old += MakeRecord({.from = "old" + std::to_string(i)});
    WriteFileBytes(ListPath(), old);
    auto list = NewList();
    list->Load();
    for (int i = 0; i < 5; ++i)
        list->Add()->SetFrom("new");

    // The file system refuses more than 2000 bytes: the new list (4128 bytes)
    // cannot be written whole.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Just the soft limit is lowered; the hard one stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 2000;
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that Save can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = list->Save();
    // Limit and handler go back before the results are checked, since the limit holds for every
    // file the process writes, test output included.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFileBytes(ListPath()), old);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_))
        names.push_back(e.path().filename().string());
    // The failed save may leave no temporary file behind.
    EXPECT_EQ(names, std::vector<std::string>{"MessageList.fl"});

    // Once writing works again the whole list is there.
    EXPECT_EQ(list->Save(), 1);
    // Three loaded and five added entries: the failed save lost none of them from memory.
    EXPECT_EQ(ReadFileBytes(ListPath()).size(), 8u * 516u);
    list->SkipPruning();
}

TEST_F(ListFileTest, SaveBlockedByAFolderInTheWayReportsFailure) {
    // A folder that is not empty stands where the list file belongs, so Save cannot put a file
    // there.
    fs::create_directories(fs::path(ListPath()) / "keep");
    auto list = NewList();
    list->Add()->SetFrom("x");
    EXPECT_EQ(list->Save(), 0);
    EXPECT_TRUE(fs::is_directory(fs::path(ListPath()) / "keep"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"MessageList.fl"});
    list->SkipPruning();
}

TEST_F(ListFileTest, NoFolderMeansNothingIsReadOrWritten) {
    // An empty folder name stands for no folder: entries can still be added in memory, but Save
    // reports 0.
    MessageList list([] { return std::string(); }, 350);
    EXPECT_EQ(list.Load(), nullptr);
    list.Add()->SetFrom("x");
    EXPECT_EQ(list.Save(), 0);
    list.SkipPruning();
}

TEST_F(ListFileTest, SaveMakesTheMessageFolder) {
    // Set before NewList, which copies the folder. The dot in folder.d must not make Save take it
    // for a file name and leave it out.
    folder_ = (home_.Root() / "new" / "folder.d").string();
    auto list = NewList();
    list->Add()->SetFrom("x");
    EXPECT_EQ(list->Save(), 1);
    EXPECT_EQ(ReadFileBytes(ListPath()).size(), 516u);
    list->SkipPruning();
}

}  // namespace
